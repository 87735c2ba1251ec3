#include "render/display.h"

#include <GL/freeglut.h>
#include <GL/glu.h>
#include <cstdint>
#include <vector>

#include "state/app_state.h"
#include "face/face_detector.h"
#include "face/mouth_bands.h"

// The scene lays a 320 x 240 frame's pixel grid over the picture quad, one unit a
// pixel: the quad spans half that frame's width and height either side of the
// view's axis, and a face at column x, row y is drawn at (x - FRAME_HALF_WIDTH,
// y - FRAME_HALF_HEIGHT) whatever the delivered frame's size.
static const int32_t FRAME_HALF_WIDTH = 160;
static const int32_t FRAME_HALF_HEIGHT = 120;
// The quad's plane, and the boxes' one unit in front of it, so they pass GL_LESS.
static const double QUAD_DEPTH = -170.0;
static const double BOX_DEPTH = -169.0;
// The projection: vertical field of view in degrees and the near and far planes,
// which hold both depths.
static const double FIELD_OF_VIEW = 70.0;
static const double NEAR_PLANE = 3.0;
static const double FAR_PLANE = 370.0;
static const float BOX_LINE_WIDTH = 4.0f;

// A face of the detector's last run as its box shows it: column, row, size and
// the roll its bands are laid at.
struct face_seen {
    int32_t x, y, size, roll;
};

static bool operator==(const face_seen& a, const face_seen& b)
{
    return a.x == b.x && a.y == b.y && a.size == b.size && a.roll == b.roll;
}

// What the screen shows, as far as a redraw could change it: the bound picture,
// the faces of the detector's last run (as many as there is room for), whether
// they are drawn as boxes, and whether the current colour is red, which shows
// only on a quad without a picture.
struct screen_contents {
    GLint picture = -1;
    std::vector<face_seen> faces;
    bool boxes_drawn = false;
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
    for (int32_t i = 0; i < count; i++) {
        int32_t x, y, size, roll = 0;
        fdlib_getdetection(i, &x, &y, &size);
        fdlib_getroll(i, &roll);
        now.faces.push_back({x, y, size, bands_laid_roll(roll)});
    }
    now.boxes_drawn = show_box == 1 && !now.faces.empty();
    now.red = now.picture == 0 && (drawn_red || !now.faces.empty());
    return now;
}

bool display_is_current()
{
    const screen_contents now = contents_now();
    return now.picture == shown.picture && now.boxes_drawn == shown.boxes_drawn &&
           (!now.boxes_drawn || now.faces == shown.faces) && now.red == shown.red;
}

static void draw_picture_quad()
{
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3d(-double(FRAME_HALF_WIDTH), -double(FRAME_HALF_HEIGHT), QUAD_DEPTH);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3d(double(FRAME_HALF_WIDTH), -double(FRAME_HALF_HEIGHT), QUAD_DEPTH);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3d(double(FRAME_HALF_WIDTH), double(FRAME_HALF_HEIGHT), QUAD_DEPTH);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3d(-double(FRAME_HALF_WIDTH), double(FRAME_HALF_HEIGHT), QUAD_DEPTH);
    glEnd();
}

// The box of a face at (cx, cy) with size s, from its row 2s rows down and 2s
// wide, turned about (cx, cy) as its mouth bands are (face/mouth_bands.h), so the
// user sees where they lie. Upright it is drawn exactly from its integer corners.
static void draw_box(int32_t cx, int32_t cy, int32_t s, int32_t roll)
{
    glBegin(GL_LINE_STRIP);
    const band_turn turn = band_turn_for(roll);
    if (turn.sin_q == 0) {
        glVertex3d(double(cx - s), double(cy), BOX_DEPTH);
        glVertex3d(double(cx + s), double(cy), BOX_DEPTH);
        glVertex3d(double(cx + s), double(cy - 2 * s), BOX_DEPTH);
        glVertex3d(double(cx - s), double(cy - 2 * s), BOX_DEPTH);
        glVertex3d(double(cx - s), double(cy), BOX_DEPTH);
    } else {
        const double c = double(turn.cos_q) / BAND_TURN_ONE, sn = double(turn.sin_q) / BAND_TURN_ONE;
        const double corners[5][2] = {{-1, 0}, {1, 0}, {1, -2}, {-1, -2}, {-1, 0}};
        for (const auto& corner : corners) {
            const double u = corner[0] * s, v = corner[1] * s;
            glVertex3d(cx + u * c + v * sn, cy - u * sn + v * c, BOX_DEPTH);
        }
    }
    glEnd();
}

// One red box per face of the detector's last run, one unit in front of the quad.
// The red state is set for every face even while the boxes are hidden; DECAL keeps
// it off the pictures.
static void draw_face_boxes(const screen_contents& now)
{
    for (const face_seen& face : now.faces) {
        drawn_red = true;
        glLineWidth(BOX_LINE_WIDTH);
        glColor3f(1.0f, 0.0f, 0.0f);
        glDisable(GL_TEXTURE_2D);
        if (now.boxes_drawn)
            draw_box(face.x - FRAME_HALF_WIDTH, face.y - FRAME_HALF_HEIGHT, face.size, face.roll);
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
    draw_face_boxes(shown);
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
    gluPerspective(FIELD_OF_VIEW, double(width) / double(height), NEAR_PLANE, FAR_PLANE);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
