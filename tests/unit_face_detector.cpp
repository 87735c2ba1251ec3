// The face detector's contract: positions in the frame's bottom-up numbering,
// results kept until the next detection, at most 256 kept largest first, and quiet
// failure when the cascade is missing or the frame is empty.
#include "analysis/face_detector.h"
#include "capture/frame_conversion.h"
#include "platform/face_detection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

enum { WIDTH = 320, HEIGHT = 240 };

// The astronaut portrait as the system hands it over: grey, bottom row first,
// with the picture moved up by rise rows (down when negative).
static std::vector<unsigned char> portrait_frame(int rise)
{
    cv::Mat bgr = cv::imread(SMILE_FIXTURE_DIR "/astronaut.png", cv::IMREAD_COLOR);
    std::vector<unsigned char> grey;
    if (bgr.cols != WIDTH || bgr.rows != HEIGHT)
        return grey;
    cv::Mat moved;
    cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 0, 0, 1, -rise);
    cv::warpAffine(bgr, moved, shift, bgr.size(), cv::INTER_NEAREST, cv::BORDER_REPLICATE);
    grey.resize(WIDTH * HEIGHT);
    for (int r = 0; r < HEIGHT; r++)
        for (int c = 0; c < WIDTH; c++) {
            cv::Vec3b p = moved.at<cv::Vec3b>(HEIGHT - 1 - r, c);
            grey[r * WIDTH + c] = grey_level(p[2], p[1], p[0]);
        }
    return grey;
}

struct face_reading {
    int x, y, size;
};

static face_reading read_face(int index)
{
    face_reading f = {-1, -1, -1};
    fdlib_getdetection(index, &f.x, &f.y, &f.size);
    return f;
}

class face_detector_test : public ::testing::Test {
protected:
    void TearDown() override { fdlib_set_finder(nullptr); }
};

// The box checked by hand on the upright portrait: columns 102 to 162, rows 71 to
// 131 from the top, from the eyebrows to the lower lip, centred on the nose; in
// bottom-up numbering its centre row is 239 - 101 = 138. The mouth bands below
// it then cover the upper lip and the mouth.
struct portrait_case {
    int rise;
    int x, y, size;
};

TEST_F(face_detector_test, portrait_gives_one_face_at_the_checked_box_in_bottom_up_rows)
{
    const portrait_case cases[] = {
        {0, 132, 138, 30},
        {30, 132, 168, 30},   // picture moved up: the row number grows
        {-30, 132, 108, 30},  // picture moved down: the row number shrinks
    };
    for (const portrait_case& c : cases) {
        SCOPED_TRACE("rise " + std::to_string(c.rise));
        std::vector<unsigned char> frame = portrait_frame(c.rise);
        ASSERT_EQ(frame.size(), size_t(WIDTH * HEIGHT));
        fdlib_detectfaces(frame.data(), WIDTH, HEIGHT, 1);
        ASSERT_EQ(fdlib_getndetections(), 1);
        face_reading f = read_face(0);
        EXPECT_NEAR(f.x, c.x, 4);
        EXPECT_NEAR(f.y, c.y, 4);
        EXPECT_NEAR(f.size, c.size, 4);
    }
}

// Without the second look the finding cascade's own box is reported: wider, and
// centred higher, between the eyes (columns 90 to 174, rows 52 to 136 from the top).
TEST_F(face_detector_test, placing_moves_the_box_down_onto_nose_and_mouth)
{
    std::vector<unsigned char> frame = portrait_frame(0);
    fdlib_use_placing(false);
    fdlib_detectfaces(frame.data(), WIDTH, HEIGHT, 1);
    fdlib_use_placing(true);
    ASSERT_EQ(fdlib_getndetections(), 1);
    face_reading found = read_face(0);
    EXPECT_NEAR(found.x, 132, 4);
    EXPECT_NEAR(found.y, 145, 4);
    EXPECT_NEAR(found.size, 42, 4);
    fdlib_detectfaces(frame.data(), WIDTH, HEIGHT, 1);
    ASSERT_EQ(fdlib_getndetections(), 1);
    face_reading placed = read_face(0);
    EXPECT_LT(placed.y, found.y);
    EXPECT_LT(placed.size, found.size);
}

TEST_F(face_detector_test, count_is_zero_before_the_first_detection)
{
    // A fresh process: the other tests of this one have detected already.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(fdlib_detection_count() == 0 && fdlib_getndetections() == 0 ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
}

static void find_two_faces(const unsigned char*, int, int, int, std::vector<detected_face>* faces)
{
    faces->push_back({100, 120, 20});
    faces->push_back({200, 110, 30});
}

