// What the benchmark programs share: the portrait frame and a reporter that keeps
// each benchmark's time per iteration, for ratios printed at the end.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

// The 320 x 240 portrait as 8-bit BGR; exits when it cannot be read.
inline cv::Mat load_portrait()
{
    cv::Mat bgr = cv::imread(SMILE_FIXTURE_DIR "/astronaut.png", cv::IMREAD_COLOR);
    if (bgr.empty() || bgr.cols != 320 || bgr.rows != 240) {
        std::fprintf(stderr, "cannot read the 320x240 portrait in %s\n", SMILE_FIXTURE_DIR);
        std::exit(1);
    }
    return bgr;
}

// The output Google Benchmark would give by itself (its --benchmark_format and
// --benchmark_color, colour only on a terminal by default), and the real time per
// iteration (ns) of each run, by name; for repeated benchmarks also the median over
// the repetitions, by function name. Made after benchmark::Initialize.
struct timing_reporter : benchmark::BenchmarkReporter {
    benchmark::BenchmarkReporter* shown = benchmark::CreateDefaultDisplayReporter();
    std::map<std::string, double> ns_per_iteration;
    std::map<std::string, double> median_ns_per_iteration;
    bool ReportContext(const Context& context) override { return shown->ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.iterations <= 0)
                continue;
            double ns = run.real_accumulated_time * 1e9 / double(run.iterations);
            if (run.run_type == Run::RT_Iteration)
                ns_per_iteration[run.benchmark_name()] = ns;
            else if (run.aggregate_name == "median")
                median_ns_per_iteration[run.run_name.function_name] = ns;
        }
        shown->ReportRuns(runs);
    }
    void Finalize() override { shown->Finalize(); }
    // Time of `name` over time of `base`, or 0 when either did not run.
    double ratio(const std::string& name, const std::string& base) const
    {
        auto n = ns_per_iteration.find(name), b = ns_per_iteration.find(base);
        if (n == ns_per_iteration.end() || b == ns_per_iteration.end() || b->second <= 0)
            return 0;
        return n->second / b->second;
    }
    // The same over the medians of repeated benchmarks.
    double median_ratio(const std::string& name, const std::string& base) const
    {
        auto n = median_ns_per_iteration.find(name), b = median_ns_per_iteration.find(base);
        if (n == median_ns_per_iteration.end() || b == median_ns_per_iteration.end() || b->second <= 0)
            return 0;
        return n->second / b->second;
    }
};
