// The whole frame step without the display, per 320 x 240 frame on one thread,
// fed from memory through the capture stand-in; beside it the classic OpenCV
// smile detection (frontal-face cascade, then the smile cascade in the lower
// half of the face) on the same frames. Needs a display for its hidden GLUT
// window: the frame step deletes and binds textures and posts redraws.
#include <benchmark/benchmark.h>

#include <GL/freeglut.h>

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "analysis/face_detector.h"
#include "analysis/frame_step.h"
#include "app/app_state.h"
#include "gl_support.h"
#include "bench_support.h"
#include "platform/capture_driver.h"

namespace {

cv::Mat portrait;

// Hands out the portrait again and again, as fast as it is asked.
struct memory_source : frame_source {
    bool read_frame(cv::Mat* bgr) override
    {
        portrait.copyTo(*bgr);
        return true;
    }
    double frames_per_second() const override { return 0; }
    bool at_end() const override { return false; }
};

void connect_memory_source()
{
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
    for (auto _ : state) {
        int32_t feature_before = mouth_feature;
        mouth_feature = -1;
        process_frame();
        complete += mouth_feature != -1;
        if (mouth_feature == -1)
            mouth_feature = feature_before;
    }
    state.counters["faces"] = fdlib_getndetections();
    state.counters["complete_share"] = double(complete) / double(state.iterations());
}

// 10,000 steps; the resident size after the first 100 and after the last.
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

// The classic pipeline, written from OpenCV's documented cascade API.
cv::CascadeClassifier peer_face, peer_smile;

void bm_peer(benchmark::State& state)
{
    if (peer_face.empty() || peer_smile.empty()) {
        state.SkipWithError("cannot load haarcascade_frontalface_default.xml or haarcascade_smile.xml");
        return;
    }
    cv::Mat frame, grey;
    std::vector<cv::Rect> faces, smiles;
    unsigned long smiling = 0;
    for (auto _ : state) {
        portrait.copyTo(frame);
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
        cv::equalizeHist(grey, grey);
        peer_face.detectMultiScale(grey, faces, 1.1, 3, 0, cv::Size(30, 30));
        for (const cv::Rect& face : faces) {
            cv::Rect lower_half(face.x, face.y + face.height / 2, face.width, face.height - face.height / 2);
            peer_smile.detectMultiScale(grey(lower_half), smiles, 1.1, 20, 0, cv::Size(face.width / 4, face.height / 8));
            smiling += !smiles.empty();
        }
        benchmark::DoNotOptimize(smiling);
    }
    state.counters["faces"] = double(faces.size());
    state.counters["smiling_share"] = double(smiling) / double(state.iterations());
}

}  // namespace

BENCHMARK(bm_frame_step)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_peer)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_frame_step_memory)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    cv::setNumThreads(1);
    portrait = load_portrait();
    peer_face.load(SMILE_CASCADE_DIR "/haarcascade_frontalface_default.xml");
    peer_smile.load(SMILE_CASCADE_DIR "/haarcascade_smile.xml");

    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(64, 64);
    glutCreateWindow("bench_frame_step");
    glutHideWindow();
    GLuint names[5];
    make_message_textures(names);

    benchmark::Initialize(&argc, argv);
    timing_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    double ratio = reporter.ratio("bm_peer", "bm_frame_step");
    if (ratio > 0)
        std::printf("peer / ours per frame: %.2f (%.0f us / %.0f us)\n", ratio,
                    reporter.ns_per_iteration["bm_peer"] / 1e3, reporter.ns_per_iteration["bm_frame_step"] / 1e3);
    return 0;
}
