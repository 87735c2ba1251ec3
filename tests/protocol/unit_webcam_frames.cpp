// The webcam protocol's walk and camera effects: fixed by the seed, inside the
// stated reaches while still covering them, blur along the motion, exposure as set.
#include "protocol/webcam_frames.h"

#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

TEST(WebcamWalk, same_seed_same_poses_other_seed_other_poses)
{
    webcam_walk a, b, c;
    webcam_walk_start(&a, 7);
    webcam_walk_start(&b, 7);
    webcam_walk_start(&c, 8);
    bool differs = false;
    for (int i = 0; i < 50; i++) {
        webcam_pose pa = webcam_walk_step(&a), pb = webcam_walk_step(&b), pc = webcam_walk_step(&c);
        EXPECT_EQ(pa.shift_x, pb.shift_x);
        EXPECT_EQ(pa.offset, pb.offset);
        EXPECT_EQ(pa.blur, pb.blur);
        differs = differs || pa.shift_x != pc.shift_x;
    }
    EXPECT_TRUE(differs);
}

// Over a long run every quantity stays within its reach and uses most of it,
// moves smoothly from frame to frame, and about one frame in 25 is blurred.
TEST(WebcamWalk, stays_within_and_covers_its_reach)
{
    struct reach {
        const char* name;
        double webcam_pose::*field;
        double centre, limit;
        double largest_step;  // as a share of the limit: the exposure drifts slower than the person moves
    };
    const reach reaches[] = {
        {"shift_x", &webcam_pose::shift_x, 0.0, WEBCAM_SHIFT_REACH, 0.2},
        {"shift_y", &webcam_pose::shift_y, 0.0, WEBCAM_SHIFT_REACH, 0.2},
        {"scale", &webcam_pose::scale, 1.0, WEBCAM_SCALE_REACH, 0.2},
        {"turn", &webcam_pose::turn_degrees, 0.0, WEBCAM_TURN_REACH, 0.2},
        {"gain", &webcam_pose::gain, 1.0, WEBCAM_GAIN_REACH, 0.1},
        {"offset", &webcam_pose::offset, 0.0, WEBCAM_OFFSET_REACH, 0.1},
    };
    const int steps = 6000;
    std::vector<webcam_pose> poses;
    webcam_walk walk;
    webcam_walk_start(&walk, 12345);
    int blurred = 0;
    for (int i = 0; i < steps; i++) {
        poses.push_back(webcam_walk_step(&walk));
        blurred += poses.back().blur != cv::Point2d(0, 0);
    }
    for (const reach& r : reaches) {
        double lowest = 1e9, highest = -1e9, largest_step = 0;
        for (size_t i = 0; i < poses.size(); i++) {
            double v = poses[i].*r.field;
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
            if (i > 0)
                largest_step = std::max(largest_step, std::fabs(v - poses[i - 1].*r.field));
        }
        EXPECT_GE(lowest, r.centre - r.limit - 1e-9) << r.name;
        EXPECT_LE(highest, r.centre + r.limit + 1e-9) << r.name;
        EXPECT_LT(lowest, r.centre - 0.7 * r.limit) << r.name;
        EXPECT_GT(highest, r.centre + 0.7 * r.limit) << r.name;
        EXPECT_LT(largest_step, r.largest_step * r.limit) << r.name;
    }
    EXPECT_NEAR(double(blurred) / steps, WEBCAM_BLUR_CHANCE, 0.015);
}

TEST(WebcamBlurStreak, lies_along_the_motion)
{
    cv::RNG rng(3);
    int streaks = 0;
    for (int i = 0; i < 2000; i++) {
        cv::Point2d streak = webcam_blur_streak(&rng, cv::Point2d(3.0, -4.0));
        if (streak == cv::Point2d(0, 0))
            continue;
        streaks++;
        double length = std::hypot(streak.x, streak.y);
        EXPECT_GE(length, 4.0);
        EXPECT_LE(length, 9.0);
        EXPECT_NEAR(streak.x / length, 0.6, 1e-9);
        EXPECT_NEAR(streak.y / length, -0.8, 1e-9);
    }
    EXPECT_GT(streaks, 0);
}

static webcam_pose plain_pose()
{
    webcam_pose pose = {0, 0, 1.0, 0, 1.0, 0, cv::Point2d(0, 0)};
    return pose;
}

// A flat grey frame through the effects: the level follows gain and offset, the
// noise is there but no more than stated (JPEG smooths much of it away on a flat frame).
TEST(WebcamCameraEffects, exposure_and_noise_as_set)
{
    struct exposure {
        double gain, offset, expected_mean;
    };
    const exposure cases[] = {{1.0, 0.0, 100.0}, {1.15, 12.0, 127.0}, {0.85, -12.0, 73.0}};
    for (const exposure& e : cases) {
        cv::Mat frame(WEBCAM_HEIGHT, WEBCAM_WIDTH, CV_8UC3, cv::Scalar::all(100));
        webcam_pose pose = plain_pose();
        pose.gain = e.gain;
        pose.offset = e.offset;
        cv::RNG rng(1);
        webcam_camera_effects(&frame, pose, &rng);
        cv::Scalar mean, spread;
        cv::meanStdDev(frame.reshape(1), mean, spread);
        EXPECT_NEAR(mean[0], e.expected_mean, 1.0) << e.gain;
        EXPECT_GT(spread[0], 0.4) << e.gain;
        EXPECT_LT(spread[0], WEBCAM_NOISE_SIGMA + 0.5) << e.gain;
    }
}

// A thin vertical bar smeared sideways spreads sideways; smeared up and down it
// stays as thin as it was.
TEST(WebcamCameraEffects, motion_blur_smears_along_the_streak_only)
{
    auto bar_width = [](cv::Point2d streak) {
        cv::Mat frame(WEBCAM_HEIGHT, WEBCAM_WIDTH, CV_8UC3, cv::Scalar::all(40));
        frame.colRange(158, 162).setTo(cv::Scalar::all(220));
        webcam_pose pose = plain_pose();
        pose.blur = streak;
        cv::RNG rng(1);
        webcam_camera_effects(&frame, pose, &rng);
        cv::Mat grey;
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
        int lit = 0;
        for (int x = 0; x < grey.cols; x++)
            lit += grey.at<uint8_t>(120, x) > 60;
        return lit;
    };
    int sharp = bar_width(cv::Point2d(0, 0));
    EXPECT_LE(sharp, 6);
    EXPECT_LE(bar_width(cv::Point2d(0, 8)), sharp + 1);
    EXPECT_GE(bar_width(cv::Point2d(8, 0)), sharp + 5);
}

TEST(WebcamPosedStill, moves_the_picture_by_the_pose)
{
    cv::Mat still(WEBCAM_HEIGHT, WEBCAM_WIDTH, CV_8UC3, cv::Scalar::all(0));
    cv::circle(still, cv::Point(160, 120), 10, cv::Scalar::all(255), cv::FILLED);
    webcam_pose pose = plain_pose();
    pose.shift_x = 15;
    pose.shift_y = -10;
    pose.scale = 1.1;
    cv::Mat grey;
    cv::cvtColor(webcam_posed_still(still, pose), grey, cv::COLOR_BGR2GRAY);
    cv::Moments m = cv::moments(grey, false);
    EXPECT_NEAR(m.m10 / m.m00, 175.0, 0.5);
    EXPECT_NEAR(m.m01 / m.m00, 110.0, 0.5);
    // The disc's area grows with the square of the scale.
    EXPECT_NEAR(m.m00 / 255.0 / (CV_PI * 100.0), 1.21, 0.08);
}
