// The dlib glue on the portrait: boxes in the frame's own pixels whether or not
// the frame is doubled first, and the landmark ruler's face width and centre.
#include "protocol/dlib_faces.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

static cv::Mat portrait_grey()
{
    return cv::imread(SMILE_FIXTURE_DIR "/astronaut.png", cv::IMREAD_GRAYSCALE);
}

TEST(DlibFindFaces, doubled_frame_gives_boxes_in_frame_pixels)
{
    cv::Mat grey = portrait_grey();
    ASSERT_FALSE(grey.empty());
    std::vector<cv::Rect> plain, doubled;
    dlib_find_faces(grey, 0, &plain);
    dlib_find_faces(grey, 1, &doubled);
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(doubled.size(), 1u);
    cv::Point2d a = (plain[0].tl() + plain[0].br()) * 0.5, b = (doubled[0].tl() + doubled[0].br()) * 0.5;
    EXPECT_LT(cv::norm(a - b), 0.15 * plain[0].width);
    EXPECT_NEAR(doubled[0].width, plain[0].width, 0.25 * plain[0].width);
}

TEST(MeasureFace, portrait_face_width_and_centre_from_the_landmarks)
{
    ASSERT_TRUE(dlib_load_landmarks("protocol_tests"));
    cv::Mat bgr = cv::imread(SMILE_FIXTURE_DIR "/astronaut.png", cv::IMREAD_COLOR);
    face_geometry face;
    ASSERT_TRUE(measure_face(bgr, &face));
    std::vector<cv::Rect> boxes;
    dlib_find_faces(portrait_grey(), 0, &boxes);
    ASSERT_EQ(boxes.size(), 1u);
    // The jaw line spans about the detector's box, and the centre lies inside the box.
    EXPECT_GT(face.width, 0.7 * boxes[0].width);
    EXPECT_LT(face.width, 1.4 * boxes[0].width);
    EXPECT_TRUE(boxes[0].contains(cv::Point(int(face.centre.x), int(face.centre.y))));
}

TEST(MeasureFace, blank_picture_has_no_face)
{
    ASSERT_TRUE(dlib_load_landmarks("protocol_tests"));
    face_geometry face;
    EXPECT_FALSE(measure_face(cv::Mat(240, 320, CV_8UC3, cv::Scalar::all(128)), &face));
}
