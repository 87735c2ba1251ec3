#include "gl_support.h"

#include <algorithm>

#include "app/app_state.h"
#include "app/key_commands.h"

long long test_key_ms = 0;

static long long test_key_clock()
{
    return test_key_ms;
}

void use_test_key_clock()
{
    test_key_ms = std::max(test_key_ms, key_clock_ms()) + 10 * SPACE_HELD_GAP_MS;
    key_clock_ms = test_key_clock;
    handle_key_up(' ', 0, 0);
    test_key_ms += 10 * SPACE_HELD_GAP_MS;
}

void make_message_textures(GLuint names[MESSAGE_PICTURE_COUNT])
{
    glGenTextures(MESSAGE_PICTURE_COUNT, names);
    neutral_message_texture = names[0];
    smile_message_texture = names[1];
    training_completed_texture = names[2];
    frown_texture = names[3];
    smile_texture = names[4];
    taking_neutral_texture = names[5];
    taking_smile_texture = names[6];
}

void reset_analysis_state()
{
    training_phase = 0;
    neutral_count = smile_count = 0;
    neutral_total = neutral_mean = smile_total = smile_mean = 0;
    offset_x = offset_y = 0;
    show_box = 0;
    mouth_feature = 0;
    face_x[0] = face_y[0] = face_size[0] = face_roll[0] = 0;
}
