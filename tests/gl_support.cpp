#include "gl_support.h"

#include "app/app_state.h"

void make_message_textures(GLuint names[5])
{
    glGenTextures(5, names);
    neutral_message_texture = names[0];
    smile_message_texture = names[1];
    training_completed_texture = names[2];
    frown_texture = names[3];
    smile_texture = names[4];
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
