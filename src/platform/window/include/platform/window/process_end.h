// Ends the process at once, whatever its other threads are doing.
#pragma once

// Flushes every output stream, runs the handlers registered with
// std::at_quick_exit, and ends the process with `status` through std::quick_exit:
// no static destructor of the program or of a library runs. The capture thread
// may be inside a library call (a picture's decode, a source that blocks) when
// the user ends the program; the normal exit would tear that library down under
// it. Nothing of the system needs releasing at the end. Under ThreadSanitizer
// (SMILE_TSAN) it ends through _exit, so a race reported makes the status the
// sanitizer's exitcode. A status of 0 becomes 1 once output the program owed its
// reader was lost (output_lost, standard_streams.h).
[[noreturn]] void end_process(int status);
