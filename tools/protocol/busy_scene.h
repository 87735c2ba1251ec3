// A busy room as a camera or a TV scene shows it, made from the portrait alone and
// fixed by a seed: cuts every 2-5 s between shots of one person moving as a webcam
// sees them, of two or three people, of a picture that keeps changing with no face
// to find (a panning background, people turned away or seen from behind), and of
// a face that enters rolled by 15-35 degrees; people walk in from the sides and
// leave. Every frame is labelled with the frontal faces in view and which of them
// came into view in that frame.
#pragma once
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

enum { BUSY_WIDTH = 320, BUSY_HEIGHT = 240, BUSY_FPS = 30, BUSY_SCENE_FRAMES = 1980 };

enum busy_shot_kind { SHOT_ONE_PERSON, SHOT_SEVERAL, SHOT_EMPTY_CHANGING, SHOT_ENTERING_TILTED, BUSY_SHOT_KINDS };
extern const char* const BUSY_SHOT_NAMES[BUSY_SHOT_KINDS];

// How a face came into view: with a cut (the shot's first frame), walking in from
// a side upright, rolled by 15 degrees or more (walking in or stepping into view),
// or walking in upright while the picture changes with no face in it (the
// empty-but-changing shots' last second).
enum busy_entrance { ENTER_CUT, ENTER_SIDE, ENTER_TILTED, ENTER_INTO_CHANGING, BUSY_ENTRANCES };
extern const char* const BUSY_ENTRANCE_NAMES[BUSY_ENTRANCES];

// One frontal face in view: its square (the jaw's width, about the landmarks'
// mean) in top-down frame pixels, its roll, and whether it came into view here.
struct busy_face {
    cv::Rect2d box;
    double roll_degrees;  // counter-clockwise in the picture
    bool entered;
    busy_entrance entrance;
};

struct busy_label {
    int shot;  // the shot's index; a cut is where it changes
    busy_shot_kind kind;
    std::vector<busy_face> faces;  // the frontal faces wholly in view
    int entered;                   // how many of them came into view in this frame
    int turned_away;               // people in view turned away or seen from behind
    int partly_in_view;            // people facing the camera whose face is not wholly in view
};

struct busy_frame {
    cv::Mat bgr;  // BUSY_WIDTH x BUSY_HEIGHT, 8-bit BGR
    busy_label label;
};

// Where the portrait's face is: the mean of dlib's 68 landmarks and the distance
// across the jaw line's ends, in the portrait's pixels.
static const double BUSY_FACE_CENTRE_X = 133.0, BUSY_FACE_CENTRE_Y = 106.0, BUSY_FACE_WIDTH = 77.0;

// A face counts as frontal while a turn squeezes it to no less than this share of its width.
static const double BUSY_FRONTAL_SQUEEZE = 0.75;

// `frames` frames of the busy room from the 320 x 240 portrait (BGR), fixed by the seed.
std::vector<busy_frame> make_busy_scene(const cv::Mat& portrait_bgr, uint64_t seed, int frames);

// `frames` frames of a still room with nobody in view: one background, fresh sensor
// noise and JPEG every frame.
std::vector<cv::Mat> make_empty_room(const cv::Mat& portrait_bgr, uint64_t seed, int frames);
