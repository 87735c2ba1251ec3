// Window gone, program gone: ends the process with status 0 when the program's
// window is destroyed from outside (another X client destroys it, or kills the
// program's connection to the X server, as `xdotool windowkill` does), at any
// moment from the program's first X request on.
//
// freeglut handles the window manager's close button itself, but it ignores a
// DestroyNotify for its window and would run on with no window; and Xlib's
// default handlers for a lost connection and for an X error end the process with
// status 1 through exit(), whose clean-up of freeglut can hang when the error
// comes inside GLUT's own calls (the window's GL context made current).
#pragma once

// What an X error means for the program: its end (status 0, the window is gone),
// nothing (let pass), or a matter for the handler that was there before.
enum x_error_outcome { X_ERROR_ENDS_PROGRAM, X_ERROR_IGNORED, X_ERROR_PASSED_ON };

// The X error handler's decision, from the error's code and whether the resource
// it names is the program's own (its window, a GLX drawable its connection made).
//   requires: glx_first_error is GLX's first error number on the connection, or
//             -1 when GLX is not set up on it.
//   ensures:  an error saying a window or drawable is not there (BadWindow,
//             BadDrawable, GLXBadDrawable, GLXBadCurrentWindow, GLXBadWindow) ends
//             the program when the resource is its own and is ignored when it is
//             another client's (that client's window is gone, not ours); every
//             other error is passed on, whoever's resource it names.
x_error_outcome judge_x_error(int error_code, bool about_own_resource, int glx_first_error);

// Call before glutInit. Puts in an X I/O error handler, so a lost connection
// ends the process with status 0 through end_process (SIGPIPE is ignored, so a
// request written to the cut connection comes there too), and an X error handler that
// does the same for an error saying that a window or drawable of the program's
// own is not there (a window destroyed while GLUT creates it, a draw that came
// before the watch below looked), and lets the same error about another client's
// window pass; every other X error goes to the handler that was there before
// (Xlib's own: a line and status 1), as judge_x_error says. Both handlers are process-wide, so they hold
// for the connection glutInit opens. freeglut's fatal errors still print its own
// line ("freeglut (PROGRAM): ...") and end with status 1, after its clean-up;
// when that clean-up finds the connection gone, the handler ends with status 0.
void end_program_when_window_lost();

// Watches the current GLUT window; call after glutCreateWindow, before
// glutMainLoop. It opens a second connection to the same display, asks there
// for the window's structure events, and looks at them every 100 ms through a
// GLUT timer; it puts in the handlers above if they are not there yet.
// Does nothing when there is no current GLX window; without a second connection
// (the display refuses it) only the two handlers watch.
void end_program_when_window_destroyed();
