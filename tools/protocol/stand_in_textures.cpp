/*
 * Puts the same new texture names in the caller's array and the shared picture globals.
 */
#include "protocol/stand_in_textures.h"

#include "state/app_state.h"

void make_message_textures(GLuint names[MESSAGE_PICTURE_COUNT])
{
    // Needs a current GL context; this reserves names only and uploads no image.
    glGenTextures(MESSAGE_PICTURE_COUNT, names);
    neutral_message_texture = names[0];
    smile_message_texture = names[1];
    training_completed_texture = names[2];
    frown_texture = names[3];
    smile_texture = names[4];
    taking_neutral_texture = names[5];
    taking_smile_texture = names[6];
    training_failed_texture = names[7];
}
