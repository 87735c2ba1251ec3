/*
 * Builds the frame-by-frame schedules for tilting, appearing already tilted and leaning in, and
 * renders a still for one step of them. The schedules are plain lists, made without any
 * randomness. For each frame head_move_transform combines the head's move with a webcam pose into
 * one matrix, and head_move_frame warps the still with it and adds the camera's effects. Both need
 * the same pose, and the frame size given to the first should be the still's own.
 */
#include "protocol/head_moves.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

// In the order of tilt_band's results; the last band also takes every tilt beyond 30.
const char* const TILT_BAND_NAMES[TILT_BANDS] = {"0-9", "10-19", "20-29", "30"};

int tilt_band(double roll_degrees)
{
    // Rounded first, so a schedule's 10 degrees is never 9.999 in band 0.
    int degrees = int(std::lround(std::fabs(roll_degrees)));
    // The sign is dropped, so -9.6 rounds to 10 and falls in band 1; 47 would give 4 and is held
    // at band 3.
    return std::min(TILT_BANDS - 1, degrees / 10);
}

std::vector<head_step> gradual_tilt_steps(double peak, double step, int cycles, int stretch)
{
    // Frames from upright to the peak. The peak reached is quarter * step, so peak should be a
    // multiple of step.
    const int quarter = int(std::lround(peak / step));
    std::vector<head_step> steps;
    for (int cycle = 0; cycle < cycles; cycle++) {
        for (int i = 0; i < 4 * quarter; i++) {
            // A triangle wave: up to +peak, down through 0 to -peak, back up.
            int phase = i % (2 * quarter);
            // With peak 30 and step 2, quarter is 15 and a cycle has 60 frames: i = 20 gives size
            // 10 and roll +20, i = 45 gives size 15 and roll -30.
            double size = phase <= quarter ? phase : 2 * quarter - phase;
            double roll = (i < 2 * quarter ? 1.0 : -1.0) * size * step;
            // Stretches are counted afresh in each cycle, and an odd cycle flips them. stretch
            // must be at least 1, as it divides here.
            bool smiling = ((i / stretch) % 2 == 1) != (cycle % 2 == 1);
            steps.push_back({{roll, 1.0}, smiling, false, tilt_band(roll)});
        }
    }
    bool last_smiling = !steps.empty() && steps.back().smiling;
    // The loop stops one step short of upright, so this frame closes the last cycle. It keeps the
    // expression before it, so that only the roll changes.
    steps.push_back({{0.0, 1.0}, last_smiling, false, tilt_band(0.0)});
    return steps;
}

std::vector<head_step> shown_tilted_steps(const std::vector<double>& rolls, int gap, int stretch)
{
    std::vector<head_step> steps;
    for (size_t r = 0; r < rolls.size(); r++) {
        for (int i = 0; i < gap; i++)
            steps.push_back({{0.0, 1.0}, false, true, NOT_COUNTED});
        for (int half = 0; half < 2; half++) {
            // Even r runs neutral then smiling, odd r smiling then neutral.
            bool smiling = (half == 1) != (r % 2 == 1);
            for (int i = 0; i < stretch; i++)
                steps.push_back({{rolls[r], 1.0}, smiling, false, tilt_band(rolls[r])});
        }
    }
    return steps;
}

// The frames that move the head from one size to the next, `ramp` a frame.
static void add_ramp(std::vector<head_step>* steps, double from, double to, double ramp, bool smiling)
{
    // Neither end is added, since the held stretches supply them: 1.0 to 1.3 at 0.1 a frame gives
    // 3 moves and the two frames 1.1 and 1.2. The small subtraction keeps a rounding error in the
    // division from adding a fourth move. Equal sizes give no frames.
    int frames = int(std::ceil(std::fabs(to - from) / ramp - 1e-9));
    for (int i = 1; i < frames; i++)
        steps->push_back({{0.0, from + (to - from) * i / frames}, smiling, false, NOT_COUNTED});
}

