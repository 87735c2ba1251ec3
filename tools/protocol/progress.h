// How far a long measuring run has come, on stderr: the share done and the time
// left, guessed from the work done so far. On a terminal one line is rewritten
// after every step; elsewhere (a log) a line is added at most every 10 seconds.
#pragma once

// Starts the clock on `total_work` units of work (any unit: frames, people).
void progress_start(const char* program, double total_work);
// `work` more units done, the last of them on `what`.
void progress_advance(double work, const char* what);
// Clears the terminal's rewritten line, so that what is printed next starts clean.
void progress_end();
