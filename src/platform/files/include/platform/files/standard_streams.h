// Standard input, output and error as a program may rely on them: open, and
// a lost write said once rather than lost in silence.
#pragma once
#include <cstdio>

// ensures
//   - each of descriptors 0, 1 and 2 that was closed at start is open on
//     /dev/null (0 for reading, 1 and 2 for writing), so the first file or
//     connection the program opens (GLUT's to the X server) never takes one of
//     them and receives what was meant for the console.
// requires
//   - called first in main, before anything opens a file.
void open_closed_standard_streams();

// Set once output the program owes its reader (the verdicts, a tool's rows) could
// not be written; end_process then ends with status 1 instead of 0.
extern bool output_lost;

// ensures
//   - flushes `stream`; when that or an earlier write to it failed, sets
//     output_lost and returns false, and when output_lost was not set yet says so
//     in one line on stderr ("PROGRAM: write error on WHAT: REASON"). Returns true
//     while all written to it so far has gone out.
bool output_written(std::FILE* stream, const char* program, const char* what);

// ensures
//   - at the process's end through exit(), `stream` (standard output, or a
//     tool's own copy of it) is flushed; when any write to it failed (a full
//     disk, a reader gone), one line says so and the process ends with status 1,
//     as GNU tools do, whatever status it was ending with. An end through
//     end_process looks at output_lost instead.
// requires
//   - first called early in main, before the other exit handlers are registered
//     (they run first, so their own lines are written before the check). A later
//     call names another stream to check in place of the first.
void fail_at_exit_when_output_lost(const char* program, std::FILE* stream);
