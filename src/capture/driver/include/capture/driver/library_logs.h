// Keeps the libraries' own console output (OpenCV's log, FFmpeg's decoder
// messages, libpng's complaints) off the user's console. These are settings of
// the whole process: made once, at the start of main, before any thread runs.
#pragma once

// OpenCV's log is silenced unless OPENCV_LOG_LEVEL is set (OpenCV then follows
// it, and libpng's warnings are shown too); FFmpeg is made quiet unless
// OPENCV_FFMPEG_DEBUG is set.
void quiet_capture_libraries();
// True when the user asked to see the libraries' messages (OPENCV_LOG_LEVEL).
bool capture_library_messages_shown();
