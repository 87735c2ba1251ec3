#include "render/scene_setup.h"

#include <cstdio>

#include "state/app_state.h"
#include "capture/capture_device.h"
#include "capture/frame_conversion.h"
#include "render/message_pictures.h"
#include "render/source_failed_picture.h"

// The video texture holds the first frame until the first frame step deletes it;
// it is made from that frame, but never left bound (see the end of init_scene).
static void make_video_texture()
{
    glEnable(GL_TEXTURE_2D);
    glGenTextures(1, &video_texture);
    glBindTexture(GL_TEXTURE_2D, video_texture);
    // rgb_frame rows are packed: any width arrives exact.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, cmos_width, cmos_height, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb_frame);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void init_scene()
{
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glDepthFunc(GL_LESS);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glDrawBuffer(GL_BACK);

    neutral_message_texture = load_message_texture("neutral_message.bmp");
    smile_message_texture = load_message_texture("smile_message.bmp");
    training_completed_texture = load_message_texture("training_completed.bmp");
    frown_texture = load_message_texture("frown.bmp");
    smile_texture = load_message_texture("smile.bmp");
    taking_neutral_texture = load_message_texture("taking_neutral.bmp");
    taking_smile_texture = load_message_texture("taking_smile.bmp");
    training_failed_texture = load_message_texture("training_failed.bmp");

    const bool connected = connect_capture_device();

    // Without a first frame there is no size to print and no video texture to make.
    bool made_video_texture = false;
    if (grab_frame()) {
        print_frame_size_once();
        bool fits = frame_fits_buffer(cmos_width, cmos_height);
        if (fits)
            convert_frame_copy_only();
        release_frame();
        if (fits) {
            make_video_texture();
            made_video_texture = true;
        }
    }
    // The environment mode belongs to the texture unit: DECAL keeps the red of the
    // face boxes off the pictures.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    if (made_video_texture) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    }

    // The waiting picture, not the video texture, is left bound: the first display
    // shows the first instruction whatever the camera does, and the quad is never
    // drawn untextured, in the current colour. Only the classifier binds another
    // picture; the frame step's deleting the video texture leaves this binding alone.
    // With no source and no frame the window says so, in place of a request for a
    // face that can never come.
    if (connected || made_video_texture)
        glBindTexture(GL_TEXTURE_2D, neutral_message_texture);
    else
        show_source_failed_picture(capture_device_source_name());
}
