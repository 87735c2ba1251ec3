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
// The quad's plane, and the boxes' one unit in front of it, so they pass GL_LESS;
// the mouth bands' thin outlines between the two, so the boxes stay whole where
// the lines meet (at zero offsets the bands share the box's top and sides).
static const double QUAD_DEPTH = -170.0;
static const double BOX_DEPTH = -169.0;
static const double BAND_DEPTH = -169.5;
// The projection: vertical field of view in degrees and the near and far planes,
// which hold both depths.
static const double FIELD_OF_VIEW = 70.0;
static const double NEAR_PLANE = 3.0;
static const double FAR_PLANE = 370.0;
static const float BOX_LINE_WIDTH = 4.0f;
// The mouth bands: thin, in cyan, which no picture and no box shows.
static const float BAND_LINE_WIDTH = 1.5f;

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
// they are drawn as boxes, where the one face's mouth bands are measured (the
// offsets), and whether the current colour is red, which shows only on a quad
// without a picture.
struct screen_contents {
    GLint picture = -1;
    std::vector<face_seen> faces;
    bool boxes_drawn = false;
    int32_t offset_x = 0, offset_y = 0;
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
    now.offset_x = offset_x;
    now.offset_y = offset_y;
    now.red = now.picture == 0 && (drawn_red || !now.faces.empty());
    return now;
}

bool display_is_current()
{
    const screen_contents now = contents_now();
    return now.picture == shown.picture && now.boxes_drawn == shown.boxes_drawn &&
           (!now.boxes_drawn || (now.faces == shown.faces && now.offset_x == shown.offset_x &&
                                 now.offset_y == shown.offset_y)) &&
           now.red == shown.red;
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

// A strip through points given in a face's own directions (u across, v up), laid
// about (cx, cy) with the face's band turn, as band_pixel lays them. Upright the
// points are the frame's whole pixels exactly.
static void draw_turned_strip(int32_t cx, int32_t cy, const band_turn& turn, const double (*points)[2], int count,
                              double depth)
{
    const double c = double(turn.cos_q) / BAND_TURN_ONE, sn = double(turn.sin_q) / BAND_TURN_ONE;
    glBegin(GL_LINE_STRIP);
    for (int i = 0; i < count; i++) {
        const double u = points[i][0], v = points[i][1];
        glVertex3d(cx + u * c + v * sn, cy - u * sn + v * c, depth);
    }
    glEnd();
}

// The box of a face at (cx, cy) with size s, from its row 2s rows down and 2s
// wide, turned about (cx, cy) as its mouth bands are (face/mouth_bands.h), so the
// user sees where they lie.
static void draw_box(int32_t cx, int32_t cy, int32_t s, int32_t roll)
{
    const double d = s;
    const double corners[5][2] = {{-d, 0}, {d, 0}, {d, -2 * d}, {-d, -2 * d}, {-d, 0}};
    draw_turned_strip(cx, cy, band_turn_for(roll), corners, 5, BOX_DEPTH);
}

// The two mouth bands of the one face, where the frame step measures them: its
// position moved by the offsets, columns x - s to x + s - 1, the near band the h
// rows below the point and the far band the h rows below that, turned with the
// face as they are measured. Only when the frame step measures one face.
static void draw_mouth_bands(const screen_contents& now)
{
    if (!now.boxes_drawn || now.faces.size() != 1)
        return;
    const face_seen& face = now.faces[0];
    const double s = face.size, h = band_height(face.size);
    if (h <= 0)
        return;
    const double near_band[5][2] = {{-s, 0}, {s, 0}, {s, -h}, {-s, -h}, {-s, 0}};
    const double far_band[5][2] = {{-s, -h}, {s, -h}, {s, -2 * h}, {-s, -2 * h}, {-s, -h}};
    const int32_t cx = face.x + now.offset_x - FRAME_HALF_WIDTH, cy = face.y + now.offset_y - FRAME_HALF_HEIGHT;
    const band_turn turn = band_turn_for(face.roll);
    glLineWidth(BAND_LINE_WIDTH);
    glColor3f(0.0f, 1.0f, 1.0f);
    glDisable(GL_TEXTURE_2D);
    draw_turned_strip(cx, cy, turn, near_band, 5, BAND_DEPTH);
    draw_turned_strip(cx, cy, turn, far_band, 5, BAND_DEPTH);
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
    // The bands before the boxes, which leave the colour red and the width 4.
    draw_mouth_bands(shown);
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
