// The five message pictures, each made once into a texture.
#pragma once
#include <GL/gl.h>

// Reads a BMP file and makes it into a new texture, left bound with 2D texturing on.
GLuint load_message_texture(const char* file_name);
