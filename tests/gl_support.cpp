/*
 * Gives GL tests a known start by writing directly to the program's global state. The fixture
 * fills its texture names and clears the analysis globals before a case, then deletes the textures
 * and clears again. The key clock is swapped separately, through a function pointer that stays
 * replaced afterwards.
 */
#include "gl_support.h"

#include <algorithm>

#include "state/app_state.h"
#include "app/key_commands.h"

long long test_key_ms = 0;

static long long test_key_clock()
{
    return test_key_ms;
}

void use_test_key_clock()
{
    // Taking the larger value keeps time from running backwards, whether the real clock or this
    // one was installed before.
    test_key_ms = std::max(test_key_ms, key_clock_ms()) + 10 * SPACE_HELD_GAP_MS;
    key_clock_ms = test_key_clock;
    handle_key_up(' ', 0, 0);
    // Leaves the release just made ten gaps in the past too.
    test_key_ms += 10 * SPACE_HELD_GAP_MS;
}

void reset_analysis_state()
{
    training_phase = 0;
    training_failed = 0;
    neutral_count = smile_count = 0;
    neutral_total = neutral_mean = smile_total = smile_mean = 0;
    offset_x = offset_y = 0;
    show_box = 0;
    mouth_feature = 0;
    bound_verdict = NOT_A_VERDICT;
    face_x[0] = face_y[0] = face_size[0] = face_roll[0] = 0;
}

GLuint bound_texture()
{
    GLint name = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    return GLuint(name);
}

void take_message_textures(std::vector<GLuint>* kept)
{
    for (GLuint name : {neutral_message_texture, smile_message_texture, training_completed_texture, frown_texture,
                        smile_texture, taking_neutral_texture, taking_smile_texture, training_failed_texture})
        kept->push_back(name);
    // video_texture is zeroed but not added to kept, so a caller still needing that name must save
    // it first.
    video_texture = neutral_message_texture = smile_message_texture = training_completed_texture = 0;
    frown_texture = smile_texture = taking_neutral_texture = taking_smile_texture = training_failed_texture = 0;
}

void MessageTexturesTest::SetUp()
{
    make_message_textures(names);
    reset_analysis_state();
    glBindTexture(GL_TEXTURE_2D, 0);
}

void MessageTexturesTest::TearDown()
{
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(MESSAGE_PICTURE_COUNT, names);
    reset_analysis_state();
}
