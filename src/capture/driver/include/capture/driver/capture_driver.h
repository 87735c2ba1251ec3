// Stand-in for the video-capture driver: a capture window that, once connected
// to a source, grabs frames and copies them to the clipboard as a bitmap block.
#pragma once
#include <chrono>
#include <memory>
#include <string>

#include "capture/driver/frame_shaping.h"
#include "capture/driver/frame_source.h"

struct video_capture_window;

using frame_clock = std::chrono::steady_clock;
constexpr std::chrono::seconds PACING_CATCH_UP_LIMIT(2);

// Paced playing: the time to wait until for the frame due at *due, which then
// moves on by one interval. Pure, for the tests.
frame_clock::time_point pace_frame(frame_clock::time_point* due, frame_clock::time_point now,
                                   frame_clock::duration interval);

// A new capture window, kept until the process ends. The parameters are the
// platform call's (the window's name, position and size) and are not used: the
// stand-in's window is never shown, so none of them changes anything.
video_capture_window* capture_create_window(const char* name, int x, int y, int width, int height);
bool capture_is_window(const video_capture_window* window);

// Connects driver 0: the source chosen with capture_choose_source, else the one
// that SMILE_CAMERA names, else the first camera. The source opens and is read on
// a thread of its own; this waits up to 0.9 s for the opening. False when no
// source could be opened (one line on standard error says which); a source still
// opening counts as connected, and the grabs see whether it comes.
bool capture_driver_connect(video_capture_window* window, int driver_index);
// The name of the source that connecting driver_index opens: the chosen source,
// else SMILE_CAMERA, else the device /dev/videoN.
std::string capture_source_name(int driver_index);
// The source that the next connection opens, ahead of SMILE_CAMERA (the
// program's --camera option); an empty name gives SMILE_CAMERA its say again.
void capture_choose_source(const std::string& name);
// Grabs one frame into the window's frame store as 320 x 240 BGR; false when the
// source gave none. A frame of another shape keeps its proportions: the 4:3
// middle of a wider frame, a taller one whole between black bands.
bool capture_grab_frame(video_capture_window* window);
// The number of the frame the last successful grab gave, counting the window's
// frames from 0 (whatever source gave them); -1 before the first.
long capture_frame_number(const video_capture_window* window);
// True while a source stands behind the window (opening, or open); false before
// a connection, after a failed one, and once a source that failed is let go.
bool capture_source_connected(const video_capture_window* window);
// Copies the last grabbed frame to the clipboard as a bitmap block.
bool capture_edit_copy(video_capture_window* window);

// Puts a source of the caller's behind the window in place of driver 0.
void capture_use_source(video_capture_window* window, std::unique_ptr<frame_source> source);
// File sources wait for their frame rate unless pacing is off. A file keeps to
// the wall clock from its first frame on: after a stall (the detector's first
// load) its frames come without waiting until it is on time again, unless it
// is more than PACING_CATCH_UP_LIMIT behind (a machine slower than the file),
// where its clock starts again.
void capture_set_pacing(video_capture_window* window, bool paced);
// True once the connected source is a file that has delivered its last frame.
bool capture_source_ended(const video_capture_window* window);
// True while the source has failed: its opening failed (at once or late), or a
// paced window had no frame from it within 5 s (one line on standard error).
// A source that failed to open is opened again every 2 s, on the reader's
// thread; one that gave no frame is kept. When frames come after all, one line
// says so and the failure is over.
bool capture_source_failed(const video_capture_window* window);
// True once, at the first grab whose frame came from a source that had failed.
bool capture_source_recovered(video_capture_window* window);
