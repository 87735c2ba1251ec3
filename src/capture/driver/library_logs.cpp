#include "capture/driver/library_logs.h"

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include <opencv2/core/utils/logger.hpp>

// OpenCV's own log lines (open warnings, the image reader's complaints, a
// backend's exceptions) never reach the user: every open and read of the
// stand-in runs with OpenCV's log silent. The user's own OPENCV_LOG_LEVEL wins.
quiet_opencv_log::quiet_opencv_log()
{
    if (std::getenv("OPENCV_LOG_LEVEL") != nullptr)
        return;
    saved = int(cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT));
    changed = true;
}

quiet_opencv_log::~quiet_opencv_log()
{
    if (changed)
        cv::utils::logging::setLogLevel(cv::utils::logging::LogLevel(saved));
}

// FFmpeg's decoder messages ("[mjpeg @ 0x...] error dc" on a damaged stretch) come
// through OpenCV's FFmpeg backend, which reads OPENCV_FFMPEG_LOGLEVEL on every
// open: -8 is FFmpeg's "quiet". A user who asks for FFmpeg's output keeps it.
void quiet_ffmpeg_log()
{
    if (std::getenv("OPENCV_FFMPEG_DEBUG") == nullptr)
        setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0);
}

// libpng reports a damaged file ("libpng error: Read Error") on standard error
// itself, past OpenCV's log: the file descriptor is pointed at /dev/null while a
// picture is read. The user's OPENCV_LOG_LEVEL lets it through.
quiet_standard_error::quiet_standard_error()
{
    if (std::getenv("OPENCV_LOG_LEVEL") != nullptr)
        return;
    int null_device = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_device < 0)
        return;
    std::fflush(stderr);
    saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved >= 0)
        dup2(null_device, STDERR_FILENO);
    close(null_device);
}

quiet_standard_error::~quiet_standard_error()
{
    if (saved < 0)
        return;
    dup2(saved, STDERR_FILENO);
    close(saved);
}
