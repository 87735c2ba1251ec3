#include "app/verdict_lines.h"

#include <chrono>
#include <cstdio>

#include "platform/files/standard_streams.h"
#include "state/app_state.h"

static const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

static double seconds_since_start_up()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

double (*verdict_clock_seconds)() = seconds_since_start_up;

picture_verdict verdict_said = NOT_A_VERDICT;
double verdict_last_complete_seconds = 0.0;

// The word a line says for a verdict.
static const char* verdict_word(picture_verdict v)
{
    switch (v) {
    case VERDICT_SMILE:
        return "smile";
    case VERDICT_FROWN:
        return "frown";
    case VERDICT_NONE:
        return "none";
    case NOT_A_VERDICT:
        break;
    }
    return "";
}

void report_verdict(bool complete)
{
    if (print_verdicts != 1)
        return;
    const double now = verdict_clock_seconds();
    if (complete)
        verdict_last_complete_seconds = now;
    if (training_phase < PHASE_CLASSIFYING)
        return;
    picture_verdict now_verdict = NOT_A_VERDICT;
    if (complete)
        now_verdict = bound_verdict;
    else if (now - verdict_last_complete_seconds >= VERDICT_NONE_AFTER_SECONDS)
        now_verdict = VERDICT_NONE;
    if (now_verdict == NOT_A_VERDICT || now_verdict == verdict_said)
        return;
    // Once a line could not be written (a full disk, a reader gone) the verdicts
    // go on on the screen only: one line has said so, and the end's status is 1.
    if (!output_lost) {
        std::printf("%.3f %s\n", now, verdict_word(now_verdict));
        output_written(stdout, "smile-detector", "standard output");
    }
    verdict_said = now_verdict;
}
