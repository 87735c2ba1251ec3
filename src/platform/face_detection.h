// Inner working of the face-detector stand-in, open to tests and tools.
#pragma once
#include <vector>

struct detected_face {
    int x;     // column of the face box's centre
    int y;     // row of the box's centre, bottom-up numbering
    int size;  // half the box's width
};

// A detector that tests put in place of the cascade: gets the grey frame as the
// system hands it over and fills in the faces found.
typedef void (*face_finder)(const unsigned char* grey_frame, int width, int height, int setting,
                            std::vector<detected_face>* faces);

// Null restores the cascade.
void fdlib_set_finder(face_finder finder);
// How many detections have run so far.
unsigned long fdlib_detection_count();
