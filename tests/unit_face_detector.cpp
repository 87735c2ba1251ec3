// The face detector's contract: positions in the frame's bottom-up numbering,
// results kept until the next detection, at most 256 kept largest first, and quiet
// failure when the cascade is missing or the frame is empty.
#include "face/face_detector.h"
#include "capture/frame_conversion.h"
#include "face/detector_controls.h"
#include "face/face_tracker.h"
#include "face/mouth_bands.h"
#include "face/search_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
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

class FaceDetector : public ::testing::Test {
protected:
    void SetUp() override { fdlib_reset(); }
    void TearDown() override
    {
        fdlib_set_finder(nullptr);
        fdlib_use_landmark_model(nullptr);
        fdlib_reset();
    }
};

// An upright picture as the system hands it over: grey, bottom row first.
static std::vector<unsigned char> bottom_up_grey(const cv::Mat& upright_bgr)
{
    cv::Mat grey(upright_bgr.size(), CV_8UC1);
    for (int r = 0; r < upright_bgr.rows; r++)
        for (int c = 0; c < upright_bgr.cols; c++) {
            cv::Vec3b p = upright_bgr.at<cv::Vec3b>(r, c);
            grey.at<unsigned char>(r, c) = grey_level(p[2], p[1], p[0]);
        }
    cv::flip(grey, grey, 0);
    return std::vector<unsigned char>(grey.data, grey.data + grey.total());
}

// The portrait's head (its face about 84 pixels wide, nose tip at column 132, row
// 106), scaled, turned away by squeezing one side (yaw 0 to 1), its nose tip put at
// (cx, cy) of a plain grey frame, upright rows; rolled about the nose tip by `roll`
// degrees, clockwise on screen.
struct head_placement {
    double scale, cx, cy, yaw;
};

