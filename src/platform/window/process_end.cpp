#include "platform/window/process_end.h"

#include <unistd.h>

#include "platform/files/standard_streams.h"

#include <cstdio>
#include <cstdlib>

void end_process(int status)
{
    std::fflush(nullptr);
    if (status == 0 && output_lost)
        status = 1;
#ifdef SMILE_TSAN
    // ThreadSanitizer gives its verdict (TSAN_OPTIONS' exitcode when it reported)
    // in its _exit, which quick_exit's own end passes by; this build registers no
    // quick-exit handler.
    _exit(status);
#else
    std::quick_exit(status);
#endif
}
