// The picture that fills the window when no video source could be opened.
#pragma once
#include <GL/gl.h>
#include <string>

// Makes the picture (once) for the source that failed and binds it, so the
// window says what went wrong and what to do instead of asking for a face.
void show_source_failed_picture(const std::string& source_name);
// The picture's texture name, 0 until it is made.
extern GLuint source_failed_texture;
