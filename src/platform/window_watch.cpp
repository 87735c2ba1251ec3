#include "platform/window_watch.h"

#include "platform/process_end.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

static Display* watch_display = nullptr;  // our own connection, for the window's events
static Window watched_window = 0;
static int glx_first_error = -1;
static XErrorHandler earlier_error_handler = nullptr;

constexpr int LOOK_EVERY_MS = 100;
// The GLX protocol's error numbers for a drawable or window that is not there
// (glxproto.h: GLXBadDrawable, GLXBadCurrentWindow, GLXBadWindow).
constexpr int GLX_BAD_DRAWABLE = 2, GLX_BAD_CURRENT_WINDOW = 5, GLX_BAD_WINDOW = 12;

// Inside an Xlib handler no Xlib call may be made: flush what was printed and go.
[[noreturn]] static void end_from_handler()
{
    std::fflush(nullptr);
    _exit(0);
}

// The connection is gone (the program's client was killed, or the server ended):
// so is the window. Xlib's own handler would print a line and end with status 1.
static int on_lost_connection(Display*)
{
    end_from_handler();
}

static bool names_missing_window(const XErrorEvent* error)
{
    if (error->error_code == BadWindow || error->error_code == BadDrawable)
        return true;
    if (glx_first_error < 0)
        return false;
    const int glx_code = error->error_code - glx_first_error;
    return glx_code == GLX_BAD_DRAWABLE || glx_code == GLX_BAD_CURRENT_WINDOW || glx_code == GLX_BAD_WINDOW;
}

// A request about the window that was destroyed (a draw or swap that came before
// the timer looked) ends the program as the DestroyNotify would have.
static int on_error(Display* display, XErrorEvent* error)
{
    if (error->resourceid == watched_window && names_missing_window(error))
        end_from_handler();
    return earlier_error_handler != nullptr ? earlier_error_handler(display, error) : 0;
}

static void look_for_destruction(int)
{
    while (XPending(watch_display) > 0) {
        XEvent event;
        XNextEvent(watch_display, &event);
        // Ended as Esc ends the program: standard output is flushed.
        if (event.type == DestroyNotify && event.xdestroywindow.window == watched_window)
            end_process(0);
    }
    glutTimerFunc(LOOK_EVERY_MS, look_for_destruction, 0);
}

void end_program_when_window_destroyed()
{
    Display* glut_display = glXGetCurrentDisplay();
    Window window = glXGetCurrentDrawable();
    if (glut_display == nullptr || window == 0 || watch_display != nullptr)
        return;
    XSetIOErrorHandler(on_lost_connection);
    int opcode = 0, first_event = 0;
    if (XQueryExtension(glut_display, "GLX", &opcode, &first_event, &glx_first_error) == False)
        glx_first_error = -1;
    watched_window = window;
    earlier_error_handler = XSetErrorHandler(on_error);

    watch_display = XOpenDisplay(DisplayString(glut_display));
    if (watch_display == nullptr)
        return;
    XSelectInput(watch_display, window, StructureNotifyMask);
    XFlush(watch_display);
    glutTimerFunc(LOOK_EVERY_MS, look_for_destruction, 0);
}
