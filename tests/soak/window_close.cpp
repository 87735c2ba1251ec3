// window-close: asks the top-level window titled TITLE to close, as a window
// manager's close button does: a WM_DELETE_WINDOW message of the WM_PROTOCOLS kind.
// Or, as another program might, destroys it (XDestroyWindow) or cuts its
// owner's connection to the X server (XKillClient, as `xdotool windowkill`).
//   window-close [--destroy | --kill-client] TITLE
//                          status 0 once done, 1 when no such window is open
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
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

int main(int argc, char** argv)
{
    const char* how = argc == 3 ? argv[1] : "";
    const bool destroy = std::strcmp(how, "--destroy") == 0, kill_client = std::strcmp(how, "--kill-client") == 0;
    if (!(argc == 2 || (argc == 3 && (destroy || kill_client)))) {
        std::fprintf(stderr, "usage: window-close [--destroy | --kill-client] TITLE\n");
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
