// The message pictures (the five, and the two shown while frames are taken),
// each made once into a texture.
#pragma once
#include <GL/gl.h>

// Reads a BMP file and makes it into a new texture, left bound with 2D texturing on.
// A plain name is looked for in the working directory, then beside the program,
// then in the installed data directory (platform/files/picture_paths.h).
GLuint load_message_texture(const char* file_name);
