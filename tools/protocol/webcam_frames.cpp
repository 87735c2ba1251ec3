/*
 * Simulates a webcam from one still. webcam_walk_start seeds the walk, each webcam_walk_step moves
 * it on and returns a pose, and webcam_frame renders that pose by warping the still and then
 * adding the camera's faults. Poses and noise draw from separate generators, so rendering a frame,
 * or skipping it, leaves the later movement unchanged.
 */
#include "protocol/webcam_frames.h"

#include <cmath>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

// A head sways by about half a pixel a frame and crosses its ±20 px in two or
// three seconds; the exposure wanders about ten times slower.
static const double MOVE_PUSH = 0.015, MOVE_DAMPING = 0.9;
// Damping is the share of the velocity kept from one frame to the next.
static const double EXPOSURE_PUSH = 0.004, EXPOSURE_DAMPING = 0.95;

void walk_axis_step(walk_axis* axis, cv::RNG* rng, double push_sigma, double damping)
{
    axis->velocity = axis->velocity * damping + rng->gaussian(push_sigma);
    axis->position += axis->velocity;
    if (axis->position > 1.0) {
        // The overshoot is folded back: position 0.98 with velocity 0.05 reaches 1.03, becomes
        // 0.97 and moves on at -0.05. One fold is enough while the overshoot stays below 2.
        axis->position = 2.0 - axis->position;
        axis->velocity = -axis->velocity;
    } else if (axis->position < -1.0) {
        axis->position = -2.0 - axis->position;
        axis->velocity = -axis->velocity;
    }
}

void webcam_walk_start(webcam_walk* walk, uint64_t seed)
{
    walk->pose_rng = cv::RNG(seed);
    walk->noise_rng = cv::RNG(seed ^ 0x9e3779b97f4a7c15ull);
    for (walk_axis& axis : walk->axes)
        axis = {walk->pose_rng.uniform(-0.5, 0.5), 0.0};
    // Set from the starting position, so the first step's motion is a real one-frame move and not
    // a jump from the centre.
    walk->last_shift = cv::Point2d(walk->axes[AXIS_X].position * WEBCAM_SHIFT_REACH,
                                   walk->axes[AXIS_Y].position * WEBCAM_SHIFT_REACH);
}

cv::Point2d webcam_blur_streak(cv::RNG* rng, cv::Point2d motion)
{
    if (rng->uniform(0.0, 1.0) >= WEBCAM_BLUR_CHANCE)
        return cv::Point2d(0, 0);
    double length = rng->uniform(4.0, 9.0);
    double norm = std::hypot(motion.x, motion.y);
    if (norm < 1e-3) {
        // Half a turn covers every direction, because the streak is drawn evenly to both sides of
        // its middle.
        double angle = rng->uniform(0.0, CV_PI);
        return cv::Point2d(std::cos(angle) * length, std::sin(angle) * length);
    }
    // Keeps the direction and sets the length: a motion of (0.3, 0.4) has norm 0.5, so length 5
    // gives (3, 4). The branch above keeps a near-zero norm out of this division.
    return motion * (length / norm);
}

webcam_pose webcam_walk_step(webcam_walk* walk)
{
    for (int a = 0; a < WEBCAM_AXES; a++) {
        bool exposure = a == AXIS_GAIN || a == AXIS_OFFSET;
        walk_axis_step(&walk->axes[a], &walk->pose_rng, exposure ? EXPOSURE_PUSH : MOVE_PUSH,
                       exposure ? EXPOSURE_DAMPING : MOVE_DAMPING);
    }
    webcam_pose pose;
    pose.shift_x = walk->axes[AXIS_X].position * WEBCAM_SHIFT_REACH;
    pose.shift_y = walk->axes[AXIS_Y].position * WEBCAM_SHIFT_REACH;
    pose.scale = 1.0 + walk->axes[AXIS_SCALE].position * WEBCAM_SCALE_REACH;
    pose.turn_degrees = walk->axes[AXIS_TURN].position * WEBCAM_TURN_REACH;
    pose.gain = 1.0 + walk->axes[AXIS_GAIN].position * WEBCAM_GAIN_REACH;
    pose.offset = walk->axes[AXIS_OFFSET].position * WEBCAM_OFFSET_REACH;
    cv::Point2d shift(pose.shift_x, pose.shift_y);
    // Must come before last_shift is overwritten. Only the shift counts as motion; scale and turn
    // do not.
    pose.blur = webcam_blur_streak(&walk->pose_rng, shift - walk->last_shift);
    walk->last_shift = shift;
    return pose;
}

