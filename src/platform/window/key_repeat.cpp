/*
 * Switches on detectable auto-repeat through Xkb for the display of the calling thread's current
 * GLX context.
 */
#include "platform/window/key_repeat.h"

#include <GL/glx.h>
#include <X11/XKBlib.h>

bool report_key_repeats_without_releases()
{
    Display* display = glXGetCurrentDisplay();
    if (display == nullptr)
        return false;
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    return supported == True;
}
