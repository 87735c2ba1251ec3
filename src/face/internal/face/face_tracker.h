// One face detector: its cascades, its landmark model, the faces it follows from
// frame to frame and the last detection's results. The fdlib_* entries run one
// process-wide tracker; a test or tool may run a tracker of its own.
#pragma once
#include <vector>

#include <opencv2/core.hpp>

#include "face/detector_controls.h"
#include "face/face_box.h"
#include "face/face_cascades.h"
#include "face/face_landmarks.h"
#include "face/search_plan.h"

// Between the cascade's looks a followed face is followed by its landmarks alone.
// The cascade looks around it again every CHECK_EVERY frames, so a pattern that is
// no face is not followed for long, and at once when the landmarks give cause for
// doubt (landmarks_follow_doubt), as when the face has left or the picture has cut
// to another scene. A face newly found is followed by the cascade until it has
// seen it in SEEN_BEFORE_LANDMARKS frames in a row: most of what a search finds
// that is no face, the next look around it no longer finds.
constexpr int CHECK_EVERY = 10;
constexpr int SEEN_BEFORE_LANDMARKS = 2;
// The doubts' thresholds: the landmark square's move since the last frame, in
// sides of it; its growth or shrinking, as a share of its side; its turn; and
// the least correlation of the face's look with its look at the last check.
constexpr double DOUBT_SHIFT = 0.2;
constexpr double DOUBT_GROWTH = 0.1;
constexpr double DOUBT_TURN = 8.0 * CV_PI / 180.0;
constexpr double SAME_LOOK = 0.7;
// A face's look at its last check, for telling whether it is still there: the
// grey levels of a FACE_PATCH x FACE_PATCH grid over its landmark square.
constexpr int FACE_PATCH = 16;

// One face being followed: the finding cascade's box, turned by the face's roll as
// the last landmarks saw it, and the box placed from it. The landmarks place every
// frame's box afresh: a smile moves them (the mouth widens, the chin drops), and a
// placement kept from an earlier frame loses that. Between the cascade's checks
// the face is followed by its landmarks alone: each frame's prediction starts
// from the grid square of the last one's `fitted`, and the cascade's box moves with
// the square the last prediction fitted, for the next check to look around.
struct followed_face {
    face_box found;
    cv::Rect2d placed;
    double placed_roll = 0;  // the roll the landmarks measured for `placed`; 0 when placed upright
    bool fitted_known = false;  // `fitted` holds the last prediction's square
    landmark_square fitted;
    // The cascade's box in the fitted square's own frame at the last check: its
    // centre's offset in sides of the square, along and across it, and its width in sides.
    double found_along = 0, found_across = 0, found_width = 0;
    // The face last reported, and the placed box and roll it was made from: it is
    // reported again while the placed box stays within the noise's reach of that one.
    bool held_known = false;
    detected_face held;
    cv::Rect2d held_placed;
    double held_roll = 0;
    int frames_since_check = 0;
    int cascade_sightings = 0;  // frames the cascade has seen the face in since it was found
    float look_at_check[FACE_PATCH * FACE_PATCH] = {};
};

struct face_tracker {
    face_cascades cascades;
    face_landmarks landmarks;
    face_finder scripted_finder = nullptr;  // in place of the cascades when set
    bool following_enabled = true;
    bool landmarks_enabled = true;

    // The last detection's faces, largest first; readable until the next.
    std::vector<detected_face> last_faces;
    unsigned long detection_count = 0;
    unsigned long whole_frame_searches = 0;
    unsigned long cascade_checks = 0;  // looks of the cascade around a followed face
    unsigned long landmark_follows = 0;  // frames a followed face was followed by its landmarks alone

    // What carries over from frame to frame: the faces followed, in frames of this
    // size, the search schedule, and the block means of the frame last searched
    // afresh (empty: the next look searches whole).
    std::vector<followed_face> followed;
    cv::Size followed_frame_size;
    search_schedule schedule;
    cv::Mat searched_scene;

    // Scratch, kept between frames so that a frame allocates nothing.
    cv::Mat upright, scene_now, scene_difference;

};

// One detection on a grey frame of width x height bytes, rows bottom-up; its faces
// go to `last_faces`, as fdlib_detectfaces (face_detector.h) promises.
void tracker_detect(face_tracker* tracker, const unsigned char* grey_bottom_up, int width, int height, int setting);
// Forgets the faces being followed and the last detection's results.
void tracker_reset(face_tracker* tracker);
// As fdlib_use_cascade, fdlib_use_landmark_model and fdlib_use_modes, for this tracker.
void tracker_use_cascade(face_tracker* tracker, const char* path);
void tracker_use_landmark_model(face_tracker* tracker, const char* path);
void tracker_use_modes(face_tracker* tracker, const detector_modes& modes);

// Why the landmarks alone may not follow a face into this frame, the first
// reason that holds: the square they fitted, `now`, reaches past the edge of the
// width x height frame, or since the last frame's square (`last`) it moved by
// more than DOUBT_SHIFT of its side, grew or shrank by more than DOUBT_GROWTH of
// it, or turned by more than DOUBT_TURN; or the face there looks other than at
// the last check (`look_correlation` of the grids below SAME_LOOK). The cascade
// then looks.
enum class follow_doubt { none, past_edge, moved, resized, turned, looks_different };
follow_doubt landmarks_follow_doubt(const landmark_square& last, const landmark_square& now, int width, int height,
                                    double look_correlation);

// Whether a placed box (upright frame pixels, rows from the top) can stand for a
// face of a width x height frame: its centre inside the frame, its width above 0
// and its half width at most the frame's longer side; false for any value that is
// not a number. A box beyond these is no face, whatever placed it.
bool placed_box_fits_frame(const cv::Rect2d& upright_box, int width, int height);
// The face the frame step is given for a placed box: its centre and half width in
// whole pixels, rows counted from the frame's bottom, made smaller about the
// boundary of its mouth bands where they would pass the frame's edge, the bands
// turned by the face's `roll` (radians, as the landmarks measure it) as the
// feature lays them. False, with `face` untouched, when the box does not fit the frame.
bool face_of_placed_box(const cv::Rect2d& upright_box, int width, int height, detected_face* face,
                        double roll = 0);
