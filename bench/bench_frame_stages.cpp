// One followed frame and one fresh search, stage by stage, per 320 x 240 frame
// on one thread: the portrait upright and rolled 30 degrees about its nose tip.
// A followed frame: conversion, flip, the cascade's look around the last box,
// the landmarks (from the last frame's end on most frames; from the cascade's
// box, with a short look and settling, after its look), placement and the feature. A
// fresh search: the whole frame shrunk, the finding cascade over it, the second
// cascade's confirmation, a turned copy and its search, the profile cascade.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "analysis/mouth_feature.h"
#include "bench_support.h"
#include "capture/driver/capture_driver.h"
#include "capture/frame_conversion.h"
#include "face/face_cascades.h"
#include "face/face_detector.h"
#include "face/face_landmarks.h"
#include "face/face_tracker.h"
#include "state/app_state.h"

namespace {

// The detector's own search settings, repeated here to time its parts alone.
const double SEARCH_SMALLEST = 24.0, TURNED_ROLL = 25.0 * CV_PI / 180.0;
const int MIN_NEIGHBORS = 3;

struct portrait_view {
    cv::Mat upright;                          // grey, rows from the top
    std::vector<uint8_t> bottom_up;           // as the system hands it over
    std::vector<uint8_t> dib;                 // a 40-byte header and BGR rows bottom-up
    face_box found;                           // the finding cascade's box, as the tracker keeps it
    landmark_square fitted;                   // the square the next frame's landmarks start from
    cv::Rect2d placed;                        // the landmarks' box
    double roll = 0;
};

portrait_view views[2];  // upright, rolled 30 degrees
face_tracker tracker;

void make_view(const cv::Mat& portrait_bgr, double roll, portrait_view* v)
{
    cv::Mat bgr = portrait_bgr.clone();
    if (roll != 0)
        cv::warpAffine(portrait_bgr, bgr, cv::getRotationMatrix2D(cv::Point2f(132, 106), -roll, 1.0), bgr.size(),
                       cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    v->dib.assign(40 + size_t(bgr.total()) * 3, 0);
    for (int r = 0; r < bgr.rows; r++)
        std::memcpy(&v->dib[40 + size_t(r) * bgr.cols * 3], bgr.ptr(bgr.rows - 1 - r), size_t(bgr.cols) * 3);
    v->upright.create(bgr.rows, bgr.cols, CV_8UC1);
    for (int r = 0; r < bgr.rows; r++)
        for (int c = 0; c < bgr.cols; c++) {
            const cv::Vec3b p = bgr.at<cv::Vec3b>(r, c);
            v->upright.at<uint8_t>(r, c) = grey_level(p[2], p[1], p[0]);
        }
    v->bottom_up.resize(v->upright.total());
    for (int r = 0; r < bgr.rows; r++)
        std::memcpy(&v->bottom_up[size_t(r) * bgr.cols], v->upright.ptr(bgr.rows - 1 - r), size_t(bgr.cols));
    // Two detections: the first finds the face, the second follows it, so the
    // tracker holds the box (and roll) a followed frame starts from.
    tracker_reset(&tracker);
    tracker_detect(&tracker, v->bottom_up.data(), bgr.cols, bgr.rows, 1);
    tracker_detect(&tracker, v->bottom_up.data(), bgr.cols, bgr.rows, 1);
    if (!tracker.followed.empty()) {
        v->found = tracker.followed[0].found;
        v->fitted = tracker.followed[0].fitted;
        v->placed = tracker.followed[0].placed;
        v->roll = tracker.followed[0].placed_roll;
    }
}

bool enter(benchmark::State& state, const portrait_view** v)
{
    *v = &views[state.range(0)];
    state.SetLabel(state.range(0) == 0 ? "upright" : "rolled 30");
    if ((*v)->found.box.width <= 0) {
        state.SkipWithError("the portrait's face was not found");
        return false;
    }
    return true;
}

// Followed frame.

void bm_conversion(benchmark::State& state)
{
    const portrait_view* v;
    if (!enter(state, &v))
        return;
    std::vector<uint8_t> grey(320 * 240);
    dib_pixels = const_cast<uint8_t*>(v->dib.data()) + 40;
    cmos_width = 320;
    cmos_height = 240;
    for (auto _ : state) {
        convert_frame_full(grey.data());
        benchmark::DoNotOptimize(grey.data());
    }
}

void bm_flip(benchmark::State& state)
{
    const portrait_view* v;
    if (!enter(state, &v))
        return;
    cv::Mat upright;
    for (auto _ : state) {
        cv::flip(cv::Mat(240, 320, CV_8UC1, const_cast<uint8_t*>(v->bottom_up.data())), upright, 0);
        benchmark::DoNotOptimize(upright.data);
    }
}

void bm_cascade_look(benchmark::State& state)
{
    const portrait_view* v;
    if (!enter(state, &v))
        return;
    face_box found;
    for (auto _ : state)
        benchmark::DoNotOptimize(cascades_follow(&tracker.cascades, v->upright, v->found, MIN_NEIGHBORS, &found));
}

void bm_landmarks_place(benchmark::State& state)
{
    const portrait_view* v;
    if (!enter(state, &v))
        return;
    cv::Rect2d placed;
    double roll;
    for (auto _ : state)
        benchmark::DoNotOptimize(landmarks_place(&tracker.landmarks, v->upright, v->found, &placed, &roll));
}

void bm_landmarks_follow(benchmark::State& state)
{
    const portrait_view* v;
    if (!enter(state, &v))
        return;
    cv::Rect2d placed;
    double roll;
    landmark_square fitted;
    for (auto _ : state)
        benchmark::DoNotOptimize(landmarks_follow(&tracker.landmarks, v->upright, v->fitted, &placed, &roll, &fitted));
}

void bm_placement(benchmark::State& state)
{
    const portrait_view* v;
    if (!enter(state, &v))
        return;
    detected_face face;
    for (auto _ : state)
        benchmark::DoNotOptimize(face_of_placed_box(v->placed, 320, 240, &face, v->roll));
}

void bm_feature(benchmark::State& state)
{
    const portrait_view* v;
    if (!enter(state, &v))
        return;
    detected_face face;
    face_of_placed_box(v->placed, 320, 240, &face, v->roll);
    int32_t feature = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(measure_laid_mouth_feature(v->bottom_up.data(), 320, 240, face.x, face.y, face.size,
                                                            face.roll, &feature));
}

void bm_followed_frame(benchmark::State& state)
{
    const portrait_view* v;
    if (!enter(state, &v))
        return;
    tracker_reset(&tracker);
    tracker_detect(&tracker, v->bottom_up.data(), 320, 240, 1);
    const unsigned long checks = tracker.cascade_checks, searches = tracker.whole_frame_searches;
    for (auto _ : state)
        tracker_detect(&tracker, v->bottom_up.data(), 320, 240, 1);
    state.counters["checks/frame"] = double(tracker.cascade_checks - checks) / double(state.iterations());
    state.counters["searches/frame"] = double(tracker.whole_frame_searches - searches) / double(state.iterations());
}

// Fresh search.

void bm_search_shrink(benchmark::State& state)
{
    const portrait_view* v;
    if (!enter(state, &v))
        return;
    cv::Mat whole;
    const double scale = SEARCH_SMALLEST / 40.0;
    for (auto _ : state) {
        cv::resize(v->upright, whole, cv::Size(), scale, scale, cv::INTER_AREA);
        benchmark::DoNotOptimize(whole.data);
    }
}

// One part of the whole-frame search as the detector runs it, faces 40 to 240
// frame pixels wide: the frame shrunk, then the part's looks.
void search_part(benchmark::State& state, unsigned parts, const std::vector<double>& rolls)
{
    const portrait_view* v;
    if (!enter(state, &v))
        return;
    std::vector<face_box> found;
    for (auto _ : state) {
        found.clear();
        cascades_full_search(&tracker.cascades, v->upright, 40, 240, MIN_NEIGHBORS, nullptr, parts, rolls, &found);
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["faces"] = double(found.size());
}

// The finding cascade on the frame as it is, with the second cascade's confirmation.
void bm_search_finding_cascade(benchmark::State& state)
{
    search_part(state, SEARCH_UPRIGHT, {});
}

void bm_search_turned_copy(benchmark::State& state)
{
    search_part(state, 0, {TURNED_ROLL});
}

// The profile cascade one way (heads turned away as it was trained).
void bm_search_profile_cascade(benchmark::State& state)
{
    search_part(state, SEARCH_PROFILE, {});
}

// The whole upright search as the detector runs it: shrink, finding cascade and
// confirmation of what it found.
void bm_search_upright(benchmark::State& state)
{
    const portrait_view* v;
    if (!enter(state, &v))
        return;
    const std::vector<double> no_roll;
    std::vector<face_box> found;
    for (auto _ : state) {
        found.clear();
        cascades_full_search(&tracker.cascades, v->upright, 40, 240, MIN_NEIGHBORS, nullptr, SEARCH_UPRIGHT | SEARCH_TURNED_AWAY,
                             no_roll, &found);
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["faces"] = double(found.size());
}

void bm_fresh_search(benchmark::State& state)
{
    const portrait_view* v;
    if (!enter(state, &v))
        return;
    detector_modes modes;
    modes.following = false;
    tracker_use_modes(&tracker, modes);
    for (auto _ : state)
        tracker_detect(&tracker, v->bottom_up.data(), 320, 240, 1);
    state.counters["faces"] = double(tracker.last_faces.size());
    tracker_use_modes(&tracker, detector_modes());
}

}  // namespace

#define STAGE(name) BENCHMARK(name)->Unit(benchmark::kMicrosecond)->Arg(0)->Arg(1)
STAGE(bm_conversion);
STAGE(bm_flip);
STAGE(bm_cascade_look);
STAGE(bm_landmarks_place);
STAGE(bm_landmarks_follow);
STAGE(bm_placement);
STAGE(bm_feature);
STAGE(bm_followed_frame);
STAGE(bm_search_shrink);
STAGE(bm_search_finding_cascade);
STAGE(bm_search_turned_copy);
STAGE(bm_search_profile_cascade);
STAGE(bm_search_upright);
STAGE(bm_fresh_search);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    cv::setNumThreads(1);
    const cv::Mat portrait = load_portrait();
    make_view(portrait, 0, &views[0]);
    make_view(portrait, 30, &views[1]);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