static void paste_head(const head_placement& p, cv::Mat* frame, double roll = 0)
{
    static const cv::Mat portrait = cv::imread(SMILE_FIXTURE_DIR "/astronaut.png", cv::IMREAD_COLOR);
    const cv::Rect head(62, 16, 140, 170);
    const float w = float(head.width), h = float(head.height), squeeze = float(0.3 * p.yaw) * h;
    // A head turned away: its far side narrower and shorter, as a perspective view shows it.
    cv::Point2f from[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    cv::Point2f to[4] = {{0, 0}, {w * float(1 - 0.35 * p.yaw), squeeze / 2}, {w * float(1 - 0.35 * p.yaw), h - squeeze / 2},
                         {0, h}};
    cv::Mat warp = cv::getPerspectiveTransform(from, to);
    cv::Mat to_frame = (cv::Mat_<double>(3, 3) << p.scale, 0, p.cx - (132 - head.x) * p.scale, 0, p.scale,
                        p.cy - (106 - head.y) * p.scale, 0, 0, 1);
    cv::Mat rolled = cv::Mat::eye(3, 3, CV_64F);
    cv::getRotationMatrix2D(cv::Point2f(float(p.cx), float(p.cy)), -roll, 1.0).copyTo(rolled.rowRange(0, 2));
    cv::Mat whole = rolled * to_frame * warp;
    cv::warpPerspective(portrait(head), *frame, whole, frame->size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
}

static std::vector<unsigned char> scene(int width, int height, const std::vector<head_placement>& heads)
{
    cv::Mat frame(height, width, CV_8UC3, cv::Scalar(150, 150, 150));
    for (const head_placement& p : heads)
        paste_head(p, &frame);
    return bottom_up_grey(frame);
}

static std::vector<unsigned char> one_head(double scale, double cx, double cy, double yaw = 0)
{
    return scene(WIDTH, HEIGHT, {{scale, cx, cy, yaw}});
}

// The box checked by hand on the upright portrait: its centre 3 rows above the
// nose tip (column 132, row 106 from the top, row 133 bottom-up), 56 pixels wide,
// from the eyebrows to the lower lip, so that the near band runs from the nose tip
// to the upper lip and the far band over the teeth and lower lip. Moving the
// picture moves the box with it, rows counted bottom-up.
static const int PORTRAIT_HALF_WIDTH = 28;

TEST_F(FaceDetector, portrait_gives_one_face_with_the_bands_on_lip_and_mouth)
{
    const struct {
        int right, rise;
    } cases[] = {{0, 0}, {0, 30}, {0, -30}, {40, 0}, {-40, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE("right " + std::to_string(c.right) + " rise " + std::to_string(c.rise));
        std::vector<unsigned char> frame = portrait_frame(c.rise);
        ASSERT_EQ(frame.size(), size_t(WIDTH * HEIGHT));
        if (c.right != 0)
            frame = one_head(1.0, 132 + c.right, 106 - c.rise);
        fdlib_reset();
        fdlib_detectfaces(frame.data(), WIDTH, HEIGHT, 1);
        ASSERT_EQ(fdlib_getndetections(), 1);
        face_reading f = read_face(0);
        EXPECT_NEAR(f.x, 132 + c.right, 3);
        EXPECT_NEAR(f.y, 136 + c.rise, 3);
        EXPECT_NEAR(f.size, PORTRAIT_HALF_WIDTH, 3);
    }
}

// Without the landmark model the cascades place the box: the improved
// LBP cascade's box, from the eyebrows to the lower lip (columns 102 to 162, rows
// 71 to 131 from the top, centre row 138 bottom-up).
TEST_F(FaceDetector, missing_landmark_model_names_its_file_once_and_places_by_cascade)
{
    std::vector<unsigned char> frame = portrait_frame(0);
    testing::internal::CaptureStderr();
    fdlib_use_landmark_model("/nonexistent/landmarks.dat");
    std::vector<face_reading> seen;
    for (int step = 0; step < 3; step++) {
        fdlib_detectfaces(frame.data(), WIDTH, HEIGHT, 1);
        seen.push_back(fdlib_getndetections() == 1 ? read_face(0) : face_reading{-1, -1, -1});
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("/nonexistent/landmarks.dat"), std::string::npos) << err;
    for (const face_reading& f : seen) {
        EXPECT_NEAR(f.x, 132, 4);
        EXPECT_NEAR(f.y, 138, 4);
        EXPECT_NEAR(f.size, 30, 4);
    }
}

static int count_faces(const std::vector<unsigned char>& frame, int width = WIDTH, int height = HEIGHT)
{
    fdlib_detectfaces(frame.data(), width, height, 1);
    return fdlib_getndetections();
}

TEST_F(FaceDetector, follows_a_face_that_moves_and_drops_it_at_once_when_it_leaves)
{
    for (int step = 0; step < 40; step++) {
        SCOPED_TRACE("step " + std::to_string(step));
        const double cx = 90 + 3 * step, cy = 100 + (step % 8);
        ASSERT_EQ(count_faces(one_head(0.8, cx, cy)), 1);
        face_reading f = read_face(0);
        EXPECT_NEAR(f.x, cx, 4);
        EXPECT_NEAR(f.y, HEIGHT - 1 - cy, 4);
        EXPECT_NEAR(f.size, PORTRAIT_HALF_WIDTH * 0.8, 3);
    }
    const std::vector<unsigned char> empty = scene(WIDTH, HEIGHT, {});
    EXPECT_EQ(count_faces(empty), 0);  // gone at once: no stale box
    EXPECT_EQ(count_faces(empty), 0);
    // Back in view, it is found within the few frames between searches of an empty frame.
    int found = 0;
    for (int step = 0; step < 3 && found == 0; step++)
        found = count_faces(one_head(0.8, 160, 110));
    EXPECT_EQ(found, 1);
}

TEST_F(FaceDetector, a_second_face_entering_is_counted_within_the_full_search_interval)
{
    const head_placement left = {0.6, 90, 110, 0}, right = {0.6, 235, 115, 0};
    for (int step = 0; step < 5; step++)
        ASSERT_EQ(count_faces(scene(WIDTH, HEIGHT, {left})), 1);
    int counted_at = -1;
    for (int step = 0; step < 2 * FULL_SEARCH_EVERY; step++) {
        int n = count_faces(scene(WIDTH, HEIGHT, {left, right}));
        if (n == 2 && counted_at < 0)
            counted_at = step;
        if (counted_at >= 0) {
            EXPECT_EQ(n, 2) << "step " << step;  // once counted, both are followed
        }
    }
    ASSERT_GE(counted_at, 0);
    EXPECT_LT(counted_at, FULL_SEARCH_EVERY);
    // The larger first, as always.
    EXPECT_GE(read_face(0).size, read_face(1).size);
}

// A second face that enters already rolled, while an upright one is followed, is
// found on the turned copies of the whole-frame look: one copy every fourth look,
// each way in turn, so within eight looks.
TEST_F(FaceDetector, a_second_face_entering_tilted_is_counted_within_the_full_search_interval)
{
    const head_placement left = {0.6, 90, 110, 0}, right = {0.6, 235, 115, 0};
    for (double roll : {30.0, -30.0}) {
        SCOPED_TRACE("roll " + std::to_string(roll));
        fdlib_reset();
        auto both = [&]() {
            cv::Mat frame(HEIGHT, WIDTH, CV_8UC3, cv::Scalar(150, 150, 150));
            paste_head(left, &frame);
            paste_head(right, &frame, roll);
            return bottom_up_grey(frame);
        };
        for (int step = 0; step < 5; step++)
            ASSERT_EQ(count_faces(scene(WIDTH, HEIGHT, {left})), 1);
        int counted_at = -1;
        for (int step = 0; step < 8 * FULL_SEARCH_EVERY + 5 && counted_at < 0; step++) {
            if (count_faces(both()) == 2)
                counted_at = step;
        }
        ASSERT_GE(counted_at, 0);
        EXPECT_LT(counted_at, 8 * FULL_SEARCH_EVERY);
    }
}

// An empty room as a camera delivers it: the portrait's background with the
// person covered, fresh sensor noise every frame, moved right by `drift` pixels.
// With `visitor`, that person's head is in the room too, rolled by `roll` degrees.
static std::vector<unsigned char> empty_room(cv::RNG* rng, int drift = 0, const head_placement* visitor = nullptr,
                                             double roll = 0)
{
    cv::Mat room = cv::imread(SMILE_FIXTURE_DIR "/astronaut.png", cv::IMREAD_COLOR);
    cv::rectangle(room, cv::Rect(50, 10, 170, 230), cv::Scalar(120, 120, 120), cv::FILLED);
    if (visitor != nullptr)
        paste_head(*visitor, &room, roll);
    cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, drift, 0, 1, 0), moved, noise(room.size(), CV_16SC3), wide;
    cv::warpAffine(room, moved, shift, room.size(), cv::INTER_NEAREST, cv::BORDER_REPLICATE);
    rng->fill(noise, cv::RNG::NORMAL, 0, 3);
    moved.convertTo(wide, CV_16SC3);
    wide += noise;
    wide.convertTo(moved, CV_8UC3);
    return bottom_up_grey(moved);
}

// What the process-wide detector looked with since `before`.
static detector_counts counts_since(const detector_counts& before)
{
    const detector_counts now = fdlib_counts();
    detector_counts d;
    d.detections = now.detections - before.detections;
    d.whole_frame_searches = now.whole_frame_searches - before.whole_frame_searches;
    d.cascade_checks = now.cascade_checks - before.cascade_checks;
    d.landmark_follows = now.landmark_follows - before.landmark_follows;
    d.turned_copies = now.turned_copies - before.turned_copies;
    d.profile_looks = now.profile_looks - before.profile_looks;
    d.confirmations = now.confirmations - before.confirmations;
    return d;
}

// With nobody in view the whole frame is searched about once a second while the
// scene holds still and every third frame while it changes, a turned copy or a
// profile look in at most one frame of each two between, and a face coming into
// a still scene is found as soon as in a changing one.
TEST_F(FaceDetector, an_empty_room_that_holds_still_is_searched_rarely)
{
    cv::RNG rng(5);
    const int frames = 90;
    detector_counts before = fdlib_counts();
    for (int step = 0; step < frames; step++)
        ASSERT_EQ(count_faces(empty_room(&rng)), 0);
    const detector_counts still = counts_since(before);
    const unsigned long still_searches = frames / STILL_SEARCH_EVERY + 1;
    EXPECT_LE(still.whole_frame_searches, still_searches);
    // Each search leaves at most the four turned and profile looks.
    EXPECT_LE(still.turned_copies + still.profile_looks, 4 * still_searches);

    before = fdlib_counts();
    for (int step = 0; step < frames; step++)
        ASSERT_EQ(count_faces(empty_room(&rng, 2 * (step % 10))), 0);
    const detector_counts moving = counts_since(before);
    EXPECT_GE(moving.whole_frame_searches, unsigned(frames / EMPTY_SEARCH_EVERY - 1));
    EXPECT_LE(moving.whole_frame_searches, unsigned(frames / EMPTY_SEARCH_EVERY + 1));
    // One look in each gap of two frames between searches; the first search after
    // the still spell is a fresh one: both turned copies, and both profile looks after.
    EXPECT_GE(moving.turned_copies + moving.profile_looks, moving.whole_frame_searches - 2);
    EXPECT_LE(moving.turned_copies + moving.profile_looks, moving.whole_frame_searches + 4);

    for (int step = 0; step < 40; step++)
        ASSERT_EQ(count_faces(empty_room(&rng)), 0);
    int found_at = -1;
    for (int step = 0; step < 3 && found_at < 0; step++)
        if (count_faces(one_head(0.8, 160, 110)) == 1)
            found_at = step;
    EXPECT_GE(found_at, 0);
}

// A followed face costs the landmarks on nine frames in ten and the cascade's look
// on the tenth, still or moving, with one whole-frame look for new faces a second
// and no second look at the face by the confirming cascade.
TEST_F(FaceDetector, a_followed_face_costs_landmarks_mostly_and_a_search_a_second)
{
    struct followed_case {
        const char* what;
        double step_x;  // pixels the head moves a frame
    };
    const int frames = 2 * FULL_SEARCH_EVERY;
    for (const followed_case& c : {followed_case{"still face", 0}, followed_case{"moving face", 2}}) {
        SCOPED_TRACE(c.what);
        fdlib_reset();
        const detector_counts at_start = fdlib_counts();
        ASSERT_EQ(count_faces(one_head(0.8, 100, 110)), 1);
        // The face newly found is confirmed by the second cascade.
        EXPECT_GE(counts_since(at_start).confirmations, 1u);
        for (int step = 0; step < 3; step++)
            ASSERT_EQ(count_faces(one_head(0.8, 100, 110)), 1);
        const detector_counts before = fdlib_counts();
        for (int step = 1; step <= frames; step++)
            ASSERT_EQ(count_faces(one_head(0.8, 100 + c.step_x * step, 110)), 1) << "step " << step;
        const detector_counts d = counts_since(before);
        EXPECT_EQ(d.cascade_checks + d.landmark_follows, unsigned(frames));
        EXPECT_LE(d.cascade_checks, unsigned(frames / 10 + 1));
        EXPECT_LE(d.whole_frame_searches, unsigned(frames / FULL_SEARCH_EVERY));
        EXPECT_GE(d.whole_frame_searches, unsigned(frames / FULL_SEARCH_EVERY - 1));
        EXPECT_LE(d.turned_copies, 1u);  // on one look in four
        EXPECT_EQ(d.profile_looks, 0u);
        EXPECT_EQ(d.confirmations, 0u);
    }
}

// A face that leaves an empty room is searched for at once, upright and on both
// turned copies, and the profile cascade looks each way on the two frames after;
// then the still room waits.
TEST_F(FaceDetector, a_face_lost_brings_a_fresh_search_then_the_profile_looks)
{
    for (int step = 0; step < 15; step++)
        ASSERT_EQ(count_faces(one_head(0.8, 160, 110)), 1);
    const std::vector<unsigned char> empty = scene(WIDTH, HEIGHT, {});
    struct frame_looks {
        unsigned long searches, turned, profile;
    };
    const frame_looks expected[] = {{1, 2, 0}, {0, 0, 1}, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}};
    for (size_t frame = 0; frame < sizeof expected / sizeof expected[0]; frame++) {
        SCOPED_TRACE("frame " + std::to_string(frame) + " after the loss");
        const detector_counts before = fdlib_counts();
        ASSERT_EQ(count_faces(empty), 0);
        const detector_counts d = counts_since(before);
        EXPECT_EQ(d.whole_frame_searches, expected[frame].searches);
        EXPECT_EQ(d.turned_copies, expected[frame].turned);
        EXPECT_EQ(d.profile_looks, expected[frame].profile);
        EXPECT_EQ(d.cascade_checks, frame == 0 ? 1u : 0u);  // the look that lost it
    }
}

// A face that comes into an empty room already rolled is found as soon as an
// upright one: in the first frame that searches, when the room held still before
// (the frame that changes it), and within four rounds of looks (twelve frames)
// in a room that keeps changing, where the looks are spread over frames.
TEST_F(FaceDetector, a_face_entering_an_empty_room_rolled_is_found_within_a_few_frames)
{
    const head_placement visitor = {0.7, 150, 110, 0};
    struct entrance {
        const char* room;
        int drift_step;  // pixels the room moves a frame (0: it holds still)
        int within;      // frames after the first that may pass before the face is found
    };
    const entrance cases[] = {{"still room", 0, 0}, {"moving room", 2, 12}};
    for (const entrance& c : cases)
        for (double roll : {30.0, -30.0}) {
            SCOPED_TRACE(std::string(c.room) + ", roll " + std::to_string(roll));
            fdlib_reset();
            cv::RNG rng(11);
            for (int step = 0; step < 40; step++)
                ASSERT_EQ(count_faces(empty_room(&rng, c.drift_step * (step % 10))), 0);
            int found_at = -1;
            for (int step = 0; step <= c.within && found_at < 0; step++)
                if (count_faces(empty_room(&rng, c.drift_step * ((40 + step) % 10), &visitor, roll)) == 1)
                    found_at = step;
            EXPECT_GE(found_at, 0);
        }
}

// The head of one_head(0.8, 160, 110) with its eyes and mouth covered by bands
// of the skin's mean colour, blended in by `share` (0 to 1): fully covered it
// still has the face's outline and light and dark regions, but no eyes or mouth
// for a cascade to find.
static std::vector<unsigned char> covered_head(double share)
{
    cv::Mat frame(HEIGHT, WIDTH, CV_8UC3, cv::Scalar(150, 150, 150));
    paste_head({0.8, 160, 110, 0}, &frame);
    const cv::Rect head(100, 30, 120, 150);
    cv::Mat covered = frame(head).clone();
    for (const cv::Rect part : {cv::Rect(30, 46, 64, 20), cv::Rect(38, 90, 48, 20)})
        covered(part).setTo(cv::mean(covered(part)));
    cv::addWeighted(covered, share, frame(head), 1 - share, 0, covered);
    covered.copyTo(frame(head));
    return bottom_up_grey(frame);
}

// What may take a followed face's place from one frame to the next, and what the
// detector then reports in that very frame: nobody (the face left, or the picture
// cut to an empty room), or the face at its new place (a cut to another shot of it).
TEST_F(FaceDetector, a_followed_face_that_is_replaced_is_reported_as_it_is_at_once)
{
    cv::RNG rng(7);
    struct replacement {
        const char* what;
        std::vector<unsigned char> frame;
        int faces;
        double cx, cy;  // the face's nose tip when there is one
    };
    const replacement cases[] = {
        {"plain wall", scene(WIDTH, HEIGHT, {}), 0, 0, 0},
        {"the room without the person", empty_room(&rng), 0, 0, 0},
        {"the face 90 px to the right", one_head(0.8, 250, 110), 1, 250, 110},
        {"the face twice as near", one_head(1.3, 160, 130), 1, 160, 130},
    };
    for (const replacement& c : cases) {
        SCOPED_TRACE(c.what);
        fdlib_reset();
        for (int step = 0; step < 15; step++)
            ASSERT_EQ(count_faces(one_head(0.8, 160 + step % 3, 110)), 1);
        ASSERT_EQ(count_faces(c.frame), c.faces);
        if (c.faces == 1) {
            face_reading f = read_face(0);
            EXPECT_NEAR(f.x, c.cx, 6);
            EXPECT_NEAR(f.y, HEIGHT - 1 - c.cy, 12);
        }
    }
}

// A followed face whose eyes and mouth are slowly covered (over a second, so no
// frame differs much from the one before) is dropped within a third of a second
// (ten frames) of being no face, and not taken up again.
TEST_F(FaceDetector, a_face_slowly_covered_until_it_is_no_face_is_not_followed)
{
    for (int step = 0; step < 15; step++)
        ASSERT_EQ(count_faces(one_head(0.8, 160, 110)), 1);
    for (int step = 0; step < 30; step++)
        count_faces(covered_head(step / 29.0));
    for (int step = 0; step < 40; step++) {
        const int n = count_faces(covered_head(1.0));
        if (step >= 10) {
            EXPECT_EQ(n, 0) << "step " << step;
        }
    }
}

// Two trackers share nothing: each, run step by step beside the other, reports
// what it reports running alone, from the first frame (a full search) through
// following and the empty frames that end it.
TEST_F(FaceDetector, two_trackers_side_by_side_report_what_each_reports_alone)
{
    std::vector<std::vector<unsigned char>> walking, standing;
    for (int step = 0; step < 12; step++) {
        walking.push_back(step < 9 ? one_head(0.8, 90 + 4 * step, 110) : scene(WIDTH, HEIGHT, {}));
        standing.push_back(scene(WIDTH, HEIGHT, {{0.6, 230, 100.0 + step % 3, 0.3 * (step % 2)}}));
    }
    typedef std::vector<std::vector<int>> readings;  // per step: count, then x, y, size of each face
    auto reading_of = [](const face_tracker& t) {
        std::vector<int> r = {int(t.last_faces.size())};
        for (const detected_face& f : t.last_faces)
            r.insert(r.end(), {f.x, f.y, f.size});
        return r;
    };
    face_tracker first, second;
    readings first_alone, second_alone, first_beside, second_beside;
    for (const auto& frame : walking) {
        tracker_detect(&first, frame.data(), WIDTH, HEIGHT, 1);
        first_alone.push_back(reading_of(first));
    }
    for (const auto& frame : standing) {
        tracker_detect(&second, frame.data(), WIDTH, HEIGHT, 1);
        second_alone.push_back(reading_of(second));
    }
    tracker_reset(&first);
    tracker_reset(&second);
    for (size_t step = 0; step < walking.size(); step++) {
        tracker_detect(&first, walking[step].data(), WIDTH, HEIGHT, 1);
        tracker_detect(&second, standing[step].data(), WIDTH, HEIGHT, 1);
        first_beside.push_back(reading_of(first));
        second_beside.push_back(reading_of(second));
    }
    EXPECT_EQ(first_beside, first_alone);
    EXPECT_EQ(second_beside, second_alone);
    EXPECT_EQ(first_alone[0][0], 1);
    EXPECT_EQ(first_alone.back()[0], 0);
    EXPECT_EQ(second_alone[0][0], 1);
}

// A placed box becomes whole pixels, rows from the bottom, only where it can be a
// face of the frame; a box with its bands past the edge is made smaller about
// their boundary, and a box not in the frame at all gives no face, however far off.
// The landmarks alone follow a face only while nothing gives cause for doubt:
// each rule on its own sends the cascade to look, just past its bound and not
// short of it.
TEST(FollowDoubt, each_rule_alone_sends_the_cascade_to_look)
{
    // A square of `side` pixels centred at (cx, cy), turned by `degrees`.
    auto square = [](double cx, double cy, double side, double degrees) {
        landmark_square q;
        q.side = side;
        q.turn_cos = std::cos(degrees * CV_PI / 180);
        q.turn_sin = std::sin(degrees * CV_PI / 180);
        q.left = cx - side * (q.turn_cos * 0.5 - q.turn_sin * 0.5);
        q.top = cy - side * (q.turn_sin * 0.5 + q.turn_cos * 0.5);
        return q;
    };
    const landmark_square last = square(160, 120, 60, 0);
    struct doubt_case {
        const char* what;
        landmark_square now;
        double correlation;
        follow_doubt doubt;
    };
    const doubt_case cases[] = {
        {"the same", square(160, 120, 60, 0), 0.95, follow_doubt::none},
        {"moved 0.19 of its side", square(160 + 0.19 * 60, 120, 60, 0), 0.95, follow_doubt::none},
        {"moved 0.21 of its side", square(160, 120 - 0.21 * 60, 60, 0), 0.95, follow_doubt::moved},
        {"grown 9 %", square(160, 120, 60 * 1.09, 0), 0.95, follow_doubt::none},
        {"grown 11 %", square(160, 120, 60 * 1.11, 0), 0.95, follow_doubt::resized},
        {"shrunk 11 %", square(160, 120, 60 * 0.89, 0), 0.95, follow_doubt::resized},
        {"turned 7 degrees", square(160, 120, 60, 7), 0.95, follow_doubt::none},
        {"turned 9 degrees", square(160, 120, 60, 9), 0.95, follow_doubt::turned},
        {"turned -9 degrees", square(160, 120, 60, -9), 0.95, follow_doubt::turned},
        {"at the left edge", square(30, 120, 60, 0), 0.95, follow_doubt::none},
        {"one pixel past the left edge", square(29, 120, 60, 0), 0.95, follow_doubt::past_edge},
        {"turned past the top edge", square(160, 31, 60, 5), 0.95, follow_doubt::past_edge},
        {"looking as it did to 0.7", square(160, 120, 60, 0), 0.7, follow_doubt::none},
        {"looking otherwise (0.69)", square(160, 120, 60, 0), 0.69, follow_doubt::looks_different},
    };
    for (const doubt_case& c : cases) {
        SCOPED_TRACE(c.what);
        const landmark_square& from = std::string(c.what).find("edge") != std::string::npos ? c.now : last;
        EXPECT_EQ(landmarks_follow_doubt(from, c.now, WIDTH, HEIGHT, c.correlation), c.doubt);
    }
}

TEST(PlacedBox, becomes_a_face_only_inside_the_frame)
{
    const double nan = std::nan(""), inf = HUGE_VAL;
    const struct {
        const char* name;
        cv::Rect2d box;  // upright frame pixels, rows from the top, of a 320x240 frame
        bool face;
        detected_face expected;
    } cases[] = {
        {"inside", {100, 60, 60, 60}, true, {130, 149, 30}},
        {"bands past the bottom edge", {100, 170, 60, 60}, true, {130, 38, 29}},
        {"centre on the last column", {289.5, 60, 60, 60}, true, {319, 149, 30}},
        {"centre past the last column", {290, 60, 60, 60}, false, {}},
        {"centre left of the frame", {-50, 60, 60, 60}, false, {}},
        {"centre above the frame", {100, -31, 60, 60}, false, {}},
        {"centre below the frame", {100, 210, 60, 60}, false, {}},
        {"half wider than the frame", {160 - 320.5, 120 - 320.5, 641, 641}, false, {}},
        {"a face size of 7.5e8", {160 - 7.5e8, 120 - 7.5e8, 1.5e9, 1.5e9}, false, {}},
        {"shifted by 3e7", {3e7, 60, 60, 60}, false, {}},
        {"no width", {130, 90, 0, 0}, false, {}},
        {"a negative width", {160, 120, -20, -20}, false, {}},
        {"not a number", {nan, 60, 60, 60}, false, {}},
        {"infinitely wide", {100, 60, inf, 60}, false, {}},
    };
    for (const auto& c : cases) {
        detected_face f = {-7, -7, -7};
        EXPECT_EQ(face_of_placed_box(c.box, WIDTH, HEIGHT, &f), c.face) << c.name;
        const detected_face& e = c.face ? c.expected : detected_face{-7, -7, -7};
        EXPECT_TRUE(f.x == e.x && f.y == e.y && f.size == e.size)
            << c.name << ": " << f.x << ", " << f.y << ", " << f.size;
    }
}

// The face-size limits follow the frame: a larger frame finds what its 320x240
// copy finds, at the same place in proportion, and the frame size may change
// between detections.
TEST_F(FaceDetector, frames_of_other_sizes_find_the_face_in_proportion)
{
    const struct {
        int width, height;
    } sizes[] = {{320, 240}, {640, 480}, {1280, 960}, {640, 480}, {320, 240}};
    for (const auto& c : sizes) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const double k = c.width / 320.0;
        std::vector<unsigned char> frame = scene(c.width, c.height, {{k, 150 * k, 110 * k, 0}});
        ASSERT_EQ(count_faces(frame, c.width, c.height), 1);
        face_reading f = read_face(0);
        EXPECT_NEAR(f.x, 150 * k, 3 * k);
        EXPECT_NEAR(f.y, c.height - 1 - 110 * k, 3 * k);
        EXPECT_NEAR(f.size, PORTRAIT_HALF_WIDTH * k, 3 * k);
    }
}

