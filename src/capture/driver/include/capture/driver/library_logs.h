// Keeps the libraries' own console output (OpenCV's log, FFmpeg's decoder
// messages, libpng's complaints) off the user's console. These are settings of
// the whole process: made once, at the start of main, before any thread runs.
#pragma once

// OpenCV's log, and std::cerr (where OpenCV's image reader writes a decoder's
// complaint; nothing of the program's goes through it), are silenced unless
// OPENCV_LOG_LEVEL is set (OpenCV then follows it, and libpng's and libjpeg's
// messages are shown too); FFmpeg is made quiet unless OPENCV_FFMPEG_DEBUG is set.
void quiet_capture_libraries();
// True when the user asked to see the libraries' messages (OPENCV_LOG_LEVEL).
bool capture_library_messages_shown();
