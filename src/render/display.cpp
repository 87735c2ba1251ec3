#include "render/display.h"

#include <GL/freeglut.h>
#include <GL/glu.h>
#include <cstdint>
#include <vector>

#include "state/app_state.h"
#include "face/face_detector.h"

// What the screen shows, as far as a redraw could change it: the bound picture,
// the boxes drawn (x, y, size of each), and whether the current colour is red,
// which shows only on a quad without a picture.
struct screen_contents {
    GLint picture = -1;
    std::vector<int32_t> boxes;
    bool red = false;
};

static screen_contents shown;  // what the last display drew
static bool drawn_red = false;  // a display found faces: the current colour is red

static screen_contents contents_now()
{
    screen_contents now;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &now.picture);
    int32_t count = fdlib_getndetections();
    if (count > FDLIB_MAX_DETECTIONS)
        count = FDLIB_MAX_DETECTIONS;
    if (show_box == 1) {
        for (int32_t i = 0; i < count; i++) {
            int32_t x, y, size;
            fdlib_getdetection(i, &x, &y, &size);
            now.boxes.insert(now.boxes.end(), {x, y, size});
        }
    }
    now.red = now.picture == 0 && (drawn_red || count > 0);
    return now;
}

bool display_is_current()
{
    const screen_contents now = contents_now();
    return now.picture == shown.picture && now.boxes == shown.boxes && now.red == shown.red;
}

static void draw_picture_quad()
{
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3d(-160.0, -120.0, -170.0);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3d(160.0, -120.0, -170.0);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3d(160.0, 120.0, -170.0);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3d(-160.0, 120.0, -170.0);
    glEnd();
}

// One red box per face of the detector's last run, one unit in front of the quad.
// The red state is set for every face even while the boxes are hidden; DECAL keeps
// it off the pictures.
static void draw_face_boxes()
{
    int32_t x[FDLIB_MAX_DETECTIONS];
    int32_t y[FDLIB_MAX_DETECTIONS];
    int32_t size[FDLIB_MAX_DETECTIONS];
    int32_t count = fdlib_getndetections();
    if (count > FDLIB_MAX_DETECTIONS)
        count = FDLIB_MAX_DETECTIONS;
    for (int32_t i = 0; i < count; i++) {
        fdlib_getdetection(i, &x[i], &y[i], &size[i]);
        int32_t cx = x[i] - 160;
        int32_t cy = y[i] - 120;
        int32_t s = size[i];
        drawn_red = true;
        glLineWidth(4.0f);
        glColor3f(1.0f, 0.0f, 0.0f);
        glDisable(GL_TEXTURE_2D);
        if (show_box == 1) {
            glBegin(GL_LINE_STRIP);
            glVertex3d(double(cx - s), double(cy), -169.0);
            glVertex3d(double(cx + s), double(cy), -169.0);
            glVertex3d(double(cx + s), double(cy - 2 * s), -169.0);
            glVertex3d(double(cx - s), double(cy - 2 * s), -169.0);
            glVertex3d(double(cx - s), double(cy), -169.0);
            glEnd();
        }
    }
}

void display_scene()
{
    shown = contents_now();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    draw_picture_quad();
    draw_face_boxes();
    glEnable(GL_TEXTURE_2D);
    glutSwapBuffers();
}

void reshape_window(int width, int height)
{
    // A minimised window reports height 0: keep the aspect finite.
    if (height == 0)
        height = 1;
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(70.0, double(width) / double(height), 3.0, 370.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
