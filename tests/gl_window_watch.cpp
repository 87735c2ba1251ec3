// The window watch's X error handler on a real X server, each case in a process
// of its own (the handlers are process-wide and the outcomes end the process).
#include <gtest/gtest.h>

#include <cstdlib>

#include <X11/Xlib.h>

#include "platform/window/window_watch.h"

namespace {

// A window of this connection's or another's, destroyed: a request about it now
// comes back as BadWindow.
Window destroyed_window(Display* display)
{
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(display, window);
    XSync(display, False);
    return window;
}

// A status that no outcome of the handler gives: the process went on to its end.
constexpr int WENT_ON = 7;

}  // namespace

TEST(WindowWatchDeathTest, XErrorsEndTheProgramOnlyForItsOwnWindow)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Another client's window, gone: the program goes on.
    EXPECT_EXIT(
        {
            end_program_when_window_lost();
            Display* other = XOpenDisplay(nullptr);
            Display* ours = XOpenDisplay(nullptr);
            XMapWindow(ours, destroyed_window(other));
            XSync(ours, False);
            std::exit(WENT_ON);
        },
        testing::ExitedWithCode(WENT_ON), "");
    // Its own window, gone: the program ends with status 0.
    EXPECT_EXIT(
        {
            end_program_when_window_lost();
            Display* ours = XOpenDisplay(nullptr);
            XMapWindow(ours, destroyed_window(ours));
            XSync(ours, False);
            std::exit(WENT_ON);
        },
        testing::ExitedWithCode(0), "");
    // An error about no window (a zero-sized window asked for) is Xlib's to report.
    EXPECT_EXIT(
        {
            end_program_when_window_lost();
            Display* ours = XOpenDisplay(nullptr);
            XCreateSimpleWindow(ours, DefaultRootWindow(ours), 0, 0, 0, 0, 0, 0, 0);
            XSync(ours, False);
            std::exit(WENT_ON);
        },
        testing::ExitedWithCode(1), "BadValue");
}