// Faces far from the camera and heads turned away are found by the full search;
// a head that turns away and back is followed all the way, and dropped once gone.
TEST_F(FaceDetector, small_and_turned_faces_are_found_and_followed)
{
    const struct {
        const char* what;
        head_placement head;
    } found[] = {
        {"40 px wide", {0.48, 160, 120, 0}},
        {"40 px wide near the corner", {0.48, 38, 45, 0}},
        {"turned away", {0.9, 160, 120, 0.6}},
    };
    for (const auto& c : found) {
        SCOPED_TRACE(c.what);
        fdlib_reset();
        EXPECT_EQ(count_faces(scene(WIDTH, HEIGHT, {c.head})), 1);
    }
    fdlib_reset();
    for (int step = 0; step <= 20; step++) {
        const double yaw = (step <= 10 ? step : 20 - step) / 10.0;
        SCOPED_TRACE("yaw " + std::to_string(yaw));
        EXPECT_EQ(count_faces(one_head(0.9, 150 + step, 115, yaw)), 1);
    }
    EXPECT_EQ(count_faces(scene(WIDTH, HEIGHT, {})), 0);
}

// Whether the nose tip (column, row bottom-up) lies in a reported box, and the box
// is from two fifths to five quarters of the upright one's size: a box on the
// face, which a rolled head moves towards its mouth and narrows.
static void expect_box_on_face(const face_reading& f, double nose_x, double nose_y, double upright_half_width)
{
    EXPECT_LE(std::abs(f.x - nose_x), f.size);
    EXPECT_LE(std::abs(f.y - nose_y), f.size);
    EXPECT_GT(f.size, upright_half_width * 0.4);
    EXPECT_LT(f.size, upright_half_width * 1.25);
}

