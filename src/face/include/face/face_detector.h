// The face detector as the system calls it: one detection per grey frame, its
// results readable until the next. All calls come from one thread.
//
// Positions are columns and rows of the grey frame in its own row order: row 0 is
// the frame's bottom row (the bitmap's first), so a face's rows are counted from
// the bottom, whereas OpenCV's images inside the detector count them from the top.
#pragma once

// A detection reports at most this many faces.
constexpr int FDLIB_MAX_DETECTIONS = 256;

// A face as fdlib_getdetection reports it, in the grey frame's own row order.
struct detected_face {
    int x;     // column of the face box's centre
    int y;     // row of the box's centre, counted from the frame's bottom row
    int size;  // half the box's width
    int roll = 0;  // tenths of a degree, positive when the eye on the right of the screen is lower
};

// Finds the faces of one grey frame.
//   requires: grey_frame_bottom_up holds width x height bytes, one grey level a
//             pixel, rows back to back from the bottom row up; or it is null, or
//             width or height is 0 or less, and then no face is found.
//   ensures:  the faces found replace the last detection's, the largest first.
//             For each, 0 <= x < width, 0 <= y < height and 0 <= size <= the
//             frame's longer side. The frame is not read once this returns.
//             `setting` is the cascades' strictness: max(1, 2 + setting)
//             neighbouring windows must agree on a face (the system passes 1).
void fdlib_detectfaces(const unsigned char* grey_frame_bottom_up, int width, int height, int setting);

//   ensures:  the number of faces of the last fdlib_detectfaces, 0 to
//             FDLIB_MAX_DETECTIONS; 0 before the first.
int fdlib_getndetections();

// One face of the last detection.
//   requires: x, y_from_bottom and size point to ints the caller owns.
//   ensures:  for 0 <= index < fdlib_getndetections(): *x is the column of the
//             face box's centre, *y_from_bottom its row counted from the bottom
//             row, *size half the box's width. For any other index (negative, or
//             past the count, also before the first detection) all three are left
//             as they were.
void fdlib_getdetection(int index, int* x, int* y_from_bottom, int* size);

// The roll of one face of the last detection, as its landmarks measured it.
//   requires: roll points to an int the caller owns.
//   ensures:  for 0 <= index < fdlib_getndetections(): *roll is the face's roll in
//             tenths of a degree, positive when the eye on the right of the screen
//             is lower; 0 for a face placed without landmarks. For any other index
//             *roll is left as it was.
void fdlib_getroll(int index, int* roll);
