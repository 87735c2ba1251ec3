#include "app/verdict_lines.h"

#include <GL/gl.h>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/files/standard_streams.h"
#include "state/app_state.h"

static const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

static double seconds_since_start_up()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

double (*verdict_clock_seconds)() = seconds_since_start_up;

const char* verdict_said = "";
double verdict_last_complete_seconds = 0.0;

void report_verdict(bool complete)
{
    if (print_verdicts != 1)
        return;
    const double now = verdict_clock_seconds();
    if (complete)
        verdict_last_complete_seconds = now;
    if (training_phase < PHASE_CLASSIFYING)
        return;
    const char* verdict = nullptr;
    if (complete) {
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        if (GLuint(bound) == smile_texture)
            verdict = "smile";
        else if (GLuint(bound) == frown_texture)
            verdict = "frown";
    } else if (now - verdict_last_complete_seconds >= VERDICT_NONE_AFTER_SECONDS) {
        verdict = "none";
    }
    if (verdict == nullptr || std::strcmp(verdict, verdict_said) == 0)
        return;
    // Once a line could not be written (a full disk, a reader gone) the verdicts
    // go on on the screen only: one line has said so, and the end's status is 1.
    if (!output_lost) {
        std::printf("%.3f %s\n", now, verdict);
        output_written(stdout, "smile-detector", "standard output");
    }
    verdict_said = verdict;
}
