// Shared by the GL tests: the GLUT window is open, and redisplay requests are counted.
#pragma once
#include <GL/gl.h>

// Every glutPostRedisplay the library makes, counted (the call still reaches GLUT).
extern int redisplay_requests;

// The five message pictures and the two shown while frames are taken.
enum { MESSAGE_PICTURE_COUNT = 7 };
// Plain textures in the message pictures' places, for the classifier to bind.
void make_message_textures(GLuint names[MESSAGE_PICTURE_COUNT]);
// The key handler's clock in the tests: it moves only when a test moves it.
extern long long test_key_ms;
// Puts the key handler on test_key_ms, past every press made on the clock
// before it, with space let go.
void use_test_key_clock();

// Training, offsets, boxes and the feature back to their start values.
void reset_analysis_state();
