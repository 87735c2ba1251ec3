// The head-move protocols: the tilt and lean schedules asked for, and frames in
// which the head is rolled and enlarged about its face centre with the mouth in view.
#include "protocol/head_moves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include <opencv2/imgproc.hpp>

static webcam_pose plain_pose()
{
    webcam_pose pose = {0, 0, 1.0, 0, 1.0, 0, cv::Point2d(0, 0)};
    return pose;
}

TEST(TiltBand, tens_of_degrees_either_way_with_30_on_its_own)
{
    const struct {
        double roll;
        int band;
    } cases[] = {{0, 0}, {9, 0}, {-9, 0}, {10, 1}, {-10, 1}, {9.9999, 1}, {19, 1}, {20, 2}, {-28, 2}, {30, 3}, {-30, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(tilt_band(c.roll), c.band) << c.roll;
}

// 0 -> +30 -> 0 -> -30 -> 0 at 2 degrees a frame, twice, every angle seen as
// often neutral as smiling.
TEST(GradualTiltSteps, has_the_asked_schedule)
{
    std::vector<head_step> steps = gradual_tilt_steps(30, 2, 2, 6);
    ASSERT_EQ(steps.size(), 2u * 60u + 1u);
    EXPECT_EQ(steps.front().move.roll_degrees, 0.0);
    EXPECT_EQ(steps.back().move.roll_degrees, 0.0);
    EXPECT_EQ(steps[15].move.roll_degrees, 30.0);
    EXPECT_EQ(steps[45].move.roll_degrees, -30.0);
    std::map<int, int> smiling_minus_neutral;
    for (size_t i = 0; i < steps.size(); i++) {
        const head_step& s = steps[i];
        EXPECT_FALSE(s.away);
        EXPECT_EQ(s.move.lean, 1.0);
        EXPECT_EQ(s.band, tilt_band(s.move.roll_degrees));
        EXPECT_LE(std::fabs(s.move.roll_degrees), 30.0);
        if (i > 0) {
            EXPECT_EQ(std::fabs(s.move.roll_degrees - steps[i - 1].move.roll_degrees), 2.0) << i;
        }
        if (i + 1 < steps.size())
            smiling_minus_neutral[int(s.move.roll_degrees)] += s.smiling ? 1 : -1;
    }
    for (const auto& angle : smiling_minus_neutral)
        EXPECT_EQ(angle.second, 0) << angle.first;
}

// Each roll comes after frames with nobody in view, at its full angle from its
// first frame, half neutral and half smiling.
TEST(ShownTiltedSteps, enter_already_tilted_after_an_empty_room)
{
    const std::vector<double> rolls = {10, -20, 30};
    std::vector<head_step> steps = shown_tilted_steps(rolls, 3, 6);
    ASSERT_EQ(steps.size(), rolls.size() * (3 + 12));
    for (size_t r = 0; r < rolls.size(); r++) {
        const head_step* block = &steps[r * 15];
        int smiling = 0;
        for (int i = 0; i < 3; i++) {
            EXPECT_TRUE(block[i].away);
            EXPECT_EQ(block[i].band, NOT_COUNTED);
        }
        for (int i = 3; i < 15; i++) {
            EXPECT_FALSE(block[i].away);
            EXPECT_EQ(block[i].move.roll_degrees, rolls[r]);
            EXPECT_EQ(block[i].band, tilt_band(rolls[r]));
            smiling += block[i].smiling;
        }
        EXPECT_EQ(smiling, 6) << rolls[r];
    }
}

// Leaning in and out through the scales: held frames count at their scale with
// both expressions, the frames between change size smoothly and do not count.
TEST(LeanInSteps, holds_every_scale_and_moves_smoothly_between)
{
    const std::vector<double> scales = {1.0, 1.3, 1.6, 1.8};
    std::vector<head_step> steps = lean_in_steps(scales, 0.05, 6);
    std::vector<int> smiling(scales.size()), neutral(scales.size());
    for (size_t i = 0; i < steps.size(); i++) {
        const head_step& s = steps[i];
        EXPECT_EQ(s.move.roll_degrees, 0.0);
        EXPECT_FALSE(s.away);
        if (i > 0) {
            EXPECT_LE(std::fabs(s.move.lean - steps[i - 1].move.lean), 0.05 + 1e-9) << i;
        }
        if (s.band == NOT_COUNTED)
            continue;
        ASSERT_LT(size_t(s.band), scales.size());
        EXPECT_EQ(s.move.lean, scales[size_t(s.band)]);
        (s.smiling ? smiling : neutral)[size_t(s.band)]++;
    }
    EXPECT_EQ(steps.back().move.lean, 1.0);
    for (size_t b = 0; b < scales.size(); b++) {
        EXPECT_GE(smiling[b], 6) << scales[b];
        EXPECT_EQ(smiling[b], neutral[b]) << scales[b];
    }
}

// Two bright eyes in a dark still, on a level line about a face centre away from
// the frame's centre; their centroids after the frame is made.
struct eye_pair {
    cv::Point2d left, right;
};

static const cv::Point2d FACE_CENTRE(120, 100);
static const double EYE_DISTANCE = 60;

static eye_pair eyes_in(const cv::Mat& frame)
{
    cv::Mat grey, bright;
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    cv::threshold(grey, bright, 128, 255, cv::THRESH_BINARY);
    cv::Mat labels, stats, centroids;
    int found = cv::connectedComponentsWithStats(bright, labels, stats, centroids);
    EXPECT_EQ(found, 3);  // the background and two eyes
    if (found != 3)
        return {cv::Point2d(0, 0), cv::Point2d(0, 0)};
    cv::Point2d a(centroids.at<double>(1, 0), centroids.at<double>(1, 1));
    cv::Point2d b(centroids.at<double>(2, 0), centroids.at<double>(2, 1));
    return a.x < b.x ? eye_pair{a, b} : eye_pair{b, a};
}

static cv::Mat eye_still()
{
    cv::Mat still(WEBCAM_HEIGHT, WEBCAM_WIDTH, CV_8UC3, cv::Scalar::all(30));
    for (double side : {-0.5, 0.5})
        cv::circle(still, cv::Point(int(FACE_CENTRE.x + side * EYE_DISTANCE), int(FACE_CENTRE.y)), 6,
                   cv::Scalar::all(230), cv::FILLED);
    return still;
}

// A head rolled by r puts the eyes on a line at r (counter-clockwise, the webcam
// walk's own turn added), still centred on the face centre, and a lean gives the
// face the asked size.
TEST(HeadMoveFrame, rolls_and_enlarges_the_head_about_its_face_centre)
{
    const struct {
        double roll, lean, pose_turn, pose_scale;
    } cases[] = {{30, 1.0, 0, 1.0}, {-30, 1.0, 0, 1.0}, {10, 1.0, 4, 1.0}, {0, 1.6, 0, 1.0}, {-20, 1.3, 0, 1.1}};
    still_face face = {FACE_CENTRE, {}};
    const cv::Mat still = eye_still();
    for (const auto& c : cases) {
        webcam_pose pose = plain_pose();
        pose.turn_degrees = c.pose_turn;
        pose.scale = c.pose_scale;
        cv::Matx23d transform =
            head_move_transform(face, {c.roll, c.lean}, pose, cv::Size(WEBCAM_WIDTH, WEBCAM_HEIGHT), 4.0);
        webcam_walk walk;
        webcam_walk_start(&walk, 1);
        eye_pair eyes = eyes_in(head_move_frame(still, transform, &walk, pose));
        cv::Point2d across = eyes.right - eyes.left;
        double degrees = std::atan2(-across.y, across.x) * 180.0 / CV_PI;
        EXPECT_NEAR(degrees, c.roll + c.pose_turn, 1.0) << c.roll << " " << c.lean;
        EXPECT_NEAR(std::hypot(across.x, across.y), EYE_DISTANCE * c.lean * c.pose_scale, 1.5) << c.lean;
        if (c.pose_turn == 0 && c.pose_scale == 1.0) {
            cv::Point2d middle = (eyes.left + eyes.right) * 0.5;
            EXPECT_NEAR(middle.x, FACE_CENTRE.x, 0.7) << c.roll << " " << c.lean;
            EXPECT_NEAR(middle.y, FACE_CENTRE.y, 0.7) << c.roll << " " << c.lean;
        }
    }
}

// A mouth that an enlarged or shifted head would push past an edge is moved back
// just inside it; one in view is not moved at all.
TEST(HeadMoveTransform, keeps_the_mouth_in_view)
{
    const cv::Size frame(WEBCAM_WIDTH, WEBCAM_HEIGHT);
    const double margin = 4.0;
    const struct {
        const char* what;
        cv::Point2d centre;
        double lean, shift_x;
        bool moved;
    } cases[] = {
        {"mid-frame, as photographed", cv::Point2d(160, 120), 1.0, 0, false},
        {"low face leaning in", cv::Point2d(160, 150), 1.8, 0, true},
        {"near the side, walked off it", cv::Point2d(40, 120), 1.6, -20, true},
    };
    for (const auto& c : cases) {
        still_face face = {c.centre, {}};
        for (double x = -25; x <= 25; x += 5)
            face.mouth.push_back(c.centre + cv::Point2d(x, 45 + std::fabs(x) / 5));
        webcam_pose pose = plain_pose();
        pose.shift_x = c.shift_x;
        cv::Matx23d kept = head_move_transform(face, {0, c.lean}, pose, frame, margin);
        cv::Matx23d free = head_move_transform({c.centre, {}}, {0, c.lean}, pose, frame, margin);
        double lowest = 1e9, highest = -1e9, leftmost = 1e9, rightmost = -1e9;
        for (const cv::Point2d& p : face.mouth) {
            cv::Vec2d moved = kept * cv::Vec3d(p.x, p.y, 1.0);
            leftmost = std::min(leftmost, moved[0]);
            rightmost = std::max(rightmost, moved[0]);
            lowest = std::min(lowest, moved[1]);
            highest = std::max(highest, moved[1]);
        }
        EXPECT_GE(leftmost, margin - 1e-6) << c.what;
        EXPECT_LE(rightmost, frame.width - 1 - margin + 1e-6) << c.what;
        EXPECT_GE(lowest, margin - 1e-6) << c.what;
        EXPECT_LE(highest, frame.height - 1 - margin + 1e-6) << c.what;
        bool moved = kept(0, 2) != free(0, 2) || kept(1, 2) != free(1, 2);
        EXPECT_EQ(moved, c.moved) << c.what;
        if (c.moved) {  // as little as needed: the mouth ends on the margin
            EXPECT_TRUE(std::fabs(highest - (frame.height - 1 - margin)) < 1e-6 ||
                        std::fabs(leftmost - margin) < 1e-6)
                << c.what;
        }
    }
}
