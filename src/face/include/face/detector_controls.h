// Inner working of the face-detector stand-in, open to tests and tools.
#pragma once
#include <vector>

#include "face/face_detector.h"

// A detector that tests put in place of the cascade: gets the grey frame as the
// system hands it over (rows bottom-up) and fills in the faces found.
typedef void (*face_finder)(const unsigned char* grey_bottom_up, int width, int height, int setting,
                            std::vector<detected_face>* faces);

// Null restores the cascade.
void fdlib_set_finder(face_finder finder);
// What the process-wide detector has looked with so far, kind by kind: what a
// frame costs follows from these counts.
struct detector_counts {
    unsigned long detections = 0;
    unsigned long whole_frame_searches = 0;  // upright looks over the whole frame
    unsigned long cascade_checks = 0;        // looks of the cascade around a followed face
    unsigned long landmark_follows = 0;      // a followed face followed by its landmarks alone
    unsigned long turned_copies = 0;         // turned copies of the whole frame searched
    unsigned long profile_looks = 0;         // the profile cascade over the whole frame, one way
    unsigned long confirmations = 0;         // the confirming cascade's looks at a face found
};
detector_counts fdlib_counts();

// Where the installed OpenCV data keeps its Haar and LBP cascades.
extern const char* const fdlib_haar_cascade_dir;
extern const char* const fdlib_lbp_cascade_dir;
// The cascade file the detector loads by default.
extern const char* const fdlib_default_cascade;
// Loads another cascade file for the detections that follow (null: the default).
// A file that cannot be loaded is named once on stderr; detections then find nothing.
void fdlib_use_cascade(const char* path);
// The landmark model file (null: the installed one); read at the next detection.
void fdlib_use_landmark_model(const char* path);
// What the detector does, for measuring its parts apart; the program runs with all on.
struct detector_modes {
    bool following = true;  // follow faces from frame to frame, or search every frame afresh
    bool landmarks = true;  // place boxes from landmarks, or by the cascades alone
    bool placing = true;    // the improved LBP cascade's look around a found face (placement without landmarks)
};
void fdlib_use_modes(const detector_modes& modes);
// Forgets the faces being followed, as a fresh start of the program would.
void fdlib_reset();
