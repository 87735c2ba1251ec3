// Shared by the GL tests: the GLUT window is open, and redisplay requests are counted.
#pragma once
#include <GL/gl.h>

// Every glutPostRedisplay the library makes, counted (the call still reaches GLUT).
extern int redisplay_requests;

// Five plain textures in the message pictures' places, for the classifier to bind.
void make_message_textures(GLuint names[5]);
// Training, offsets, boxes and the feature back to their start values.
void reset_analysis_state();
