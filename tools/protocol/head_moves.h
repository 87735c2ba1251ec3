// Test sequences for a head that tilts or leans in after upright training: the
// schedules of roll, size and expression, and the webcam frames of a still with
// the head rolled and enlarged about its face centre.
#pragma once
#include <vector>

#include <opencv2/core.hpp>

#include "protocol/webcam_frames.h"

// Where a still's face is: the centre the head moves about (its landmarks' mean)
// and the mouth's landmarks, which must stay in view.
struct still_face {
    cv::Point2d centre;
    std::vector<cv::Point2d> mouth;
};

// How the head stands against the still as photographed.
struct head_move {
    double roll_degrees;  // in-plane tilt, counter-clockwise in the picture
    double lean;          // size against the still: 1 as photographed
};

// One test frame of a sequence: the head, the expression, and the band the frame
// counts in (NOT_COUNTED: a frame between the measured ones).
struct head_step {
    head_move move;
    bool smiling;
    bool away;  // nobody in view: the room alone
    int band;
};

enum { NOT_COUNTED = -1 };

// The tilt bands a report prints: 0-9, 10-19, 20-29 and 30 degrees either way.
enum { TILT_BANDS = 4 };
extern const char* const TILT_BAND_NAMES[TILT_BANDS];
int tilt_band(double roll_degrees);

// `cycles` cycles of 0 -> +peak -> 0 -> -peak (back to 0 at the next cycle's
// start, and once more at the end), `step` degrees a frame, in stretches of
// `stretch` frames alternating neutral and smiling; odd cycles start smiling, so
// every angle is seen with both expressions. Banded by tilt_band.
std::vector<head_step> gradual_tilt_steps(double peak, double step, int cycles, int stretch);

// For each roll in turn: `gap` frames with nobody in view (the face then enters
// already tilted), then a neutral and a smiling stretch of `stretch` frames at
// that roll, the order of the two alternating. Banded by tilt_band.
std::vector<head_step> shown_tilted_steps(const std::vector<double>& rolls, int gap, int stretch);

// Leaning in through `scales` in order and back out again: each held for a
// neutral and a smiling stretch (band: the scale's index), the moves between
// them at `ramp` a frame (not counted), ending back at the first scale.
std::vector<head_step> lean_in_steps(const std::vector<double>& scales, double ramp, int stretch);

// Frame pixels from still pixels: the head move about the face centre, then the
// webcam pose (about the frame centre, then shifted), then moved by as little as
// keeps every mouth point `margin` pixels inside the frame.
cv::Matx23d head_move_transform(const still_face& face, const head_move& move, const webcam_pose& pose,
                                cv::Size frame, double margin);

// The still under `transform` (edges continued) with the camera's effects.
cv::Mat head_move_frame(const cv::Mat& still_bgr, const cv::Matx23d& transform, webcam_walk* walk,
                        const webcam_pose& pose);