// A rolled head is found from scratch by the search on turned copies of the frame,
// and its box stays on the face.
TEST_F(FaceDetector, portrait_rolled_30_degrees_either_way_is_found_from_scratch)
{
    const cv::Mat portrait = cv::imread(SMILE_FIXTURE_DIR "/astronaut.png", cv::IMREAD_COLOR);
    ASSERT_FALSE(portrait.empty());
    for (double roll : {30.0, -30.0}) {
        SCOPED_TRACE("roll " + std::to_string(roll));
        cv::Mat rolled;
        cv::warpAffine(portrait, rolled, cv::getRotationMatrix2D(cv::Point2f(132, 106), -roll, 1.0), portrait.size(),
                       cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        fdlib_reset();
        ASSERT_EQ(count_faces(bottom_up_grey(rolled)), 1);
        expect_box_on_face(read_face(0), 132, HEIGHT - 1 - 106, PORTRAIT_HALF_WIDTH);
    }
}

// A followed head that rolls smoothly to 35 degrees and back keeps its one face
// and a box on it every frame, and is dropped at once when it leaves.
TEST_F(FaceDetector, a_head_rolling_to_35_degrees_and_back_is_followed_then_dropped_at_once)
{
    const double head_half_width = PORTRAIT_HALF_WIDTH * 0.8;
    for (double side : {1.0, -1.0}) {
        fdlib_reset();
        for (int step = 0; step <= 28; step++) {
            const double roll = side * 2.5 * (step <= 14 ? step : 28 - step);
            SCOPED_TRACE("roll " + std::to_string(roll));
            cv::Mat frame(HEIGHT, WIDTH, CV_8UC3, cv::Scalar(150, 150, 150));
            paste_head({0.8, 165, 115, 0}, &frame, roll);
            ASSERT_EQ(count_faces(bottom_up_grey(frame)), 1);
            expect_box_on_face(read_face(0), 165, HEIGHT - 1 - 115, head_half_width);
            // The roll the bands turn by follows the head's (the portrait's own
            // eye line is about 3 degrees off level).
            int reported = 9999;
            fdlib_getroll(0, &reported);
            EXPECT_NEAR(reported, 10 * roll, 60);
        }
        EXPECT_EQ(count_faces(scene(WIDTH, HEIGHT, {})), 0);
    }
}

// A face as the frame step takes it: position, size and roll.
struct whole_face {
    int x, y, size, roll;
    bool operator==(const whole_face& o) const { return x == o.x && y == o.y && size == o.size && roll == o.roll; }
};

static std::ostream& operator<<(std::ostream& out, const whole_face& f)
{
    return out << "(" << f.x << ", " << f.y << ", size " << f.size << ", roll " << f.roll << ")";
}

static whole_face detect_one(const std::vector<unsigned char>& frame)
{
    whole_face f = {-1, -1, -1, -9999};
    fdlib_detectfaces(frame.data(), WIDTH, HEIGHT, 1);
    if (fdlib_getndetections() == 1) {
        fdlib_getdetection(0, &f.x, &f.y, &f.size);
        fdlib_getroll(0, &f.roll);
    }
    return f;
}

static std::vector<unsigned char> head_frame(const head_placement& p, double roll)
{
    cv::Mat frame(HEIGHT, WIDTH, CV_8UC3, cv::Scalar(150, 150, 150));
    paste_head(p, &frame, roll);
    return bottom_up_grey(frame);
}

// The first face reported over up to 30 frames from `next_frame()`, as a fresh
// search spreads its looks; size -1 when none is.
template <typename frame_source>
static whole_face first_reported(frame_source next_frame)
{
    whole_face f = detect_one(next_frame());
    for (int tries = 1; f.size < 0 && tries < 30; tries++)
        f = detect_one(next_frame());
    return f;
}

// Reports `face` on each of `frames` more showings of `frame`: through the cascade's
// checks (every tenth frame) and the whole-frame looks beside it (every thirtieth).
static void expect_held(const std::vector<unsigned char>& frame, const whole_face& face, int frames, const char* road)
{
    for (int step = 1; step <= frames; step++)
        ASSERT_EQ(detect_one(frame), face) << road << ", then followed for " << step << " frames";
}

// The same frame gives the same face whichever road led to it: found afresh, then
// followed on it for a hundred frames; or followed as the head moved there, then
// held on it. The landmarks' start is laid on a grid and settled there, so neither
// the cascade's box nor the checks reach the placement. A head followed into place
// starts from where it came from: its face is the fresh one within a pixel and
// half a degree, and is then held as exactly.
TEST_F(FaceDetector, the_same_frame_gives_the_same_face_whichever_road_led_to_it)
{
    const struct {
        const char* what;
        head_placement head;
        double roll;
    } heads[] = {
        {"portrait size", {1.0, 160, 115, 0}, 0},
        {"small", {0.55, 150, 120, 0}, 0},
        {"large", {1.5, 160, 110, 0}, 0},
        {"rolled 25 degrees", {0.9, 160, 115, 0}, 25},
    };
    for (const auto& c : heads) {
        SCOPED_TRACE(c.what);
        const std::vector<unsigned char> frame = head_frame(c.head, c.roll);
        // Found afresh: the first frame that reports it.
        fdlib_reset();
        const whole_face fresh = first_reported([&] { return frame; });
        ASSERT_GE(fresh.size, 0);
        expect_held(frame, fresh, 100, "found afresh");
        // Followed into place: the head comes from 12 columns left and 6 rows up.
        fdlib_reset();
        for (int step = 4; step >= 1; step--) {
            head_placement on_the_way = c.head;
            on_the_way.cx -= 3 * step;
            on_the_way.cy -= 1.5 * step;
            const std::vector<unsigned char> there = head_frame(on_the_way, c.roll);
            const whole_face seen = step == 4 ? first_reported([&] { return there; }) : detect_one(there);
            ASSERT_GE(seen.size, 0) << "on the way, " << step << " steps out";
        }
        const whole_face reached = detect_one(frame);
        EXPECT_LE(std::abs(reached.x - fresh.x), 1) << reached << " reached by following, " << fresh << " afresh";
        EXPECT_LE(std::abs(reached.y - fresh.y), 1) << reached << " reached by following, " << fresh << " afresh";
        EXPECT_EQ(reached.size, fresh.size) << reached << " reached by following, " << fresh << " afresh";
        EXPECT_LE(std::abs(reached.roll - fresh.roll), 5) << reached << " reached by following, " << fresh << " afresh";
        expect_held(frame, reached, 100, "reached by following");
    }
}

// The frame with sensor noise: each grey level moved by a normal draw of sigma 2.
static std::vector<unsigned char> with_noise(const std::vector<unsigned char>& frame, cv::RNG* rng)
{
    std::vector<unsigned char> noisy(frame.size());
    for (size_t i = 0; i < frame.size(); i++)
        noisy[i] = cv::saturate_cast<unsigned char>(frame[i] + rng->gaussian(2.0));
    return noisy;
}

// A face that holds still keeps its box while only sensor noise changes the frame,
// through the cascade's checks; a head that then moves, grows or turns a little
// further than the noise reaches is reported where it went in that very frame.
TEST_F(FaceDetector, a_still_face_keeps_its_box_under_noise_and_a_moved_one_gets_a_new_one_at_once)
{
    const head_placement still = {0.9, 160, 115, 0};
    const struct {
        const char* what;
        head_placement moved;
        double roll;
    } moves[] = {
        {"3 columns right", {0.9, 163, 115, 0}, 0},
        {"3 rows down", {0.9, 160, 118, 0}, 0},
        {"a tenth larger", {0.99, 160, 115, 0}, 0},
        {"turned by 8 degrees", {0.9, 160, 115, 0}, 8},
    };
    for (const auto& c : moves) {
        SCOPED_TRACE(c.what);
        fdlib_reset();
        cv::RNG rng(7);
        const std::vector<unsigned char> frame = head_frame(still, 0);
        const whole_face first = first_reported([&] { return with_noise(frame, &rng); });
        ASSERT_GE(first.size, 0);
        for (int step = 1; step < 60; step++)
            ASSERT_EQ(detect_one(with_noise(frame, &rng)), first) << "noisy frame " << step;
        const whole_face moved = detect_one(with_noise(head_frame(c.moved, c.roll), &rng));
        ASSERT_GE(moved.size, 0);
        EXPECT_FALSE(moved == first) << "the box lags behind the head";
    }
}

// A followed head leaning in until the frame cuts off its chin, the mouth still in
// view: one face every frame, both mouth bands inside the frame (rows bottom-up,
// as the feature takes them) and the box on the face.
TEST_F(FaceDetector, a_head_leaning_in_past_the_frame_keeps_both_mouth_bands_inside_it)
{
    for (int step = 0; step <= 24; step++) {
        const double scale = 0.9 + 0.05 * step, nose_row = 110 + 2.5 * step;
        SCOPED_TRACE("scale " + std::to_string(scale));
        ASSERT_EQ(count_faces(one_head(scale, 160, nose_row)), 1);
        face_reading f = read_face(0);
        const int band = (2 * f.size) / 3;
        EXPECT_GE(f.x - f.size, 0);
        EXPECT_LE(f.x + f.size, WIDTH);
        EXPECT_LE(f.y, HEIGHT);
        EXPECT_GE(f.y - 2 * band, 0);
        EXPECT_GT(band, 0);
        EXPECT_LE(std::abs(f.x - 160), f.size);
        EXPECT_LE(std::abs(f.y - (HEIGHT - 1 - nose_row)), f.size * 3 / 2);
    }
}

// The same for a head rolled 20 degrees either way: its bands, turned with it,
// are kept inside the frame as the feature lays them.
TEST_F(FaceDetector, a_rolled_head_leaning_in_keeps_its_turned_bands_inside)
{
    for (double roll : {20.0, -20.0}) {
        fdlib_reset();
        for (int step = 0; step <= 24; step++) {
            const double scale = 0.9 + 0.05 * step, nose_row = 110 + 2.5 * step;
            SCOPED_TRACE("roll " + std::to_string(roll) + ", scale " + std::to_string(scale));
            cv::Mat frame(HEIGHT, WIDTH, CV_8UC3, cv::Scalar(150, 150, 150));
            paste_head({scale, 160, nose_row, 0}, &frame, roll);
            ASSERT_EQ(count_faces(bottom_up_grey(frame)), 1);
            face_reading f = read_face(0);
            int reported = 0;
            fdlib_getroll(0, &reported);
            EXPECT_GE(std::abs(reported), BANDS_TURNED_FROM);
            EXPECT_GT(band_height(f.size), 0);
            EXPECT_TRUE(bands_inside(WIDTH, HEIGHT, f.x, f.y, f.size, band_turn_for(reported)));
            EXPECT_LE(std::abs(f.x - 160), f.size * 3 / 2);
        }
    }
}

TEST_F(FaceDetector, count_is_zero_before_the_first_detection)
{
    // A fresh process: the other tests of this one have detected already.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(fdlib_counts().detections == 0 && fdlib_getndetections() == 0 ? 0 : 1),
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

TEST_F(FaceDetector, results_stay_unchanged_until_the_next_detection)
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

TEST_F(FaceDetector, keeps_the_256_largest_faces_largest_first)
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

TEST_F(FaceDetector, index_out_of_range_leaves_the_outputs_alone)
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

TEST_F(FaceDetector, unloadable_cascade_names_its_file_once_and_finds_nothing)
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

TEST_F(FaceDetector, empty_or_negative_frame_gives_no_face)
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
