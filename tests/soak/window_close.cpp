// window-close: asks the top-level window titled TITLE to close, as a window
// manager's close button does: a WM_DELETE_WINDOW message of the WM_PROTOCOLS kind.
// Or, as another program might, destroys it (XDestroyWindow) or cuts its
// owner's connection to the X server (XKillClient, as `xdotool windowkill`).
//   window-close [--destroy | --kill-client] TITLE
//                          status 0 once done, 1 when no such window is open
// Or it does either to the next top-level window created on the display, as soon
// as it is there: it watches the root window, prints "watching" once it does
// (start the program after that line), and MICROSECONDS after the window's
// creation comes destroys it or cuts its owner's connection.
//   window-close --first-created (--destroy | --kill-client) MICROSECONDS
//                          status 0 once done, 1 when no window came within 30 s
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

static Window find_titled(Display* display, Window parent, const char* title)
{
    char* name = nullptr;
    if (XFetchName(display, parent, &name) && name != nullptr) {
        bool match = std::strcmp(name, title) == 0;
        XFree(name);
        if (match)
            return parent;
    }
    Window root, up, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; i++)
        found = find_titled(display, children[i], title);
    if (children != nullptr)
        XFree(children);
    return found;
}

// The window may be gone by the time the request comes (its owner ended at once):
// that is no fault of this program's.
static int ignore_error(Display*, XErrorEvent*)
{
    return 0;
}

static int end_first_created(Display* display, bool destroy, long microseconds)
{
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    std::printf("watching\n");
    std::fflush(stdout);
    pollfd connection = {ConnectionNumber(display), POLLIN, 0};
    for (;;) {
        while (XPending(display) == 0)
            if (poll(&connection, 1, 30000) <= 0)
                return 1;
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != CreateNotify || event.xcreatewindow.parent != root)
            continue;
        if (microseconds > 0)
            usleep(useconds_t(microseconds));
        XSetErrorHandler(ignore_error);
        if (destroy)
            XDestroyWindow(display, event.xcreatewindow.window);
        else
            XKillClient(display, event.xcreatewindow.window);
        XSync(display, False);
        XCloseDisplay(display);
        return 0;
    }
}

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--first-created") == 0) {
        const bool destroy = std::strcmp(argv[2], "--destroy") == 0;
        char* end = nullptr;
        const long microseconds = std::strtol(argv[3], &end, 10);
        if (!(destroy || std::strcmp(argv[2], "--kill-client") == 0) || *end != '\0' || microseconds < 0) {
            std::fprintf(stderr, "usage: window-close --first-created (--destroy | --kill-client) MICROSECONDS\n");
            return 2;
        }
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr) {
            std::fprintf(stderr, "window-close: cannot open the display\n");
            return 2;
        }
        return end_first_created(display, destroy, microseconds);
    }
    const char* how = argc == 3 ? argv[1] : "";
    const bool destroy = std::strcmp(how, "--destroy") == 0, kill_client = std::strcmp(how, "--kill-client") == 0;
    if (!(argc == 2 || (argc == 3 && (destroy || kill_client)))) {
        std::fprintf(stderr, "usage: window-close [--destroy | --kill-client] TITLE\n"
                             "       window-close --first-created (--destroy | --kill-client) MICROSECONDS\n");
        return 2;
    }
    const char* title = argv[argc - 1];
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "window-close: cannot open the display\n");
        return 2;
    }
    Window window = find_titled(display, DefaultRootWindow(display), title);
    if (window == 0) {
        XCloseDisplay(display);
        return 1;
    }
    if (destroy || kill_client) {
        if (destroy)
            XDestroyWindow(display, window);
        else
            XKillClient(display, window);
        XSync(display, False);
        XCloseDisplay(display);
        return 0;
    }
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
