// The cascade searches behind the face detector: the full search of a frame, the
// narrow look around a face already found, and the improved LBP cascade's placing
// look. All boxes are in upright frame pixels (row 0 at the top).
#pragma once
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include "face/face_box.h"

// One cascade file, loaded on first use.
struct cascade_slot {
    std::string file;
    bool tried;
    cv::CascadeClassifier classifier;
};

// The part of the frame a look searches: a copy of it scaled (and turned), with
// the way back to frame pixels.
struct scaled_region {
    cv::Mat image;
    double scale;          // its pixels per frame pixel
    cv::Matx23d to_frame;  // carries a point of it to the frame (continuous coordinates)
    double roll;           // faces rolled this far stand upright in it (0: not turned)
};

// The four cascades of one detector and the images its looks reuse from frame to frame.
struct face_cascades {
    cascade_slot frontal, profile, confirming, placing;
    bool placing_enabled = true;
    // The whole-frame looks made so far: turned copies, profile looks (one way
    // each), and the confirming cascade's looks.
    unsigned long turned_copies = 0, profile_looks = 0, confirmations = 0;
    // Scratch images, kept between frames so that a frame allocates nothing.
    cv::Mat mirror_image, shrunk, coarse_small, coarse_large;
    scaled_region whole, turned, confirm_near, follow_near, placing_near;
    face_cascades();  // the installed cascades, none loaded yet
};

// The finding cascade's file (null: the built-in alt2 cascade). A file that cannot
// be loaded is named once on stderr; searches then find nothing.
void cascades_use_finder(face_cascades* cascades, const char* path);
// Whether the finding cascade is loaded (loads it on first use).
bool cascades_ready(face_cascades* cascades);

// The parts of a whole-frame search, which a caller may run together or spread
// over frames: the frontal cascade on the frame as it is, and the profile
// cascade looking for heads turned away one way (as it was trained) or the other
// (on the mirror image).
constexpr unsigned SEARCH_UPRIGHT = 1, SEARCH_PROFILE = 2, SEARCH_PROFILE_MIRRORED = 4;
constexpr unsigned SEARCH_TURNED_AWAY = SEARCH_PROFILE | SEARCH_PROFILE_MIRRORED;

// The faces a whole-frame search seeks, as fractions of the frame's shorter side:
// 40 to 240 pixels wide in a 320x240 frame, in proportion in any other.
constexpr double SMALLEST_FACE = 1.0 / 6.0;
constexpr double LARGEST_FACE = 1.0;
// When the frontal cascade sees no face upright, a fresh search looks again on
// copies of the frame turned both ways by this much: the cascade knows faces
// rolled up to about 15 degrees, so a face rolled up to 40 degrees is found.
constexpr double TURNED_SEARCH_ROLL = 25.0 * CV_PI / 180.0;

// Every face of the whole frame from min_width to max_width pixels wide, frontal
// first. The frontal cascade knows faces rolled up to about 15 degrees; with
// SEARCH_UPRIGHT among `parts` it looks at the frame as it is, then, while it has
// found none, on copies of the frame turned by each of `rolls` (radians), which
// stand faces rolled that far upright, and the faces found there keep that roll.
// Turned faces (the profile cascade, the ways `parts` names) are looked for only
// when no frontal face is seen. With `known` faces (those already followed),
// boxes on a known face are left out.
void cascades_full_search(face_cascades* cascades, const cv::Mat& upright, int min_width, int max_width,
                          int min_neighbors, const std::vector<face_box>* known, unsigned parts,
                          const std::vector<double>& rolls, std::vector<face_box>* found);

// The face nearest to `last` in a region around it, at NEAR_SMALLEST to
// NEAR_LARGEST times its width (face_cascades.cpp); frontal first, then turned. The region is turned by last's roll (none when it is
// 0), so a face rolled that far is seen upright. False when none is there.
bool cascades_follow(face_cascades* cascades, const cv::Mat& upright, const face_box& last, int min_neighbors,
                     face_box* found);

// The box the improved LBP cascade gives around a found face (the placement used
// when there is no landmark model); its average relation to the finding box when
// it sees nothing, or is switched off. Upright in the frame, around the face's centre.
cv::Rect2d cascades_placing_box(face_cascades* cascades, const cv::Mat& upright, const face_box& found);
void cascades_use_placing(face_cascades* cascades, bool enabled);
