#include "app/frame_step.h"

#include <GL/freeglut.h>
#include <memory>

#include "face/face_detector.h"
#include "analysis/mouth_feature.h"
#include "analysis/training.h"
#include "state/app_state.h"
#include "capture/capture_device.h"
#include "capture/frame_conversion.h"
#include "render/display.h"
#include "render/source_failed_picture.h"
#include "app/verdict_lines.h"

static_assert(int(MAX_FACES) == int(FDLIB_MAX_DETECTIONS), "the state keeps as many faces as the detector reports");

// One step; true when it measured a feature and trained or classified with it.
static bool step_frame()
{
    // The first frame's texture is freed once: GL may give its name to a picture
    // made later, which a second delete of the name would take away.
    glDeleteTextures(1, &video_texture);
    video_texture = 0;

    // No bitmap, or one too large for rgb_frame: end quietly, before any allocation.
    if (!grab_frame()) {
        // A source that failed after set-up: the window says so from now on.
        if (capture_device_just_failed()) {
            show_source_failed_picture(capture_device_source_name());
            glutPostRedisplay();
        }
        return false;
    }
    print_frame_size_once();
    // Frames from a source that had failed: the red picture gives way to the
    // first instruction at once, face or no face.
    if (capture_device_just_recovered()) {
        glBindTexture(GL_TEXTURE_2D, neutral_message_texture);
        glutPostRedisplay();
    }
    if (!frame_fits_buffer(cmos_width, cmos_height)) {
        release_frame();
        return false;
    }
    const int32_t pixel_count = frame_pixel_count(cmos_width, cmos_height);
    std::unique_ptr<uint8_t[]> grey_frame(new uint8_t[pixel_count > 0 ? pixel_count : 1]);
    convert_frame_full(grey_frame.get());
    release_frame();

    fdlib_detectfaces(grey_frame.get(), cmos_width, cmos_height, int(detector_setting));
    if (fdlib_getndetections() != 1)
        return false;
    fdlib_getdetection(0, &face_x[0], &face_y[0], &face_size[0]);
    face_roll[0] = 0;
    fdlib_getroll(0, &face_roll[0]);
    // The offsets move the face position in the screen's directions; the bands are
    // then laid about it, turned with the face.
    face_y[0] += offset_y;
    face_x[0] += offset_x;

    int32_t feature;
    if (!measure_laid_mouth_feature(grey_frame.get(), cmos_width, cmos_height, face_x[0], face_y[0], face_size[0],
                                    face_roll[0], &feature))
        return false;
    mouth_feature = feature;
    train_and_classify(mouth_feature);
    // Drawing the full-screen picture again is the costliest thing the program
    // does under a software renderer: only a change of picture or boxes asks for it.
    if (!display_is_current())
        glutPostRedisplay();
    // The grey frame is released here, and on every earlier return.
    return true;
}

void process_frame()
{
    report_verdict(step_frame());
}
