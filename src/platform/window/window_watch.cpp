#include "platform/window/window_watch.h"

#include "platform/window/process_end.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
// Xlib's own view of a connection (its range of resource IDs, the extensions set
// up on it), read inside an error handler, where no request may be made.
#include <X11/Xlibint.h>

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
// The GLX protocol's error numbers for a drawable or window that is not there
// (glxproto.h: GLXBadDrawable, GLXBadCurrentWindow, GLXBadWindow).
constexpr int GLX_BAD_DRAWABLE = 2, GLX_BAD_CURRENT_WINDOW = 5, GLX_BAD_WINDOW = 12;

// The connection is gone (the program's client was killed, or the server ended):
// so is the window. Xlib's own handler would print a line and end with status 1,
// through exit(), whose clean-up of freeglut can wait for ever on a GLX lock that
// this thread holds.
static int on_lost_connection(Display*)
{
    end_process(0);
}

// GLX's first error number on this connection; -1 when GLX is not set up on it
// (then no GLX error can come on it either).
static int glx_first_error(const Display* display)
{
    for (const _XExtension* extension = display->ext_procs; extension != nullptr; extension = extension->next)
        if (extension->name != nullptr && std::strcmp(extension->name, "GLX") == 0)
            return extension->codes.first_error;
    return -1;
}

static bool names_missing_window(const Display* display, const XErrorEvent* error)
{
    if (error->error_code == BadWindow || error->error_code == BadDrawable)
        return true;
    const int first_error = glx_first_error(display);
    if (first_error < 0)
        return false;
    const int glx_code = error->error_code - first_error;
    return glx_code == GLX_BAD_DRAWABLE || glx_code == GLX_BAD_CURRENT_WINDOW || glx_code == GLX_BAD_WINDOW;
}

// A resource this connection made: the window GLUT creates, the GLX drawable on it.
static bool made_by(const Display* display, XID resource)
{
    return (resource & ~display->resource_mask) == display->resource_base;
}

// An error saying that the program's window is not there (destroyed from outside
// while GLUT still sets it up, or a draw that came before the watch's timer
// looked) ends the program as the DestroyNotify would have. An error about
// another client's window (a window manager's, gone) is not the program's end.
static int on_error(Display* display, XErrorEvent* error)
{
    const bool own_window = error->resourceid == watched_window || made_by(display, error->resourceid);
    if (own_window && names_missing_window(display, error))
        end_process(0);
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

    watch_display = XOpenDisplay(DisplayString(glut_display));
    if (watch_display == nullptr)
        return;
    // A window destroyed before this request gives BadWindow here, about the watched window.
    XSelectInput(watch_display, window, StructureNotifyMask);
    XFlush(watch_display);
    glutTimerFunc(LOOK_EVERY_MS, look_for_destruction, 0);
}
