/*
 * Keeps one run's progress in file-wide variables, so progress_start must come first and two runs
 * cannot overlap.
 */
#include "protocol/progress.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

static const double LOG_EVERY_SECONDS = 10.0;

static std::string program_name;
static double total = 0, done = 0;
static std::chrono::steady_clock::time_point started, last_line;
static bool on_terminal = false, line_open = false;

void progress_start(const char* program, double total_work)
{
    program_name = program;
    total = total_work;
    done = 0;
    // last_line starts at the same moment, so a log gets its first line after 10 seconds, unless
    // the work ends sooner.
    started = last_line = std::chrono::steady_clock::now();
    on_terminal = isatty(STDERR_FILENO) == 1;
    line_open = false;
}

static double seconds_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

void progress_advance(double work, const char* what)
{
    done += work;
    auto now = std::chrono::steady_clock::now();
    bool finished = done >= total;
    if (!on_terminal && !finished && seconds_between(last_line, now) < LOG_EVERY_SECONDS)
        return;
    last_line = now;
    double elapsed = seconds_between(started, now);
    // Assumes the rest goes at the average pace so far: 25 of 100 units in 30 seconds leave 30 *
    // 75 / 25 = 90 seconds, shown as 1 min 30 s. Work beyond the total would make this negative,
    // hence the floor at 0.
    long left = done > 0 ? std::lround(elapsed * (total - done) / done) : 0;
    if (left < 0)
        left = 0;
    std::fprintf(stderr, "%s%s: %s, %3.0f%% done, about %ld min %02ld s left%s", on_terminal ? "\r" : "",
                 program_name.c_str(), what, total > 0 ? 100.0 * done / total : 100.0, left / 60, left % 60,
                 on_terminal ? "\033[K" : "\n");
    std::fflush(stderr);
    line_open = on_terminal;
}

void progress_end()
{
    // Only a terminal leaves a line open; a log's lines are already complete.
    if (line_open)
        std::fputs("\r\033[K", stderr);
    line_open = false;
}
