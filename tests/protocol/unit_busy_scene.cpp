// The busy-room sequence: fixed by its seed, cut into shots of 2-5 s of every
// kind, and labelled with what it draws: dlib's HOG detector finds the upright
// frontal faces where the labels put them, and no face where they say none.
#include "protocol/busy_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "protocol/dlib_faces.h"

namespace {

cv::Mat portrait()
{
    cv::Mat bgr = cv::imread(SMILE_FIXTURE_DIR "/astronaut.png", cv::IMREAD_COLOR);
    EXPECT_FALSE(bgr.empty());
    return bgr;
}

// One long scene for the tests that only read it.
const std::vector<busy_frame>& whole_scene()
{
    static const std::vector<busy_frame> scene = make_busy_scene(portrait(), 20261221, BUSY_SCENE_FRAMES);
    return scene;
}

bool same_frames(const std::vector<busy_frame>& a, const std::vector<busy_frame>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        const busy_label &la = a[i].label, &lb = b[i].label;
        if (cv::norm(a[i].bgr, b[i].bgr, cv::NORM_INF) != 0 || la.shot != lb.shot || la.kind != lb.kind ||
            la.entered != lb.entered || la.turned_away != lb.turned_away || la.faces.size() != lb.faces.size())
            return false;
        for (size_t f = 0; f < la.faces.size(); f++)
            if (la.faces[f].box != lb.faces[f].box || la.faces[f].entrance != lb.faces[f].entrance)
                return false;
    }
    return true;
}

}  // namespace

TEST(BusyScene, same_seed_same_frames_and_labels_other_seed_others)
{
    cv::Mat still = portrait();
    std::vector<busy_frame> a = make_busy_scene(still, 5, 200), b = make_busy_scene(still, 5, 200),
                            c = make_busy_scene(still, 6, 200);
    ASSERT_EQ(a.size(), 200u);
    EXPECT_TRUE(same_frames(a, b));
    EXPECT_FALSE(same_frames(a, c));
    std::vector<cv::Mat> room = make_empty_room(still, 5, 3), again = make_empty_room(still, 5, 3);
    ASSERT_EQ(room.size(), 3u);
    EXPECT_EQ(cv::norm(room[0], again[0], cv::NORM_INF), 0);
    // The room stands still; only the sensor noise changes.
    double change = cv::norm(room[0], room[1], cv::NORM_L1) / double(room[0].total() * 3);
    EXPECT_GT(change, 0.5);
    EXPECT_LT(change, 8.0);
}

TEST(BusyScene, shots_of_two_to_five_seconds_of_every_kind_with_entrances_of_every_kind)
{
    const std::vector<busy_frame>& scene = whole_scene();
    ASSERT_EQ(scene.size(), size_t(BUSY_SCENE_FRAMES));
    int shots[BUSY_SHOT_KINDS] = {0}, entrances[BUSY_ENTRANCES] = {0};
    size_t start = 0;
    for (size_t i = 0; i <= scene.size(); i++) {
        if (i < scene.size()) {
            ASSERT_EQ(scene[i].bgr.size(), cv::Size(BUSY_WIDTH, BUSY_HEIGHT));
            ASSERT_EQ(scene[i].bgr.type(), CV_8UC3);
            for (const busy_face& face : scene[i].label.faces)
                entrances[face.entrance] += face.entered;
        }
        if (i == scene.size() || scene[i].label.shot != scene[start].label.shot) {
            size_t length = i - start;
            shots[scene[start].label.kind]++;
            // The last shot is cut short by the scene's end.
            if (i < scene.size()) {
                EXPECT_GE(length, size_t(2 * BUSY_FPS)) << "shot at frame " << start;
                EXPECT_LE(length, size_t(5 * BUSY_FPS)) << "shot at frame " << start;
            }
            start = i;
        }
    }
    for (int k = 0; k < BUSY_SHOT_KINDS; k++)
        EXPECT_GE(shots[k], 3) << BUSY_SHOT_NAMES[k];
    for (int e = 0; e < BUSY_ENTRANCES; e++)
        EXPECT_GE(entrances[e], 3) << BUSY_ENTRANCE_NAMES[e];
}

// dlib's detector (the frame doubled, for the 40-70 px faces of the groups) on
// every 8th frame: the upright faces labelled are found at their place, and where
// the labels have no frontal face dlib finds none, people turned away or not.
TEST(BusyScene, labels_agree_with_dlib_on_what_is_drawn)
{
    const std::vector<busy_frame>& scene = whole_scene();
    int labelled = 0, found = 0, empty_frames = 0, empty_with_face = 0, away_frames = 0, away_with_face = 0;
    cv::Mat grey;
    std::vector<cv::Rect> faces;
    for (size_t i = 0; i < scene.size(); i += 8) {
        const busy_label& label = scene[i].label;
        cv::cvtColor(scene[i].bgr, grey, cv::COLOR_BGR2GRAY);
        dlib_find_faces(grey, 1, &faces);
        if (label.faces.empty()) {
            // A face half in view may or may not be found: those frames say nothing.
            if (label.partly_in_view == 0) {
                bool nobody = label.turned_away == 0;
                (nobody ? empty_frames : away_frames)++;
                (nobody ? empty_with_face : away_with_face) += !faces.empty();
            }
            continue;
        }
        for (const busy_face& face : label.faces) {
            if (std::fabs(face.roll_degrees) > 8)
                continue;  // dlib's frontal detector does not take rolled faces
            labelled++;
            cv::Point2d centre(face.box.x + face.box.width / 2, face.box.y + face.box.height / 2);
            for (const cv::Rect& r : faces) {
                cv::Point2d c(r.x + r.width / 2.0, r.y + r.height / 2.0);
                if (std::hypot(c.x - centre.x, c.y - centre.y) < face.box.width / 2 &&
                    r.width > face.box.width * 0.6 && r.width < face.box.width * 1.6) {
                    found++;
                    break;
                }
            }
        }
    }
    std::printf("upright faces found at their place %d/%d; a face found in %d/%d empty frames, in %d/%d with "
                "people turned away\n",
                found, labelled, empty_with_face, empty_frames, away_with_face, away_frames);
    ASSERT_GT(labelled, 60);
    ASSERT_GT(empty_frames, 10);
    ASSERT_GT(away_frames, 10);
    EXPECT_GE(found, labelled * 9 / 10);
    EXPECT_LE(empty_with_face, empty_frames / 20);
    EXPECT_LE(away_with_face, away_frames / 10);
}
