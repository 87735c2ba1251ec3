// The X error handler's decision: the program's own window gone ends it, another
// client's window gone does not, any other error is left to Xlib's handler.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <GL/glxproto.h>

#include "platform/window/window_watch.h"

// Feeds a table of error codes to judge_x_error and compares each outcome with the expected one.
// Core X codes are fixed numbers, while GLX codes are offsets from a first number the server
// assigns, so that number is an input beside the code and the window's ownership.
TEST(WindowWatch, XErrorOutcomes)
{
    const int glx = 152;  // GLX's first error number, as a server may give it
    const struct {
        const char* what;
        int error_code;
        // Decides only between ending and ignoring, and only for window or drawable errors:
        // BadWindow ends the program with true and is ignored with false, but BadValue is passed
        // on even with true.
        bool own;
        // -1 means GLX is not set up, so no code may count as GLX's. With 150 here, code 130 +
        // GLXBadDrawable (132) lies below the range and is passed on.
        int glx_first_error;
        x_error_outcome outcome;
    } cases[] = {
        {"own window gone", BadWindow, true, glx, X_ERROR_ENDS_PROGRAM},
        {"own window gone, GLX not yet set up", BadWindow, true, -1, X_ERROR_ENDS_PROGRAM},
        {"own drawable gone", BadDrawable, true, glx, X_ERROR_ENDS_PROGRAM},
        {"own GLX drawable gone", glx + GLXBadDrawable, true, glx, X_ERROR_ENDS_PROGRAM},
        {"own GLX window gone", glx + GLXBadWindow, true, glx, X_ERROR_ENDS_PROGRAM},
        {"own window gone while current", glx + GLXBadCurrentWindow, true, glx, X_ERROR_ENDS_PROGRAM},
        {"another client's window gone", BadWindow, false, glx, X_ERROR_IGNORED},
        {"another client's drawable gone", BadDrawable, false, glx, X_ERROR_IGNORED},
        {"another client's GLX drawable gone", glx + GLXBadDrawable, false, glx, X_ERROR_IGNORED},
        {"not about a window: a bad value", BadValue, true, glx, X_ERROR_PASSED_ON},
        {"not about a window: out of memory", BadAlloc, false, glx, X_ERROR_PASSED_ON},
        {"own window, but a request that does not match it", BadMatch, true, glx, X_ERROR_PASSED_ON},
        {"another client's window, access refused", BadAccess, false, glx, X_ERROR_PASSED_ON},
        {"a GLX error about a context", glx + GLXBadContext, true, glx, X_ERROR_PASSED_ON},
        {"another extension's error where GLX's would be", 130 + GLXBadDrawable, true, 130 + 20,
         X_ERROR_PASSED_ON},
        {"an extension's error with GLX not set up", 128 + GLXBadDrawable, true, -1, X_ERROR_PASSED_ON},
    };
    // EXPECT_EQ lets later rows run after a mismatch; c.what names the failing one.
    for (const auto& c : cases)
        EXPECT_EQ(judge_x_error(c.error_code, c.own, c.glx_first_error), c.outcome) << c.what;
}
