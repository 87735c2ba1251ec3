#include "app/leak_check.h"

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define SMILE_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SMILE_LEAK_CHECK 1
#endif
#endif

#ifdef SMILE_LEAK_CHECK
#include <sanitizer/lsan_interface.h>

void check_leaks_before_driver_unloads()
{
    // Esc and the close button end the program through quick_exit, which runs
    // no atexit handler; a test's normal exit runs this one.
    std::atexit([] { __lsan_do_leak_check(); });
    std::at_quick_exit([] { __lsan_do_leak_check(); });
}
#else
void check_leaks_before_driver_unloads() {}
#endif
