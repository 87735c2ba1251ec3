// Video files and stream addresses decoded through FFmpeg's own libraries
// (libavformat, libavcodec, libswscale), every frame converted by its own size
// and pixel format: a stream whose frames change size on the way plays.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "capture/driver/frame_source.h"

// ensures
//   - null when FFmpeg cannot open `name` or finds no video stream in it that it
//     can decode; *declared_width and *declared_height are then untouched.
//   - else a source of 8-bit BGR frames, each of the size it was decoded at,
//     turned upright by the stream's rotation (a phone's portrait video), at the
//     stream's frame rate (`default_fps` when it declares none below 1000 a
//     second); *declared_width and
//     *declared_height hold the frame size the container declares (0 when none).
//   - its read_frame skips a frame past the 8K bound (source_size_too_large)
//     and a stretch that fails to decode; it gives false for a read that brought
//     no frame, and at_end is true once the file's last frame has been given or
//     about one second of frames has come without one.
std::unique_ptr<frame_source> open_decoded_video(const std::string& name, double default_fps, int64_t* declared_width,
                                                 int64_t* declared_height);
