// An X display for a measuring tool that draws through GLUT: the one DISPLAY
// names when it answers, else a virtual one (Xvfb) of the tool's own, which ends
// with the tool however the tool ends.
#pragma once

// False after one stderr line when there is no display and Xvfb cannot start.
// A display that answers keeps the connection that asked open until the tool
// ends, so the window's connection never meets a server resetting for want of
// clients.
bool ensure_display(const char* program);
