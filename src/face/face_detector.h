// The face detector: one detection per grey frame, results readable until the next.
// Positions are columns and rows of the grey frame in its own (bottom-up) row order.
#pragma once

// A detection reports at most this many faces, the largest first.
enum { FDLIB_MAX_DETECTIONS = 256 };

void fdlib_detectfaces(const unsigned char* grey_frame, int width, int height, int setting);
int fdlib_getndetections();
void fdlib_getdetection(int index, int* x, int* y, int* size);
// The roll of detection `index` as its landmarks measured it, in tenths of a degree,
// positive when the eye on the right of the screen is lower; 0 for a face placed
// without landmarks. A bad index leaves *roll alone.
void fdlib_getroll(int index, int* roll);
