// Camera-like frame sequences made from still photographs, fixed by a seed: the
// person moves, scales and turns a little, the exposure drifts, and every frame
// gets sensor noise, MJPEG-like compression and now and then motion blur.
#pragma once
#include <cstdint>

#include <opencv2/core.hpp>

enum { WEBCAM_WIDTH = 320, WEBCAM_HEIGHT = 240, WEBCAM_JPEG_QUALITY = 70 };

// How far the walk reaches from the photograph as taken.
static const double WEBCAM_SHIFT_REACH = 20.0;   // pixels, each direction
static const double WEBCAM_SCALE_REACH = 0.12;   // fraction of the size
static const double WEBCAM_TURN_REACH = 4.0;     // degrees, in the picture plane
static const double WEBCAM_GAIN_REACH = 0.15;    // fraction of the signal
static const double WEBCAM_OFFSET_REACH = 12.0;  // grey levels
static const double WEBCAM_NOISE_SIGMA = 3.0;    // grey levels, per channel
static const double WEBCAM_BLUR_CHANCE = 0.04;   // share of frames with motion blur

// One quantity of a smooth random walk, kept within -1..1.
struct walk_axis {
    double position;
    double velocity;
};

// Moves one quantity a frame on: the velocity takes a random push and loses a
// part of itself (damping), the position bounces off the ends.
void walk_axis_step(walk_axis* axis, cv::RNG* rng, double push_sigma, double damping);

// Where the person and the exposure stand in one frame.
struct webcam_pose {
    double shift_x, shift_y;  // pixels
    double scale;             // 1: as photographed
    double turn_degrees;      // counter-clockwise in the picture
    double gain;              // signal multiplier
    double offset;            // grey levels added after the gain
    cv::Point2d blur;         // the streak the camera smears along this frame; (0, 0): sharp
};

enum webcam_axis { AXIS_X, AXIS_Y, AXIS_SCALE, AXIS_TURN, AXIS_GAIN, AXIS_OFFSET, WEBCAM_AXES };

// A sequence's walk. Poses come from their own generator, so the same seed gives
// the same movement whatever is rendered from it.
struct webcam_walk {
    cv::RNG pose_rng;
    cv::RNG noise_rng;  // for the sensor noise of the frames rendered
    walk_axis axes[WEBCAM_AXES];
    cv::Point2d last_shift;
};

void webcam_walk_start(webcam_walk* walk, uint64_t seed);
// The next frame's pose.
webcam_pose webcam_walk_step(webcam_walk* walk);

// Motion blur for a frame that moved by `motion` pixels: now and then a streak
// of 4 to 9 pixels along the motion (a random direction when there was none).
cv::Point2d webcam_blur_streak(cv::RNG* rng, cv::Point2d motion);

// The still photograph in the pose: moved, scaled and turned about the frame
// centre, the edges continued.
cv::Mat webcam_posed_still(const cv::Mat& still_bgr, const webcam_pose& pose);
// What the camera makes of a sharp frame: motion blur, exposure, sensor noise,
// then JPEG at WEBCAM_JPEG_QUALITY, in place.
void webcam_camera_effects(cv::Mat* bgr, const webcam_pose& pose, cv::RNG* noise_rng);
// One frame of the sequence: the posed still with the camera's effects.
cv::Mat webcam_frame(const cv::Mat& still_bgr, webcam_walk* walk, const webcam_pose& pose);