static void find_no_face(const unsigned char*, int, int, int, std::vector<detected_face>*)
{
}

TEST_F(face_detector_test, results_stay_unchanged_until_the_next_detection)
{
    fdlib_set_finder(find_two_faces);
    std::vector<unsigned char>* frame = new std::vector<unsigned char>(WIDTH * HEIGHT, 128);
    fdlib_detectfaces(frame->data(), WIDTH, HEIGHT, 1);
    delete frame;  // the detector keeps no reference to the frame
    for (int reading = 0; reading < 2; reading++) {
        ASSERT_EQ(fdlib_getndetections(), 2);
        face_reading first = read_face(0), second = read_face(1);
        EXPECT_EQ(first.x, 200);
        EXPECT_EQ(first.y, 110);
        EXPECT_EQ(first.size, 30);
        EXPECT_EQ(second.x, 100);
        EXPECT_EQ(second.size, 20);
    }
    fdlib_set_finder(find_no_face);
    std::vector<unsigned char> next(WIDTH * HEIGHT, 128);
    fdlib_detectfaces(next.data(), WIDTH, HEIGHT, 1);
    EXPECT_EQ(fdlib_getndetections(), 0);
}

// Sizes 1 to 300 in a scrambled order, each face's column equal to its size.
static void find_300_faces(const unsigned char*, int, int, int, std::vector<detected_face>* faces)
{
    for (int i = 0; i < 300; i++) {
        int size = (i * 7) % 300 + 1;
        faces->push_back({size, 120, size});
    }
}

TEST_F(face_detector_test, keeps_the_256_largest_faces_largest_first)
{
    fdlib_set_finder(find_300_faces);
    std::vector<unsigned char> frame(WIDTH * HEIGHT, 128);
    fdlib_detectfaces(frame.data(), WIDTH, HEIGHT, 1);
    ASSERT_EQ(fdlib_getndetections(), 256);
    for (int i = 0; i < 256; i++) {
        face_reading f = read_face(i);
        ASSERT_EQ(f.size, 300 - i) << "index " << i;
        ASSERT_EQ(f.x, f.size);
    }
}

TEST_F(face_detector_test, index_out_of_range_leaves_the_outputs_alone)
{
    fdlib_set_finder(find_two_faces);
    std::vector<unsigned char> frame(WIDTH * HEIGHT, 128);
    fdlib_detectfaces(frame.data(), WIDTH, HEIGHT, 1);
    const int indices[] = {-1, 2, 256, 1 << 30};
    for (int index : indices) {
        face_reading f = read_face(index);
        EXPECT_EQ(f.x, -1) << "index " << index;
        EXPECT_EQ(f.y, -1) << "index " << index;
        EXPECT_EQ(f.size, -1) << "index " << index;
    }
}

TEST_F(face_detector_test, unloadable_cascade_names_its_file_once_and_finds_nothing)
{
    std::vector<unsigned char> frame = portrait_frame(0);
    ASSERT_FALSE(frame.empty());
    testing::internal::CaptureStderr();
    fdlib_use_cascade("/nonexistent.xml");
    fdlib_detectfaces(frame.data(), WIDTH, HEIGHT, 1);
    int first = fdlib_getndetections();
    fdlib_detectfaces(frame.data(), WIDTH, HEIGHT, 1);
    int second = fdlib_getndetections();
    std::string err = testing::internal::GetCapturedStderr();
    fdlib_use_cascade(nullptr);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("/nonexistent.xml"), std::string::npos) << err;

    // The built-in cascade is back.
    fdlib_detectfaces(frame.data(), WIDTH, HEIGHT, 1);
    EXPECT_EQ(fdlib_getndetections(), 1);
}

TEST_F(face_detector_test, empty_or_negative_frame_gives_no_face)
{
    std::vector<unsigned char> portrait = portrait_frame(0);
    ASSERT_FALSE(portrait.empty());
    const struct {
        int width, height;
        bool null_frame;
    } cases[] = {{0, 0, true}, {0, 0, false}, {WIDTH, 0, false}, {0, HEIGHT, false}, {-WIDTH, HEIGHT, false},
                 {WIDTH, -HEIGHT, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        fdlib_detectfaces(portrait.data(), WIDTH, HEIGHT, 1);
        ASSERT_EQ(fdlib_getndetections(), 1);
        fdlib_detectfaces(c.null_frame ? nullptr : portrait.data(), c.width, c.height, 1);
        EXPECT_EQ(fdlib_getndetections(), 0);
    }
}
