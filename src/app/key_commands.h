// The keyboard commands: Esc, space, f and the four arrows.
#pragma once

// GLUT keyboard callback: Esc ends, space advances training, f toggles the face boxes.
void handle_key(unsigned char key, int x, int y);
// GLUT special-key callback: the arrows move the mouth measuring point by one pixel.
void handle_special_key(int key, int x, int y);
