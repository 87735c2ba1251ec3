// Frame conversion per 320 x 240 frame on one thread, beside a memcpy of the
// same 230,400 source bytes into rgb_frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>

#include "state/app_state.h"
#include "bench_support.h"
#include "capture/frame_conversion.h"
#include "capture/driver/capture_driver.h"
#include "capture/driver/dib_packing.h"

namespace {

// Filled in main before the benchmarks run. dib_pixels points into whichever block is being
// measured, so neither vector may be resized or freed during a run.
std::vector<uint8_t> portrait_block, black_block;
std::vector<uint8_t> grey(320 * 240);
// Indexed by conversion_path value, so the order here has to follow the enum from
// CONVERSION_SCALAR to CONVERSION_AVX2.
const char* const path_names[] = {"scalar", "ssse3", "avx2"};

void point_at(const std::vector<uint8_t>& block)
{
    // The pixels start after the block's 40-byte header; only the address is taken, no bytes are
    // moved.
    dib_pixels = block.data() + 40;
    cmos_width = 320;
    cmos_height = 240;
}

void set_frame_counters(benchmark::State& state)
{
    // The cast comes first so that the product is computed in 64 bits: each iteration counts 320 *
    // 240 * 3 = 230,400 bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * 320 * 240 * 3);
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void bm_memcpy(benchmark::State& state)
{
    point_at(portrait_block);
    for (auto _ : state) {
        std::memcpy(rgb_frame, dib_pixels, 320 * 240 * 3);
        // These two calls make the compiler treat the written bytes as used; without them it could
        // drop the repeated copy.
        benchmark::DoNotOptimize(rgb_frame);
        benchmark::ClobberMemory();
    }
    set_frame_counters(state);
}

// Runs one conversion loop; skipped when this processor lacks it.
bool enter_path(benchmark::State& state)
{
    conversion_path path = conversion_path(state.range(0));
    // The choice outlives this benchmark, so each conversion benchmark selects its own path before
    // its loop. On false the caller must return without entering the loop.
    if (!use_conversion_path(path)) {
        state.SkipWithError("not supported by this processor");
        return false;
    }
    state.SetLabel(path_names[path]);
    return true;
}

// The block comes by pointer because registration happens before main, while the vectors are still
// empty; it is read only when the benchmark runs.
void bm_full(benchmark::State& state, const std::vector<uint8_t>* block)
{
    if (!enter_path(state))
        return;
    point_at(*block);
    for (auto _ : state) {
        convert_frame_full(grey.data());
        benchmark::DoNotOptimize(grey.data());
        benchmark::ClobberMemory();
    }
    set_frame_counters(state);
}

void bm_copy_only(benchmark::State& state)
{
    if (!enter_path(state))
        return;
    point_at(portrait_block);
    for (auto _ : state) {
        convert_frame_copy_only();
        benchmark::DoNotOptimize(rgb_frame);
        benchmark::ClobberMemory();
    }
    set_frame_counters(state);
}

}  // namespace

BENCHMARK(bm_memcpy);
BENCHMARK_CAPTURE(bm_full, portrait, &portrait_block)->DenseRange(CONVERSION_SCALAR, CONVERSION_AVX2);
// Black sums to a multiple of 100 everywhere: every pixel takes the double formula again.
BENCHMARK_CAPTURE(bm_full, black, &black_block)->DenseRange(CONVERSION_SCALAR, CONVERSION_AVX2);
BENCHMARK(bm_copy_only)->DenseRange(CONVERSION_SCALAR, CONVERSION_AVX2);

int main(int argc, char** argv)
{
    cv::setNumThreads(1);
    cv::Mat portrait = load_portrait();
    portrait_block = make_dib_block(portrait);
    black_block = make_dib_block(cv::Mat::zeros(240, 320, CV_8UC3));
    // Read before any benchmark runs, since enter_path changes the current path and the
    // "(default)" mark would otherwise follow the last one selected.
    const conversion_path default_path = current_conversion_path();

    benchmark::Initialize(&argc, argv);
    timing_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nper 320x240 frame, time over memcpy of the same bytes:\n");
    for (int path = CONVERSION_SCALAR; path <= CONVERSION_AVX2; path++) {
        // DenseRange appends the argument to the benchmark's name, so path 1 is looked up as
        // "bm_full/portrait/1".
        const std::string arg = "/" + std::to_string(path);
        double full = reporter.ratio("bm_full/portrait" + arg, "bm_memcpy");
        // A path without a positive ratio gets no row.
        if (full > 0)
            std::printf("  full form %-6s %5.2f x   copy-only %5.2f x   full on black %5.2f x%s\n",
                        path_names[path], full, reporter.ratio("bm_copy_only" + arg, "bm_memcpy"),
                        reporter.ratio("bm_full/black" + arg, "bm_memcpy"),
                        path == default_path ? "   (default)" : "");
    }
    return 0;
}
