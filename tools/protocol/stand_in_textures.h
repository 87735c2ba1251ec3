// Plain textures in the message pictures' places, for runs of the frame step
// (GL tests, the frame-step benchmark) that need no picture files.
#pragma once
#include <GL/gl.h>

// The five message pictures, the two shown while frames are taken and the one of
// a training that cannot tell a smile.
enum { MESSAGE_PICTURE_COUNT = 8 };

// Makes the textures and names them as the message pictures, in the order neutral
// message, smile message, training completed, frown, smile, taking neutral, taking
// smile, training failed.
void make_message_textures(GLuint names[MESSAGE_PICTURE_COUNT]);
