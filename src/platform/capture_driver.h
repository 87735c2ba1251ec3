// Stand-in for the video-capture driver: a capture window that, once connected
// to a source, grabs frames and copies them to the clipboard as a bitmap block.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

enum { CAPTURE_FRAME_WIDTH = 320, CAPTURE_FRAME_HEIGHT = 240 };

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

struct video_capture_window;

video_capture_window* capture_create_window(const char* name, int x, int y, int width, int height);
bool capture_is_window(const video_capture_window* window);

// Connects driver 0: the source chosen with capture_choose_source, else the one
// that SMILE_CAMERA names, else the first camera. The source opens and is read on
// a thread of its own; this waits up to 0.9 s for the opening. False when no
// source could be opened (one line on standard error says which); a source still
// opening counts as connected, and the grabs see whether it comes.
bool capture_driver_connect(video_capture_window* window, int driver_index);
// The name of the source that connecting driver_index opens.
std::string capture_source_name(int driver_index);
// The source that the next connection opens, ahead of SMILE_CAMERA (the
// program's --camera option); an empty name gives SMILE_CAMERA its say again.
void capture_choose_source(const std::string& name);
// Grabs one frame into the window's frame store as 320 x 240 BGR; false when the
// source gave none. A frame of another shape keeps its proportions: the 4:3
// middle of a wider frame, a taller one whole between black bands.
bool capture_grab_frame(video_capture_window* window);
// Copies the last grabbed frame to the clipboard as a bitmap block.
bool capture_edit_copy(video_capture_window* window);

// Puts a source of the caller's behind the window in place of driver 0.
void capture_use_source(video_capture_window* window, std::unique_ptr<frame_source> source);
// Opens a source by name: a device index (0, 1...); an existing file or FIFO,
// whatever its name holds ("100%.png"): a still picture when its contents are
// one, else a video; a device path (/dev/...); a numbered picture sequence
// ("frames/%03d.png": its files from the first existing number, gaps skipped);
// a name with a picture's ending; else a video or stream. Null when it cannot be
// opened. A video ends only after about one second of frames without a frame.
std::unique_ptr<frame_source> open_frame_source(const std::string& name);
// File sources wait for their frame rate unless pacing is off.
void capture_set_pacing(video_capture_window* window, bool paced);
// True once the connected source is a file that has delivered its last frame.
bool capture_source_ended(const video_capture_window* window);
// True once a source that connected failed after all: its opening failed late, or
// a paced window had no frame from it within 5 s (one line on standard error).
bool capture_source_failed(const video_capture_window* window);

// Packs a BGR picture into a bitmap block: 40-byte header, bottom row first.
std::vector<uint8_t> make_dib_block(const cv::Mat& bgr);
size_t dib_block_size(const cv::Mat& bgr);
void write_dib_block(const cv::Mat& bgr, uint8_t* out);
