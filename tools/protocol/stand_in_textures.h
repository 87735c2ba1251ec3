// Plain textures in the five message pictures' places, for runs of the frame step
// (GL tests, the frame-step benchmark) that need no picture files.
#pragma once
#include <GL/gl.h>

// Makes five textures and names them as the five message pictures, in the order
// neutral message, smile message, training completed, frown, smile.
void make_message_textures(GLuint names[5]);
