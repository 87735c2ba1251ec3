// Window gone, program gone: ends the process with status 0 when the program's
// window is destroyed from outside (another X client destroys it, or kills the
// program's connection to the X server, as `xdotool windowkill` does).
//
// freeglut handles the window manager's close button itself, but it ignores a
// DestroyNotify for its window and would run on with no window; and Xlib's
// default handler for a lost connection ends the process with status 1.
#pragma once

// Watches the current GLUT window; call after glutCreateWindow, before
// glutMainLoop. It opens a second connection to the same display, asks there
// for the window's structure events, and looks at them every 100 ms through a
// GLUT timer. It also puts in an X I/O error handler, so a lost connection ends
// the process with status 0, and an X error handler that does the same for an
// error about the destroyed window itself (a draw that came before the timer);
// every other X error goes to the handler that was there before.
// Does nothing when there is no current GLX window; without a second connection
// (the display refuses it) only the two handlers watch.
void end_program_when_window_destroyed();
