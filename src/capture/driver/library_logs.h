// Keeps the libraries' own console output (OpenCV's log, FFmpeg's decoder
// messages, libpng's complaints) off the user's console while the capture
// stand-in opens and reads its sources.
#pragma once

// OpenCV's log is silent while one of these lives, unless the user set OPENCV_LOG_LEVEL.
struct quiet_opencv_log {
    bool changed = false;
    int saved = 0;
    quiet_opencv_log();
    ~quiet_opencv_log();
};

// Sets FFmpeg's log level for the next open, unless OPENCV_FFMPEG_DEBUG is set.
void quiet_ffmpeg_log();

// Standard error points at /dev/null while one of these lives, unless the user
// set OPENCV_LOG_LEVEL.
struct quiet_standard_error {
    int saved = -1;
    quiet_standard_error();
    ~quiet_standard_error();
};
