#include "protocol/stand_in_textures.h"

#include "state/app_state.h"

void make_message_textures(GLuint names[5])
{
    glGenTextures(5, names);
    neutral_message_texture = names[0];
    smile_message_texture = names[1];
    training_completed_texture = names[2];
    frown_texture = names[3];
    smile_texture = names[4];
}
