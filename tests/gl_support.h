// Shared by the GL tests: the GLUT window is open, and redisplay requests are counted.
#pragma once
#include <GL/gl.h>

#include "protocol/stand_in_textures.h"

// Every glutPostRedisplay the library makes, counted (the call still reaches GLUT).
extern int redisplay_requests;

// Training, offsets, boxes and the feature back to their start values.
void reset_analysis_state();
