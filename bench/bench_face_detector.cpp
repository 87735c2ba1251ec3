// Milliseconds per 320x240 frame of the face detector's parts on one thread, on
// the astronaut portrait handed over as the system does (grey, bottom row first):
// following a face that stands still (upright and rolled 30 degrees), the full
// search, the landmarks, and the finding cascades the detector was chosen against.
#include "face/face_detector.h"
#include "capture/frame_conversion.h"
#include "face/detector_controls.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

// The portrait rolled by `roll` degrees about its nose tip (clockwise on screen).
static std::vector<unsigned char> portrait_frame(int* width, int* height, double roll = 0)
{
    std::vector<unsigned char> grey;
    cv::Mat bgr = cv::imread(SMILE_FIXTURE_DIR "/astronaut.png", cv::IMREAD_COLOR);
    if (bgr.empty())
        return grey;
    if (roll != 0)
        cv::warpAffine(bgr, bgr, cv::getRotationMatrix2D(cv::Point2f(132, 106), -roll, 1.0), bgr.size(),
                       cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    *width = bgr.cols;
    *height = bgr.rows;
    grey.resize(size_t(bgr.cols) * bgr.rows);
    for (int r = 0; r < bgr.rows; r++)
        for (int c = 0; c < bgr.cols; c++) {
            cv::Vec3b p = bgr.at<cv::Vec3b>(bgr.rows - 1 - r, c);
            grey[size_t(r) * bgr.cols + c] = grey_level(p[2], p[1], p[0]);
        }
    return grey;
}

static void detect_with(benchmark::State& state, const std::string& cascade_path, detector_modes modes,
                        double roll = 0)
{
    cv::setNumThreads(1);
    int width = 0, height = 0;
    std::vector<unsigned char> grey = portrait_frame(&width, &height, roll);
    if (grey.empty()) {
        state.SkipWithError("cannot read the astronaut fixture");
        return;
    }
    fdlib_use_cascade(cascade_path.empty() ? nullptr : cascade_path.c_str());
    fdlib_use_modes(modes);
    fdlib_detectfaces(grey.data(), width, height, 1);  // loads the cascades and the model
    for (auto _ : state) {
        fdlib_detectfaces(grey.data(), width, height, 1);
        benchmark::DoNotOptimize(fdlib_getndetections());
    }
    state.counters["faces"] = fdlib_getndetections();
    fdlib_use_cascade(nullptr);
    fdlib_use_modes(detector_modes());
}

// The usual frame: the face followed by its landmarks, the cascade looking
// around its last box every tenth frame and the whole frame for new faces every
// thirtieth.
static void BM_detect_following_still_face(benchmark::State& state)
{
    detect_with(state, "", detector_modes());
}

// The same for a head rolled 30 degrees (the cascade's look turned by its roll).
static void BM_detect_following_rolled_face(benchmark::State& state)
{
    detect_with(state, "", detector_modes(), 30);
}

// Every frame searched afresh and placed from landmarks: the cost of a frame
// where the face is first found.
static void BM_detect_full_search_and_landmarks(benchmark::State& state)
{
    detector_modes modes;
    modes.following = false;
    detect_with(state, "", modes);
}

// The same for a head rolled 30 degrees: the upright search sees nothing, and the
// copies of the frame turned either way are searched too.
static void BM_detect_full_search_rolled_face(benchmark::State& state)
{
    detector_modes modes;
    modes.following = false;
    detect_with(state, "", modes, 30);
}

// Every frame searched afresh and boxed by the finding cascade alone.
static detector_modes cascades_only()
{
    detector_modes modes;
    modes.following = modes.landmarks = modes.placing = false;
    return modes;
}

// The full search alone, placed by the cascades.
static void BM_detect_full_search(benchmark::State& state)
{
    detect_with(state, "", cascades_only());
}

#define CASCADE_BENCH(name, dir, file) \
    static void name(benchmark::State& state) \
    { \
        detect_with(state, std::string(dir) + "/" file, cascades_only()); \
    } \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)

BENCHMARK(BM_detect_following_still_face)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_detect_following_rolled_face)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_detect_full_search_and_landmarks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_detect_full_search_rolled_face)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_detect_full_search)->Unit(benchmark::kMillisecond);
CASCADE_BENCH(BM_detect_haar_default, fdlib_haar_cascade_dir, "haarcascade_frontalface_default.xml");
CASCADE_BENCH(BM_detect_haar_alt, fdlib_haar_cascade_dir, "haarcascade_frontalface_alt.xml");
CASCADE_BENCH(BM_detect_haar_alt2, fdlib_haar_cascade_dir, "haarcascade_frontalface_alt2.xml");
CASCADE_BENCH(BM_detect_lbp, fdlib_lbp_cascade_dir, "lbpcascade_frontalface.xml");
CASCADE_BENCH(BM_detect_lbp_improved, fdlib_lbp_cascade_dir, "lbpcascade_frontalface_improved.xml");

BENCHMARK_MAIN();
