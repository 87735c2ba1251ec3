// Drawing and projection: the full-screen picture quad and the face boxes.
#pragma once

// GLUT display callback.
void display_scene();
// GLUT reshape callback: viewport and a 70-degree perspective.
void reshape_window(int width, int height);
