/*
 * Flushes stdio before leaving through quick_exit, which would not flush it.
 */
#include "platform/process_end.h"

#include <cstdio>
#include <cstdlib>

void end_process(int status)
{
    std::fflush(nullptr);
    std::quick_exit(status);
}