std::vector<head_step> lean_in_steps(const std::vector<double>& scales, double ramp, int stretch)
{
    // In through every scale and out through all but the last again.
    std::vector<int> order;
    for (size_t s = 0; s < scales.size(); s++)
        order.push_back(int(s));
    // The size becomes an int before 2 is taken off, so one scale or none skips the loop. Three
    // scales give the order 0, 1, 2, 1, 0.
    for (int s = int(scales.size()) - 2; s >= 0; s--)
        order.push_back(s);
    std::vector<head_step> steps;
    for (size_t k = 0; k < order.size(); k++) {
        const double lean = scales[size_t(order[k])];
        if (k > 0)
            add_ramp(&steps, scales[size_t(order[k - 1])], lean, ramp, steps.back().smiling);
        for (int half = 0; half < 2; half++) {
            // Each hold starts with the expression the last one ended on, and the ramp between
            // them carries it too, so the face never changes while it moves. steps.back() above
            // needs stretch to be at least 1.
            bool smiling = (half == 1) != (k % 2 == 1);
            for (int i = 0; i < stretch; i++)
                steps.push_back({{0.0, lean}, smiling, false, order[k]});
        }
    }
    return steps;
}

static cv::Matx33d affine_to_3x3(const cv::Mat& affine)
{
    // The added row 0 0 1 lets two affine moves be multiplied. The input must hold doubles, as
    // getRotationMatrix2D's result does.
    return cv::Matx33d(affine.at<double>(0, 0), affine.at<double>(0, 1), affine.at<double>(0, 2),
                       affine.at<double>(1, 0), affine.at<double>(1, 1), affine.at<double>(1, 2), 0, 0, 1);
}

// How far to move the points so that they lie `margin` inside `frame` on each
// axis; nothing when they already do (a mouth wider than the frame: centred).
static cv::Point2d shift_into_view(const std::vector<cv::Point2d>& points, cv::Size frame, double margin)
{
    if (points.empty())
        return cv::Point2d(0, 0);
    cv::Point2d low = points[0], high = points[0];
    for (const cv::Point2d& p : points) {
        low = cv::Point2d(std::min(low.x, p.x), std::min(low.y, p.y));
        high = cv::Point2d(std::max(high.x, p.x), std::max(high.y, p.y));
    }
    // For a width of 320 and a margin of 10 the allowed range is 10 to 309, so a mouth from 300 to
    // 315 moves by -6.
    auto axis = [margin](double lowest, double highest, double size) {
        double first = margin, last = size - 1 - margin;
        if (highest - lowest > last - first)
            return (first + last) / 2 - (lowest + highest) / 2;
        if (lowest < first)
            return first - lowest;
        if (highest > last)
            return last - highest;
        return 0.0;
    };
    return cv::Point2d(axis(low.x, high.x, frame.width), axis(low.y, high.y, frame.height));
}

cv::Matx23d head_move_transform(const still_face& face, const head_move& move, const webcam_pose& pose,
                                cv::Size frame, double margin)
{
    cv::Point2f face_centre(float(face.centre.x), float(face.centre.y));
    cv::Matx33d head = affine_to_3x3(cv::getRotationMatrix2D(face_centre, move.roll_degrees, move.lean));
    cv::Point2f frame_centre(frame.width / 2.0f, frame.height / 2.0f);
    cv::Mat camera_affine = cv::getRotationMatrix2D(frame_centre, pose.turn_degrees, pose.scale);
    camera_affine.at<double>(0, 2) += pose.shift_x;
    camera_affine.at<double>(1, 2) += pose.shift_y;
    // The right-hand matrix acts first: the head moves within the still, then the camera pose is
    // applied to the result.
    cv::Matx33d whole = affine_to_3x3(camera_affine) * head;

    std::vector<cv::Point2d> mouth;
    for (const cv::Point2d& p : face.mouth) {
        cv::Vec3d moved = whole * cv::Vec3d(p.x, p.y, 1.0);
        mouth.push_back(cv::Point2d(moved[0], moved[1]));
    }
    // Measured on the mouth after both moves and added to the translation alone, so roll and size
    // stay as scheduled.
    cv::Point2d shift = shift_into_view(mouth, frame, margin);
    return cv::Matx23d(whole(0, 0), whole(0, 1), whole(0, 2) + shift.x, whole(1, 0), whole(1, 1),
                       whole(1, 2) + shift.y);
}

cv::Mat head_move_frame(const cv::Mat& still_bgr, const cv::Matx23d& transform, webcam_walk* walk,
                        const webcam_pose& pose)
{
    cv::Mat frame;
    // The pose's shift, scale and turn are already in the transform; below, pose supplies only
    // blur, gain and offset. Only the walk's noise generator advances, so later poses are
    // unaffected.
    cv::warpAffine(still_bgr, frame, cv::Mat(transform), still_bgr.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    webcam_camera_effects(&frame, pose, &walk->noise_rng);
    return frame;
}
