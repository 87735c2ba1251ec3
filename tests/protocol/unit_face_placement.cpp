// Placing a face in a frame: the turn narrows the face by about cos(yaw) and
// shrinks its far side; the placed face lands at the width and place asked for.
#include "protocol/face_placement.h"

#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

static cv::Point2d apply(const cv::Matx33d& h, cv::Point2d p)
{
    cv::Vec3d q = h * cv::Vec3d(p.x, p.y, 1.0);
    return cv::Point2d(q[0] / q[2], q[1] / q[2]);
}

TEST(YawSqueeze, narrows_by_the_turn_and_shrinks_the_far_side)
{
    const cv::Point2d centre(160, 120);
    const double width = 100;
    const double yaws[] = {-60, -40, -20, 0, 20, 40, 60};
    for (double yaw : yaws) {
        cv::Matx33d h = yaw_squeeze(centre, width, yaw);
        cv::Point2d left = apply(h, centre + cv::Point2d(-width / 2, 0));
        cv::Point2d right = apply(h, centre + cv::Point2d(width / 2, 0));
        EXPECT_NEAR(apply(h, centre).x, centre.x, 1e-3) << yaw;
        // The perspective of a camera four face widths away adds a few per cent at most.
        EXPECT_NEAR((right.x - left.x) / width, std::cos(yaw * CV_PI / 180), 0.03) << yaw;
        double left_height = apply(h, centre + cv::Point2d(-width / 2, 50)).y -
                             apply(h, centre + cv::Point2d(-width / 2, -50)).y;
        double right_height = apply(h, centre + cv::Point2d(width / 2, 50)).y -
                              apply(h, centre + cv::Point2d(width / 2, -50)).y;
        if (yaw > 0)
            EXPECT_LT(right_height, left_height) << yaw;
        else if (yaw < 0)
            EXPECT_GT(right_height, left_height) << yaw;
        else
            EXPECT_NEAR(right_height, left_height, 1e-3);
    }
}

// A "photograph" whose face is a bright disc of known width, placed into rooms of
// both shapes at small and large widths and anywhere in the frame.
TEST(PlaceFace, lands_at_the_width_and_place_asked_for)
{
    cv::Mat photo(240, 320, CV_8UC3, cv::Scalar::all(0));
    cv::circle(photo, cv::Point(150, 110), 50, cv::Scalar::all(255), cv::FILLED);
    const face_geometry face = {cv::Point2d(150, 110), 100.0};
    struct placement_case {
        cv::Size room;
        face_placement where;
    };
    const placement_case cases[] = {
        {cv::Size(320, 240), {cv::Point2d(60, 50), 40, 0, 0}},
        {cv::Size(320, 240), {cv::Point2d(200, 150), 160, 0, 3}},
        {cv::Size(640, 360), {cv::Point2d(500, 200), 90, 0, -3}},
        {cv::Size(640, 360), {cv::Point2d(300, 180), 120, 40, 0}},
    };
    for (const placement_case& c : cases) {
        cv::Mat room(c.room, CV_8UC3, cv::Scalar::all(0));
        cv::Mat grey;
        cv::cvtColor(place_face(photo, face, room, c.where), grey, cv::COLOR_BGR2GRAY);
        cv::Mat lit = grey > 128;
        cv::Rect box = cv::boundingRect(lit);
        double expected_width = c.where.width * std::cos(c.where.yaw_degrees * CV_PI / 180);
        EXPECT_NEAR(box.width, expected_width, 0.05 * expected_width + 2) << c.where.width;
        // A turned face's near half is the wider one, which moves its centroid a little.
        cv::Moments m = cv::moments(lit, true);
        double leeway = c.where.yaw_degrees != 0 ? 0.05 * c.where.width : 2.0;
        EXPECT_NEAR(m.m10 / m.m00, c.where.centre.x, leeway) << c.where.width;
        EXPECT_NEAR(m.m01 / m.m00, c.where.centre.y, 2.0) << c.where.width;
    }
}

// The photograph's border fades into the room instead of making a hard edge.
TEST(PlaceFace, photograph_edges_fade_into_the_room)
{
    cv::Mat photo(240, 320, CV_8UC3, cv::Scalar::all(250));
    cv::Mat room(240, 320, CV_8UC3, cv::Scalar::all(10));
    const face_geometry face = {cv::Point2d(160, 120), 100.0};
    cv::Mat placed = place_face(photo, face, room, {cv::Point2d(160, 120), 50, 0, 0});
    // The photograph now spans columns 80..240; step across its left edge.
    int steps_over_40 = 0;
    for (int x = 60; x < 120; x++)
        steps_over_40 += std::abs(placed.at<cv::Vec3b>(120, x + 1)[0] - placed.at<cv::Vec3b>(120, x)[0]) > 40;
    EXPECT_EQ(steps_over_40, 0);
    EXPECT_GT(placed.at<cv::Vec3b>(120, 160)[0], 240);
    EXPECT_LT(placed.at<cv::Vec3b>(120, 20)[0], 20);
}

TEST(RoomBackground, same_seed_same_room)
{
    cv::Mat a = room_background(cv::Size(320, 240), 5), b = room_background(cv::Size(320, 240), 5);
    cv::Mat c = room_background(cv::Size(320, 240), 6);
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
    EXPECT_GT(cv::norm(a, c, cv::NORM_L1), 0.0);
    EXPECT_EQ(room_background(cv::Size(640, 360), 5).size(), cv::Size(640, 360));
}
