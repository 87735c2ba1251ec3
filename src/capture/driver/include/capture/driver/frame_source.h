// The sources that the capture stand-in reads its frames from: cameras, video
// files and streams, still pictures and numbered picture sequences.
#pragma once
#include <memory>
#include <string>

#include <opencv2/core.hpp>

// Where frames come from. Tests and tools put their own behind a window.
struct frame_source {
    virtual ~frame_source() {}
    // Reads the next frame; false when none came. Any size, 8 or 16 bits (or
    // floats from 0 to 1), grey, grey and alpha, BGR or BGRA: the window turns
    // it into the 320 x 240 BGR frame.
    virtual bool read_frame(cv::Mat* frame) = 0;
    // The source's own frame rate, or 0 when it sets none (a camera paces itself).
    virtual double frames_per_second() const = 0;
    // True once a file source has delivered its last frame.
    virtual bool at_end() const = 0;
};

// Opens a source by name: a device index (0, 1...); a stream address (a URL
// scheme, "http://...", whatever else the name holds); an existing file or FIFO,
// whatever its name holds ("100%.png"): a still picture when its contents are
// one, else a video; a device path (/dev/...); a numbered picture sequence
// ("frames/%03d.png": its files from the first existing number, gaps skipped);
// a name with a picture's ending; else a video or stream. Null when it cannot be
// opened. A video ends only after about one second of frames without a frame; a
// still picture never ends. A regular file that could not be opened is read
// again only once it has changed (its size, its times or the file itself).
std::unique_ptr<frame_source> open_frame_source(const std::string& name);

// How many picture files the sources have read (decoded or tried to), for the tests.
unsigned long picture_files_read();
