// Plain textures in the message pictures' places, for runs of the frame step
// (GL tests, the frame-step benchmark) that need no picture files.
#pragma once
#include <GL/gl.h>

// The five message pictures and the two shown while frames are taken.
enum { MESSAGE_PICTURE_COUNT = 7 };

// Makes the textures and names them as the message pictures, in the order neutral
// message, smile message, training completed, frown, smile, taking neutral, taking smile.
void make_message_textures(GLuint names[MESSAGE_PICTURE_COUNT]);