cv::Mat webcam_posed_still(const cv::Mat& still_bgr, const webcam_pose& pose)
{
    cv::Point2f centre(still_bgr.cols / 2.0f, still_bgr.rows / 2.0f);
    cv::Mat transform = cv::getRotationMatrix2D(centre, pose.turn_degrees, pose.scale);
    // Added after the rotation matrix is built, so the shift is in output pixels and is neither
    // scaled nor turned.
    transform.at<double>(0, 2) += pose.shift_x;
    transform.at<double>(1, 2) += pose.shift_y;
    cv::Mat posed;
    cv::warpAffine(still_bgr, posed, transform, still_bgr.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return posed;
}

// A normalised line kernel along the streak: the picture smeared over the exposure.
static cv::Mat streak_kernel(cv::Point2d streak)
{
    int half = int(std::ceil(std::max(std::fabs(streak.x), std::fabs(streak.y)) / 2.0));
    // Always odd, so the kernel has a middle pixel and the picture does not move: a streak of (6,
    // 2) gives half 3 and size 7.
    int size = 2 * half + 1;
    cv::Mat kernel = cv::Mat::zeros(size, size, CV_32F);
    // Drawn at 8x and shrunk, so short and slanted streaks keep their length.
    cv::Mat fine = cv::Mat::zeros(size * 8, size * 8, CV_32F);
    cv::Point2d mid(size * 4.0, size * 4.0);
    // Half the streak at 8x is streak * 4 to each side, and a thickness of 8 shrinks to about one
    // pixel.
    cv::line(fine, mid - streak * 4.0, mid + streak * 4.0, cv::Scalar(1.0), 8, cv::LINE_AA);
    cv::resize(fine, kernel, kernel.size(), 0, 0, cv::INTER_AREA);
    // Weights that sum to 1 keep the brightness.
    kernel /= cv::sum(kernel)[0];
    return kernel;
}

void webcam_camera_effects(cv::Mat* bgr, const webcam_pose& pose, cv::RNG* noise_rng)
{
    if (pose.blur.x != 0.0 || pose.blur.y != 0.0)
        cv::filter2D(*bgr, *bgr, -1, streak_kernel(pose.blur), cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    cv::Mat signal;
    // Signed 16-bit values can pass 0 and 255, so clipping waits until the noise is in: 250 at
    // gain 1.15 and offset 12 is about 300 here. Blur comes earlier, so that it does not smear the
    // noise.
    bgr->convertTo(signal, CV_16SC3, pose.gain, pose.offset);
    cv::Mat noise(bgr->size(), CV_16SC3);
    noise_rng->fill(noise, cv::RNG::NORMAL, 0, WEBCAM_NOISE_SIGMA);
    signal += noise;
    signal.convertTo(*bgr, CV_8UC3);
    std::vector<uchar> jpeg;
    cv::imencode(".jpg", *bgr, jpeg, {cv::IMWRITE_JPEG_QUALITY, WEBCAM_JPEG_QUALITY});
    *bgr = cv::imdecode(jpeg, cv::IMREAD_COLOR);
}

cv::Mat webcam_frame(const cv::Mat& still_bgr, webcam_walk* walk, const webcam_pose& pose)
{
    cv::Mat frame = webcam_posed_still(still_bgr, pose);
    webcam_camera_effects(&frame, pose, &walk->noise_rng);
    return frame;
}
