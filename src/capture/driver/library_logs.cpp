#include "capture/driver/library_logs.h"

#include <cstdlib>
#include <iostream>

#include <opencv2/core/utils/logger.hpp>

extern "C" {
#include <libavutil/log.h>
}

static bool messages_shown = false;

void quiet_capture_libraries()
{
    messages_shown = std::getenv("OPENCV_LOG_LEVEL") != nullptr;
    // OpenCV's own log lines (open warnings, the image reader's complaints, a
    // backend's exceptions).
    if (!messages_shown)
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    // OpenCV's image reader writes what a decoder threw on a damaged picture
    // ("imread_(...): can't read data") to std::cerr, past its log. The program's
    // own lines go to stderr, never through std::cerr, so muting the C++ stream
    // leaves them and standard error itself alone.
    if (!messages_shown)
        std::cerr.rdbuf(nullptr);
    // FFmpeg's decoder messages ("[mjpeg @ 0x...] error dc" on a damaged stretch),
    // from the videos decoded here and from OpenCV's FFmpeg backend, which reads
    // OPENCV_FFMPEG_LOGLEVEL on every open: -8 is FFmpeg's "quiet".
    if (std::getenv("OPENCV_FFMPEG_DEBUG") == nullptr) {
        av_log_set_level(AV_LOG_QUIET);
        setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0);
    }
}

bool capture_library_messages_shown()
{
    return messages_shown;
}
