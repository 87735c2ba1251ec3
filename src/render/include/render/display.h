// Drawing and projection: the full-screen picture quad and the face boxes.
#pragma once

// GLUT display callback.
void display_scene();
// True when a redraw now would draw what the last display drew: the same picture,
// the same boxes (or none shown). The frame step asks before it requests one.
bool display_is_current();
// GLUT reshape callback: viewport and a 70-degree perspective.
void reshape_window(int width, int height);
