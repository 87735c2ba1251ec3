// The capture device as the system drives it: connect once, then grab frames
// through the clipboard.
#pragma once
#include <string>

// Creates the capture window and connects driver 0; prints "no connection." and
// returns false on failure.
bool connect_capture_device();
// Grabs a frame, opens the clipboard and locks its bitmap: dib_header, dib_pixels,
// cmos_width and cmos_height then describe the new frame. False, with the
// clipboard closed, when the connected source gave no new frame (a frame is
// never handed out twice) or there is no usable bitmap. With no source connected
// (or no capture window) it reads whatever block the clipboard holds.
bool grab_frame();
// Unlocks the bitmap and closes the clipboard; the pointers are not used after this.
void release_frame();
// True once, at the grab after a source that connected failed after all (its
// opening failed late or its first frame never came); prints "no connection."
bool capture_device_just_failed();
// True once, at the first grab with a frame from a source that had failed (it
// was opened again, or its first frame came late).
bool capture_device_just_recovered();
// The source the device connects to, as the user named it (for the failed-source picture).
std::string capture_device_source_name();
// The frame size line, once after each connection, with the first frame that comes.
void print_frame_size_once();
