// The whole frame step without the display, per 320 x 240 frame on one thread,
// over a moving sequence (the webcam protocol made from the portrait: movement,
// scale, small turns, exposure drift, noise, JPEG, some motion blur), fed from
// memory through the capture stand-in. Beside it, on the same frames in the same
// run, the classic OpenCV smile detection and a dlib face-and-landmarks pipeline.
// Each runs a whole number of passes per repetition, the repetitions interleaved
// at random, and the ratios come from the medians. Needs a display for its hidden
// GLUT window: the frame step deletes and binds textures and posts redraws.
#include <benchmark/benchmark.h>

#include <GL/freeglut.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "face/face_detector.h"
#include "app/frame_step.h"
#include "state/app_state.h"
#include "bench_support.h"
#include "protocol/stand_in_textures.h"
#include "capture/driver/capture_driver.h"
#include "face/detector_controls.h"
#include "protocol/dlib_faces.h"
#include "protocol/opencv_peer.h"
#include "protocol/webcam_frames.h"

namespace {

// 100 distinct frames played forward and back, so the face never jumps: one
// pass is 198 steps, and every benchmark's repetition is one pass.
enum { SEQUENCE_FRAMES = 100, PASS_STEPS = 2 * SEQUENCE_FRAMES - 2, REPETITIONS = 5 };
const uint64_t SEQUENCE_SEED = 20240611;

std::vector<cv::Mat> moving_frames;

const cv::Mat& frame_at(size_t step)
{
    size_t k = step % PASS_STEPS;
    return moving_frames[k < SEQUENCE_FRAMES ? k : PASS_STEPS - k];
}

void make_moving_frames(const cv::Mat& portrait)
{
    webcam_walk walk;
    webcam_walk_start(&walk, SEQUENCE_SEED);
    for (int i = 0; i < SEQUENCE_FRAMES; i++)
        moving_frames.push_back(webcam_frame(portrait, &walk, webcam_walk_step(&walk)));
}

// Hands out the moving sequence, one frame per grab, as fast as it is asked.
struct memory_source : frame_source {
    size_t next = 0;
    bool read_frame(cv::Mat* bgr) override
    {
        frame_at(next++).copyTo(*bgr);
        return true;
    }
    double frames_per_second() const override { return 0; }
    bool at_end() const override { return false; }
};

// A fresh source starts at the first frame with the followed faces forgotten, as
// a fresh start of the program would, so every repetition sees the same steps.
void connect_memory_source()
{
    fdlib_reset();
    if (capture_window == nullptr)
        capture_window = capture_create_window("Capture", 0, 0, 1, 1);
    capture_use_source(capture_window, std::unique_ptr<frame_source>(new memory_source));
    capture_set_pacing(capture_window, false);
}

// Resident set size in kB, from /proc/self/statm.
long resident_kb()
{
    long pages = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr)
        return -1;
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
        resident = -1;
    std::fclose(statm);
    return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void bm_frame_step(benchmark::State& state)
{
    connect_memory_source();
    unsigned long complete = 0;
    const detector_counts before = fdlib_counts();
    for (auto _ : state) {
        int32_t feature_before = mouth_feature;
        mouth_feature = -1;
        process_frame();
        complete += mouth_feature != -1;
        if (mouth_feature == -1)
            mouth_feature = feature_before;
    }
    state.counters["one_face_share"] = double(complete) / double(state.iterations());
    const detector_counts after = fdlib_counts();
    state.counters["checks/frame"] = double(after.cascade_checks - before.cascade_checks) / double(state.iterations());
    state.counters["searches/frame"] =
        double(after.whole_frame_searches - before.whole_frame_searches) / double(state.iterations());
}

// 10,000 steps over the moving sequence; the resident size after the first 100 and after the last.
void bm_frame_step_memory(benchmark::State& state)
{
    connect_memory_source();
    long after_100 = 0, after_all = 0;
    for (auto _ : state) {
        for (int step = 1; step <= 10000; step++) {
            process_frame();
            if (step == 100)
                after_100 = resident_kb();
        }
        after_all = resident_kb();
    }
    state.counters["rss_after_100_kB"] = double(after_100);
    state.counters["rss_after_10000_kB"] = double(after_all);
    state.counters["growth_kB"] = double(after_all - after_100);
    std::printf("resident size: %ld kB after 100 steps, %ld kB after 10000 (%+ld kB)%s\n", after_100, after_all,
                after_all - after_100, after_all - after_100 <= 1024 ? "" : "   ABOVE 1 MB");
}

opencv_peer cv_peer;
bool cv_peer_loaded = false;

void bm_opencv_peer(benchmark::State& state)
{
    if (!cv_peer_loaded) {
        state.SkipWithError("cannot load the OpenCV peer's cascades");
        return;
    }
    size_t step = 0;
    unsigned long one_face = 0, smiling = 0;
    for (auto _ : state) {
        peer_verdict said = opencv_peer_verdict(&cv_peer, frame_at(step++));
        one_face += said != PEER_NO_FACE;
        smiling += said == PEER_SMILE;
        benchmark::DoNotOptimize(smiling);
    }
    state.counters["face_share"] = double(one_face) / double(state.iterations());
    state.counters["smiling_share"] = double(smiling) / double(state.iterations());
}

bool dlib_model_loaded = false;

// dlib's pipeline: grey frame, HOG frontal faces (no upsampling), 68 landmarks on the largest.
void bm_dlib_peer(benchmark::State& state)
{
    if (!dlib_model_loaded) {
        state.SkipWithError("cannot read the dlib landmark model");
        return;
    }
    size_t step = 0;
    unsigned long one_face = 0;
    cv::Mat grey;
    std::vector<cv::Rect> faces;
    std::vector<cv::Point2d> points;
    for (auto _ : state) {
        one_face += dlib_peer_step(frame_at(step++), &grey, &faces, &points) == 1;
        benchmark::DoNotOptimize(points.data());
    }
    state.counters["one_face_share"] = double(one_face) / double(state.iterations());
}

void print_configuration()
{
    std::printf("frames: the webcam protocol from astronaut.png, %d frames played forward and back (%d steps a "
                "repetition, %d repetitions, interleaved at random), 320x240, one thread (cv::setNumThreads(1))\n",
                SEQUENCE_FRAMES, PASS_STEPS, REPETITIONS);
    std::printf("ours: process_frame, frames from memory through the capture stand-in\n");
    std::printf("opencv peer: %s\n", OPENCV_PEER_CONFIGURATION);
    std::printf("dlib peer: get_frontal_face_detector (no upsampling), then the 68-point shape predictor on the "
                "largest face\n");
    std::fflush(stdout);
}

void print_ratios(const timing_reporter& reporter)
{
    auto median_ms = [&reporter](const char* name) {
        auto found = reporter.median_ns_per_iteration.find(name);
        return found == reporter.median_ns_per_iteration.end() ? 0.0 : found->second / 1e6;
    };
    double ours = median_ms("bm_frame_step");
    if (ours <= 0)
        return;
    std::printf("medians per frame: ours %.2f ms", ours);
    const char* const peers[] = {"bm_opencv_peer", "bm_dlib_peer"};
    for (const char* peer : peers)
        if (median_ms(peer) > 0)
            std::printf(", %s %.2f ms (%.2fx ours)", peer + 3, median_ms(peer),
                        reporter.median_ratio(peer, "bm_frame_step"));
    std::printf("\n");
}

}  // namespace

