#include "platform/window/window_watch.h"

#include "platform/window/process_end.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
// Xlib's own record of a connection's range of resource IDs (no call gives it),
// read inside an error handler, where no request may be made; and, until GLX has
// been asked, the extensions set up on it.
#include <X11/Xlibint.h>
// The GLX protocol's error numbers (GLXBadDrawable...), on Xlib's protocol types.
#include <GL/glxproto.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static Display* watch_display = nullptr;  // our own connection, for the window's events
static Window watched_window = 0;
static bool handlers_set = false;
static XErrorHandler earlier_error_handler = nullptr;

constexpr int LOOK_EVERY_MS = 100;

// The connection is gone (the program's client was killed, or the server ended):
// so is the window. Xlib's own handler would print a line and end with status 1,
// through exit(), whose clean-up of freeglut can wait for ever on a GLX lock that
// this thread holds.
static int on_lost_connection(Display*)
{
    end_process(0);
}

x_error_outcome judge_x_error(int error_code, bool about_own_resource, int glx_first_error)
{
    bool missing_window = error_code == BadWindow || error_code == BadDrawable;
    if (glx_first_error >= 0) {
        const int glx_code = error_code - glx_first_error;
        missing_window = missing_window || glx_code == GLXBadDrawable || glx_code == GLXBadCurrentWindow ||
                         glx_code == GLXBadWindow;
    }
    if (!missing_window)
        return X_ERROR_PASSED_ON;
    return about_own_resource ? X_ERROR_ENDS_PROGRAM : X_ERROR_IGNORED;
}

// GLX's first error number, from GLX once the window is made (asked outside any
// handler); -1 until then.
static int glx_first_error_asked = -1;

// GLX's first error number for an error handler: GLX's answer once there is one;
// while GLUT makes the window, Xlib's record of the extensions set up on the
// connection; -1 when GLX is not set up on it (then no GLX error can come on it).
static int glx_first_error(const Display* display)
{
    if (glx_first_error_asked > 0)
        return glx_first_error_asked;
    for (const _XExtension* extension = display->ext_procs; extension != nullptr; extension = extension->next)
        if (extension->name != nullptr && std::strcmp(extension->name, "GLX") == 0)
            return extension->codes.first_error;
    return -1;
}

// A resource this connection made: the window GLUT creates, the GLX drawable on it.
static bool made_by(const Display* display, XID resource)
{
    return (resource & ~display->resource_mask) == display->resource_base;
}

// An error saying that the program's window is not there (destroyed from outside
// while GLUT still sets it up, or a draw that came before the watch's timer
// looked) ends the program as the DestroyNotify would have. The same error about
// another client's window (a window manager's, gone) is that client's end, not
// the program's: it is let pass. Any other error goes to the handler that was
// there before (Xlib's: a line, status 1), as it would without the watch.
static int on_error(Display* display, XErrorEvent* error)
{
    const bool own_resource = error->resourceid == watched_window || made_by(display, error->resourceid);
    switch (judge_x_error(error->error_code, own_resource, glx_first_error(display))) {
    case X_ERROR_ENDS_PROGRAM:
        end_process(0);
    case X_ERROR_IGNORED:
        return 0;
    case X_ERROR_PASSED_ON:
        break;
    }
    return earlier_error_handler != nullptr ? earlier_error_handler(display, error) : 0;
}

static char glut_error_line[512] = "";

// An error freeglut cannot go on from: its own line and status 1, but the line
// comes after freeglut's clean-up (the exit below runs it). When the connection
// was cut while GLUT made the window (Mesa gives up on the dead connection before
// Xlib has noticed), that clean-up's first request ends the program through the
// lost connection's handler, with status 0 and no line naming the consequence
// ("Unable to create OpenGL context").
static void on_glut_error(const char* format, va_list arguments)
{
    const int length =
        std::snprintf(glut_error_line, sizeof glut_error_line, "freeglut (%s): ", program_invocation_name);
    if (length > 0 && size_t(length) < sizeof glut_error_line)
        std::vsnprintf(glut_error_line + length, sizeof glut_error_line - size_t(length), format, arguments);
    std::exit(1);
}

static void print_glut_error()
{
    if (glut_error_line[0] != '\0')
        std::fprintf(stderr, "%s\n", glut_error_line);
}

void end_program_when_window_lost()
{
    if (handlers_set)
        return;
    handlers_set = true;
    // A request written after the server cut the connection would end the
    // process by SIGPIPE; ignored, the write fails and Xlib calls the handler.
    std::signal(SIGPIPE, SIG_IGN);
    XSetIOErrorHandler(on_lost_connection);
    earlier_error_handler = XSetErrorHandler(on_error);
    // Registered before glutInit registers its clean-up, so it runs after it.
    std::atexit(print_glut_error);
    glutInitErrorFunc(on_glut_error);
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
    end_program_when_window_lost();
    watched_window = window;
    // GLX asked here, outside any handler, since the answer may need the server.
    int glx_first_event = 0, glx_first = 0;
    if (glXQueryExtension(glut_display, &glx_first, &glx_first_event))
        glx_first_error_asked = glx_first;

    watch_display = XOpenDisplay(DisplayString(glut_display));
    if (watch_display == nullptr)
        return;
    // A window destroyed before this request gives BadWindow here, about the watched window.
    XSelectInput(watch_display, window, StructureNotifyMask);
    XFlush(watch_display);
    glutTimerFunc(LOOK_EVERY_MS, look_for_destruction, 0);
}
