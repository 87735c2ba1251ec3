// The landmark placement: the points of dlib's own predictor, a placement that
// holds still when the finding box is off, and a model file that cannot be read.
#include "face/face_landmarks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/opencv/cv_image.h>
#include <dlib/serialize.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

enum { POINTS = 68 };

static cv::Mat portrait_grey()
{
    return cv::imread(SMILE_FIXTURE_DIR "/astronaut.png", cv::IMREAD_GRAYSCALE);
}

// The finding cascade's box on the portrait (top-down rows), as the detector finds it.
static const cv::Rect2d portrait_found(92, 53, 85, 85);

class FaceLandmarks : public ::testing::Test {
protected:
    face_landmarks landmarks;  // the installed model, read at its first use
};

// The predictor is evaluated by the detector's own loop, its leaves in 16-bit
// steps: on the same boxes its points stay within dlib's rounding of dlib's own.
TEST_F(FaceLandmarks, points_agree_with_dlibs_own_predictor)
{
    cv::Mat grey = portrait_grey();
    ASSERT_FALSE(grey.empty());
    dlib::shape_predictor reference;
    dlib::deserialize(landmarks_installed_model) >> reference;
    const cv::Rect starts[] = {{100, 62, 75, 75}, {96, 70, 80, 80}, {106, 58, 68, 68}, {90, 55, 90, 90}};
    for (const cv::Rect& start : starts) {
        cv::Point2d ours[POINTS];
        ASSERT_TRUE(landmarks_predict(&landmarks, grey, start, ours));
        dlib::full_object_detection theirs = reference(
            dlib::cv_image<unsigned char>(grey),
            dlib::rectangle(start.x, start.y, start.x + start.width, start.y + start.width));
        ASSERT_EQ(theirs.num_parts(), unsigned(POINTS));
        double total = 0, largest = 0;
        for (int i = 0; i < POINTS; i++) {
            const double dx = std::fabs(ours[i].x - theirs.part(i).x()), dy = std::fabs(ours[i].y - theirs.part(i).y());
            total += dx + dy;
            largest = std::max(largest, std::max(dx, dy));
        }
        // dlib rounds its points to whole pixels, a quarter pixel on average and half at
        // most; the sums of a few thousand leaves add a little to that.
        EXPECT_LT(total / (2 * POINTS), 0.35) << "start " << start;
        EXPECT_LT(largest, 1.25) << "start " << start;
    }
}

// The finding box moves from frame to frame by several pixels and a tenth of its
// size; the placed box must not follow it, or the bands move against the mouth.
TEST_F(FaceLandmarks, placement_holds_still_when_the_finding_box_is_off)
{
    cv::Mat grey = portrait_grey();
    ASSERT_FALSE(grey.empty());
    double low_x = 1e9, high_x = -1e9, low_y = 1e9, high_y = -1e9, narrowest = 1e9, widest = 0;
    for (int dx = -8; dx <= 8; dx += 4)
        for (int dy = -8; dy <= 8; dy += 4)
            for (double scale : {0.88, 1.0, 1.12}) {
                const cv::Rect2d& f = portrait_found;
                const cv::Rect2d found(f.x + dx - f.width * (scale - 1) / 2, f.y + dy - f.height * (scale - 1) / 2,
                                       f.width * scale, f.height * scale);
                cv::Rect2d placed;
                double roll = 1;
                ASSERT_TRUE(landmarks_place(&landmarks, grey, face_box{found, 0.0}, &placed, &roll));
                const double cx = placed.x + placed.width / 2, cy = placed.y + placed.height / 2;
                low_x = std::min(low_x, cx), high_x = std::max(high_x, cx);
                low_y = std::min(low_y, cy), high_y = std::max(high_y, cy);
                narrowest = std::min(narrowest, placed.width), widest = std::max(widest, placed.width);
            }
    EXPECT_LT(high_x - low_x, 1.5);
    EXPECT_LT(high_y - low_y, 1.5);
    EXPECT_LT(widest / narrowest, 1.04) << narrowest << " to " << widest;
}

// A model file cut short or not a model at all: one line naming it, then no placement.
TEST_F(FaceLandmarks, unreadable_model_names_its_file_once_and_places_nothing)
{
    std::ifstream installed(landmarks_installed_model, std::ios::binary);
    std::vector<char> head(1 << 20);
    installed.read(head.data(), std::streamsize(head.size()));
    ASSERT_TRUE(installed) << landmarks_installed_model;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"first megabyte", std::string(head.begin(), head.end())},
        {"first 40 bytes", std::string(head.begin(), head.begin() + 40)},
        {"empty", std::string()},
        {"text", std::string("not a shape predictor\n")},
    };
    cv::Mat grey = portrait_grey();
    for (const auto& c : cases) {
        const std::string path = testing::TempDir() + "landmarks_case.dat";
        std::ofstream(path, std::ios::binary) << c.bytes;
        landmarks_use_model(&landmarks, path.c_str());
        testing::internal::CaptureStderr();
        cv::Rect2d placed(-1, -1, -1, -1);
        double roll = 0;
        bool first = landmarks_place(&landmarks, grey, face_box{portrait_found, 0.0}, &placed, &roll);
        bool second = landmarks_place(&landmarks, grey, face_box{portrait_found, 0.0}, &placed, &roll);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(first || second) << c.name;
        EXPECT_EQ(placed, cv::Rect2d(-1, -1, -1, -1)) << c.name;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
        EXPECT_NE(err.find(path), std::string::npos) << c.name << ": " << err;
        std::remove(path.c_str());
    }
}