BENCHMARK(bm_frame_step)->Unit(benchmark::kMillisecond)->Iterations(PASS_STEPS)->Repetitions(REPETITIONS);
BENCHMARK(bm_opencv_peer)->Unit(benchmark::kMillisecond)->Iterations(PASS_STEPS)->Repetitions(REPETITIONS);
BENCHMARK(bm_dlib_peer)->Unit(benchmark::kMillisecond)->Iterations(PASS_STEPS)->Repetitions(REPETITIONS);
BENCHMARK(bm_frame_step_memory)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    // The benchmark's own flags first, so --help answers without a display.
    // Repetitions taking turns at random keep a shared machine's load changes
    // from falling on one method; a flag given on the command line comes later and wins.
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    args.push_back(nullptr);
    int arg_count = int(args.size()) - 1;
    benchmark::Initialize(&arg_count, args.data());

    cv::setNumThreads(1);
    make_moving_frames(load_portrait());
    cv_peer_loaded = opencv_peer_load(&cv_peer, SMILE_CASCADE_DIR, "bench_frame_step");
    dlib_model_loaded = dlib_load_landmarks("bench_frame_step");

    glutInit(&arg_count, args.data());
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(64, 64);
    glutCreateWindow("bench_frame_step");
    glutHideWindow();
    GLuint names[MESSAGE_PICTURE_COUNT];
    make_message_textures(names);

    print_configuration();
    timing_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    print_ratios(reporter);
    return 0;
}
