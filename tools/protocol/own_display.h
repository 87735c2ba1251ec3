// An X display for a measuring tool that draws through GLUT: the one DISPLAY
// names when it answers, else a virtual one (Xvfb) of the tool's own, which ends
// with the tool however the tool ends.
#pragma once

// False after one stderr line when there is no display and Xvfb cannot start.
bool ensure_display(const char* program);
