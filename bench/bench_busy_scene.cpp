// The frame step on a busy room (cuts every 2-5 s, one to three people, stretches
// where the picture changes with no face to find, faces entering rolled or from
// the side; made from the portrait at start), fed from memory through the
// capture stand-in, beside the dlib HOG + landmarks peer and the OpenCV face +
// smile peer on the same frames, the three taking turns on every frame, one
// thread each. Prints each method's mean, median, 95th percentile and worst
// frame, overall and by kind of shot; for ours also how often its face count
// agrees with the label and how many frames a face that enters waits before it
// is reported. Needs a display for its hidden GLUT window.
#include <benchmark/benchmark.h>

#include <GL/freeglut.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "app/frame_step.h"
#include "bench_support.h"
#include "capture/driver/capture_driver.h"
#include "face/detector_controls.h"
#include "face/face_detector.h"
#include "protocol/busy_scene.h"
#include "protocol/dlib_faces.h"
#include "protocol/opencv_peer.h"
#include "protocol/stand_in_textures.h"
#include "state/app_state.h"

namespace {

// make-busy-clip writes the same sequence from the same seed.
const uint64_t BUSY_SEED = 20261221;

enum method { OURS, DLIB_PEER, OPENCV_PEER, METHODS };
const char* const METHOD_NAMES[METHODS] = {"ours", "dlib peer", "opencv peer"};

// The time of one frame at 30 frames a second: no frame of ours should take longer.
const double FRAME_BUDGET_MS = 33.0;

std::vector<busy_frame> scene;
double scene_seconds = 0;

// Per frame: each method's time and the faces ours and dlib's peer reported.
std::vector<double> frame_ms[METHODS];
std::vector<int> ours_faces, dlib_faces;

// Hands out the scene's frames in order from `first` on, one per grab.
struct memory_source : frame_source {
    size_t next;
    explicit memory_source(size_t first) : next(first) {}
    bool read_frame(cv::Mat* bgr) override
    {
        scene[next++ % scene.size()].bgr.copyTo(*bgr);
        return true;
    }
    double frames_per_second() const override { return 0; }
    bool at_end() const override { return false; }
};

void connect_memory_source(size_t first)
{
    fdlib_reset();
    if (capture_window == nullptr)
        capture_window = capture_create_window("Capture", 0, 0, 1, 1);
    capture_use_source(capture_window, std::unique_ptr<frame_source>(new memory_source(first)));
    capture_set_pacing(capture_window, false);
}

// One frame step that reached the detector (a grab still waiting on the reader's
// thread is stepped again, its wait counted); the faces it reported.
int step_ours()
{
    unsigned long before = fdlib_counts().detections;
    for (int tries = 0; tries < 1000 && fdlib_counts().detections == before; tries++)
        process_frame();
    return fdlib_getndetections();
}

opencv_peer cv_peer;
bool cv_peer_loaded = false, dlib_model_loaded = false;

int step_dlib(const cv::Mat& bgr)
{
    static cv::Mat grey;
    static std::vector<cv::Rect> faces;
    static std::vector<cv::Point2d> points;
    const int found = dlib_peer_step(bgr, &grey, &faces, &points);
    benchmark::DoNotOptimize(points.data());
    return found;
}

double since_ms(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The cascades and the landmark model are read at the first detection that finds
// a face (about half a second): one face frame through each method, then the
// detector forgets it and the pass starts at the first frame.
void warm_up()
{
    size_t face_frame = 0;
    while (face_frame + 1 < scene.size() && scene[face_frame].label.faces.empty())
        face_frame++;
    connect_memory_source(face_frame);
    step_ours();
    if (dlib_model_loaded)
        step_dlib(scene[face_frame].bgr);
    if (cv_peer_loaded)
        opencv_peer_verdict(&cv_peer, scene[face_frame].bgr);
    connect_memory_source(0);
}

struct summary {
    double mean, median, p95, worst;
    size_t count;
};

summary summarise(std::vector<double> ms)
{
    summary s = {0, 0, 0, 0, ms.size()};
    if (ms.empty())
        return s;
    std::sort(ms.begin(), ms.end());
    for (double m : ms)
        s.mean += m;
    s.mean /= double(ms.size());
    s.median = ms[ms.size() / 2];
    s.p95 = ms[std::min(ms.size() - 1, size_t(std::ceil(0.95 * double(ms.size()))) - 1)];
    s.worst = ms.back();
    return s;
}

// The frames of one kind of shot (BUSY_SHOT_KINDS: all of them), for one method.
std::vector<double> times_of(int m, int kind)
{
    std::vector<double> ms;
    for (size_t i = 0; i < frame_ms[m].size(); i++)
        if (kind == BUSY_SHOT_KINDS || scene[i].label.kind == kind)
            ms.push_back(frame_ms[m][i]);
    return ms;
}

// One pass over the whole scene; every frame goes to the three methods in turn,
// the first of them changing from frame to frame.
void bm_busy_scene(benchmark::State& state)
{
    for (auto _ : state) {
        warm_up();
        for (std::vector<double>& ms : frame_ms)
            ms.assign(scene.size(), 0.0);
        ours_faces.assign(scene.size(), 0);
        dlib_faces.assign(scene.size(), 0);
        for (size_t i = 0; i < scene.size(); i++) {
            for (int turn = 0; turn < METHODS; turn++) {
                int m = int((i + size_t(turn)) % METHODS);
                auto start = std::chrono::steady_clock::now();
                if (m == OURS)
                    ours_faces[i] = step_ours();
                else if (m == DLIB_PEER && dlib_model_loaded)
                    dlib_faces[i] = step_dlib(scene[i].bgr);
                else if (m == OPENCV_PEER && cv_peer_loaded)
                    benchmark::DoNotOptimize(opencv_peer_verdict(&cv_peer, scene[i].bgr));
                frame_ms[m][i] = since_ms(start);
            }
        }
    }
    for (int m = 0; m < METHODS; m++) {
        summary all = summarise(times_of(m, BUSY_SHOT_KINDS));
        const char* const short_names[METHODS] = {"ours", "dlib", "opencv"};
        state.counters[std::string(short_names[m]) + "_mean_ms"] = all.mean;
        state.counters[std::string(short_names[m]) + "_p95_ms"] = all.p95;
    }
}

void print_times()
{
    std::printf("\nms per frame          %-20s mean  median     p95   worst\n", "frames");
    for (int m = 0; m < METHODS; m++) {
        if ((m == DLIB_PEER && !dlib_model_loaded) || (m == OPENCV_PEER && !cv_peer_loaded))
            continue;
        for (int kind = BUSY_SHOT_KINDS; kind >= 0; kind--) {
            summary s = summarise(times_of(m, kind));
            if (s.count == 0)
                continue;
            std::printf("%-12s %-20s %5zu %7.2f %7.2f %7.2f %7.2f\n", kind == BUSY_SHOT_KINDS ? METHOD_NAMES[m] : "",
                        kind == BUSY_SHOT_KINDS ? "all" : BUSY_SHOT_NAMES[kind], s.count, s.mean, s.median, s.p95,
                        s.worst);
        }
    }
}

// How often a method's face count is the label's, by kind of shot.
void print_agreement(const char* name, const std::vector<int>& faces)
{
    std::printf("%-12s", name);
    for (int kind = BUSY_SHOT_KINDS; kind >= 0; kind--) {
        size_t frames = 0, agree = 0;
        for (size_t i = 0; i < scene.size(); i++)
            if (kind == BUSY_SHOT_KINDS || scene[i].label.kind == kind) {
                frames++;
                agree += size_t(faces[i]) == scene[i].label.faces.size();
            }
        if (frames > 0)
            std::printf(" %s %.1f%%", kind == BUSY_SHOT_KINDS ? "all" : BUSY_SHOT_NAMES[kind],
                        100.0 * double(agree) / double(frames));
    }
    std::printf("\n");
}

// A face that enters at frame f has waited until the first frame of its shot,
// from f on, where ours reports at least as many faces as the label holds; it
// is missed when the shot ends first or another face enters before.
void print_waits()
{
    std::vector<int> waits[BUSY_ENTRANCES];
    int missed[BUSY_ENTRANCES] = {0};
    for (size_t f = 0; f < scene.size(); f++) {
        const busy_label& label = scene[f].label;
        for (const busy_face& face : label.faces) {
            if (!face.entered)
                continue;
            int wait = -1;
            for (size_t g = f; g < scene.size() && scene[g].label.shot == label.shot; g++) {
                if (g > f && scene[g].label.entered > 0)
                    break;
                if (!scene[g].label.faces.empty() && size_t(ours_faces[g]) >= scene[g].label.faces.size()) {
                    wait = int(g - f);
                    break;
                }
            }
            if (wait < 0)
                missed[face.entrance]++;
            else
                waits[face.entrance].push_back(wait);
        }
    }
    std::printf("\nfaces entering, frames ours waits before it reports them (0: in the frame it enters):\n");
    for (int e = 0; e < BUSY_ENTRANCES; e++) {
        double mean = 0;
        int worst = 0;
        for (int w : waits[e]) {
            mean += w;
            worst = std::max(worst, w);
        }
        if (!waits[e].empty())
            mean /= double(waits[e].size());
        std::printf("  %-22s %2zu found: mean %5.1f, worst %3d frames; %d not found before the shot ended or the "
                    "next entrance\n",
                    BUSY_ENTRANCE_NAMES[e], waits[e].size(), mean, worst, missed[e]);
    }
}

void print_targets()
{
    if (frame_ms[OURS].empty())
        return;
    summary ours = summarise(frame_ms[OURS]), dlib = summarise(frame_ms[DLIB_PEER]);
    size_t over = 0;
    for (double ms : frame_ms[OURS])
        over += ms > FRAME_BUDGET_MS;
    std::printf("\ntargets for ours on the busy room, against the dlib peer on the same frames (a report, not a "
                "test):\n");
    if (dlib_model_loaded) {
        std::printf("  mean at most a third of the dlib peer's:   ours %.2f ms, a third of the peer's %.2f ms\n",
                    ours.mean, dlib.mean / 3);
        std::printf("  p95 at most the dlib peer's p95:           ours %.2f ms, the peer %.2f ms\n", ours.p95,
                    dlib.p95);
    }
    std::printf("  no frame over %.0f ms (one frame at 30 fps): worst %.2f ms, %zu frames over\n", FRAME_BUDGET_MS,
                ours.worst, over);
}

void print_scene()
{
    int frames_by_count[4] = {0}, shots[BUSY_SHOT_KINDS] = {0}, entrances[BUSY_ENTRANCES] = {0};
    for (size_t i = 0; i < scene.size(); i++) {
        const busy_label& label = scene[i].label;
        frames_by_count[std::min<size_t>(3, label.faces.size())]++;
        if (i == 0 || scene[i - 1].label.shot != label.shot)
            shots[label.kind]++;
        for (const busy_face& face : label.faces)
            entrances[face.entrance] += face.entered;
    }
    std::printf("busy scene: %zu frames (%.1f s at %d fps), made in %.2f s; shots:", scene.size(),
                double(scene.size()) / BUSY_FPS, int(BUSY_FPS), scene_seconds);
    for (int k = 0; k < BUSY_SHOT_KINDS; k++)
        std::printf(" %d %s,", shots[k], BUSY_SHOT_NAMES[k]);
    std::printf("\n  frames with 0/1/2/3 frontal faces: %d/%d/%d/%d; faces entering:", frames_by_count[0],
                frames_by_count[1], frames_by_count[2], frames_by_count[3]);
    for (int e = 0; e < BUSY_ENTRANCES; e++)
        std::printf(" %d %s", entrances[e], BUSY_ENTRANCE_NAMES[e]);
    std::printf("\nours: process_frame from memory through the capture stand-in; dlib peer: get_frontal_face_detector "
                "(no upsampling) and 68 landmarks on the largest; opencv peer: %s; one thread (cv::setNumThreads(1)), "
                "the three taking turns on every frame\n",
                OPENCV_PEER_CONFIGURATION);
    std::fflush(stdout);
}

}  // namespace

BENCHMARK(bm_busy_scene)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    // The benchmark's own flags first, so --help answers without a display.
    benchmark::Initialize(&argc, argv);

    cv::setNumThreads(1);
    auto start = std::chrono::steady_clock::now();
    scene = make_busy_scene(load_portrait(), BUSY_SEED, BUSY_SCENE_FRAMES);
    scene_seconds = since_ms(start) / 1000;
    cv_peer_loaded = opencv_peer_load(&cv_peer, SMILE_CASCADE_DIR, "bench_busy_scene");
    dlib_model_loaded = dlib_load_landmarks("bench_busy_scene");

    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(64, 64);
    glutCreateWindow("bench_busy_scene");
    glutHideWindow();
    GLuint names[MESSAGE_PICTURE_COUNT];
    make_message_textures(names);

    print_scene();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (frame_ms[OURS].empty())
        return 0;
    print_times();
    std::printf("\nframes whose face count is the label's:\n");
    print_agreement("ours", ours_faces);
    if (dlib_model_loaded)
        print_agreement("dlib peer", dlib_faces);
    print_waits();
    print_targets();
    return 0;
}
