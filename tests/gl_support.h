// Shared by the GL tests: the GLUT window is open, and redisplay requests are counted.
#pragma once
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <vector>

#include "protocol/stand_in_textures.h"

// Every glutPostRedisplay the library makes, counted (the call still reaches GLUT).
extern int redisplay_requests;

// The key handler's clock in the tests: it moves only when a test moves it.
extern long long test_key_ms;
// Puts the key handler on test_key_ms, past every press made on the clock
// before it, with space let go.
void use_test_key_clock();

// Training, offsets, boxes and the feature back to their start values.
void reset_analysis_state();

// The name of the 2D texture bound now.
GLuint bound_texture();

// The scene's message pictures added to *kept, for the caller to delete, and the
// state's texture names (the video texture's too) back to 0.
void take_message_textures(std::vector<GLuint>* kept);

// A case with real texture names for the message pictures, none bound, and the
// analysis state at its start values; all three put back after the case.
struct MessageTexturesTest : testing::Test {
    GLuint names[MESSAGE_PICTURE_COUNT] = {};
    void SetUp() override;
    void TearDown() override;
};
