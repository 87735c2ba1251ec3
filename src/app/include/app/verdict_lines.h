// --verdicts: the verdicts for other programs, one line on standard output per
// change while classifying ("12.345 smile", "frown", "none"), flushed at once.
#pragma once
#include <cstdint>

// The state's verdicts (state/app_state.h), named only: the lines' users need not see the state.
enum picture_verdict : int32_t;

// Seconds since start-up on a steady clock; tests set their own.
extern double (*verdict_clock_seconds)();

// The last line's verdict (NOT_A_VERDICT before the first) and the time of the last complete step.
extern picture_verdict verdict_said;
extern double verdict_last_complete_seconds;

// A verdict older than this is no longer the current one: "none" is said.
constexpr double VERDICT_NONE_AFTER_SECONDS = 1.0;

// After each frame step, when print_verdicts is set: `complete` tells whether the
// step classified (or trained on) a frame with one face. While classifying, says
// the verdict of the picture bound (bound_verdict) when it differs from the last
// said, and "none" once no step has been complete for VERDICT_NONE_AFTER_SECONDS. A line that cannot be
// written is said once on stderr and sets output_lost (the program then ends with
// status 1); no verdict is written after it.
void report_verdict(bool complete);
