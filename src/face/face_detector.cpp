// The face detector as the system calls it (face_detector.h) and the controls
// that tests, tools and benchmarks set it through (detector_controls.h), over one
// process-wide tracker.
#include "face/face_detector.h"
#include "face/detector_controls.h"
#include "face/face_tracker.h"

#include <cassert>
#include <vector>

// The stand-in's interface to the system: one tracker for the whole process.
static face_tracker process_tracker;

void fdlib_detectfaces(const unsigned char* grey_frame_bottom_up, int width, int height, int setting)
{
    tracker_detect(&process_tracker, grey_frame_bottom_up, width, height, setting);
}

int fdlib_getndetections()
{
    return int(process_tracker.last_faces.size());
}

// The last detection's face at `index`; null for any index that names none.
static const detected_face* last_face(int index)
{
    const std::vector<detected_face>& faces = process_tracker.last_faces;
    if (index < 0 || index >= int(faces.size()))
        return nullptr;
    return &faces[index];
}

void fdlib_getdetection(int index, int* x, int* y_from_bottom, int* size)
{
    assert(x != nullptr && y_from_bottom != nullptr && size != nullptr);
    const detected_face* face = last_face(index);
    if (face == nullptr)
        return;
    *x = face->x;
    *y_from_bottom = face->y;
    *size = face->size;
}

void fdlib_getroll(int index, int* roll)
{
    assert(roll != nullptr);
    const detected_face* face = last_face(index);
    if (face == nullptr)
        return;
    *roll = face->roll;
}

void fdlib_set_finder(face_finder finder)
{
    process_tracker.scripted_finder = finder;
}

detector_counts fdlib_counts()
{
    const face_tracker& t = process_tracker;
    detector_counts counts;
    counts.detections = t.detection_count;
    counts.whole_frame_searches = t.whole_frame_searches;
    counts.cascade_checks = t.cascade_checks;
    counts.landmark_follows = t.landmark_follows;
    counts.turned_copies = t.cascades.turned_copies;
    counts.profile_looks = t.cascades.profile_looks;
    counts.confirmations = t.cascades.confirmations;
    return counts;
}

void fdlib_use_cascade(const char* path)
{
    tracker_use_cascade(&process_tracker, path);
}

void fdlib_use_landmark_model(const char* path)
{
    tracker_use_landmark_model(&process_tracker, path);
}

void fdlib_use_modes(const detector_modes& modes)
{
    tracker_use_modes(&process_tracker, modes);
}

void fdlib_reset()
{
    tracker_reset(&process_tracker);
}
