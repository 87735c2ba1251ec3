// The process-wide state that every part of the program reads and writes by name.
#pragma once
#include <GL/gl.h>
#include <cstdint>

// The capture stand-in's handles, named only: a file that reads the state needs
// none of their insides (nor OpenCV's headers).
struct bitmap_info_header;
struct clipboard_block;
struct video_capture_window;

// MAX_FACES is the face detector's FDLIB_MAX_DETECTIONS; the state includes no other
// module, so the frame step, which sees both, checks that they agree.
constexpr int32_t RGB_FRAME_CAPACITY = 4600000, MAX_FACES = 256, TRAINING_FRAMES = 20;

// frame geometry and buffers
extern int32_t cmos_width;
extern int32_t cmos_height;
extern uint8_t rgb_frame[RGB_FRAME_CAPACITY];
extern const bitmap_info_header* dib_header;
extern const uint8_t* dib_pixels;
extern clipboard_block* clipboard_handle;

// capture handle
extern video_capture_window* capture_window;

// textures
extern GLuint video_texture;
extern GLuint neutral_message_texture;
extern GLuint smile_message_texture;
extern GLuint training_completed_texture;
extern GLuint frown_texture;
extern GLuint smile_texture;
// shown while a class's frames are taken, so a press of space shows at once
extern GLuint taking_neutral_texture;
extern GLuint taking_smile_texture;
// shown in place of the verdicts when the training cannot tell a smile
extern GLuint training_failed_texture;

// detection and feature
extern float detector_setting;
extern int32_t face_x[MAX_FACES];
extern int32_t face_y[MAX_FACES];
extern int32_t face_size[MAX_FACES];
// the face's roll in tenths of a degree (fdlib_getroll); the bands turn with it
extern int32_t face_roll[MAX_FACES];
extern int32_t mouth_feature;

// user settings
extern int32_t offset_x;
extern int32_t offset_y;
extern int32_t show_box;
extern int32_t training_phase;
// training_phase counts the presses of space that moved training on: waiting,
// then the neutral frames, the smile frames, and from the third on classifying.
constexpr int32_t PHASE_WAITING = 0, PHASE_NEUTRAL = 1, PHASE_SMILE = 2, PHASE_CLASSIFYING = 3;

// training accumulators
extern uint32_t neutral_count;
extern int32_t neutral_total;
extern int32_t neutral_mean;
extern uint32_t smile_count;
extern int32_t smile_total;
extern int32_t smile_mean;
// every training frame's feature in the order taken, for the check when recognition starts
extern int32_t neutral_features[TRAINING_FRAMES];
extern int32_t smile_features[TRAINING_FRAMES];
// 1 from the press that starts recognition when the training cannot tell a smile
// (training_took), until r trains again or a further space goes on with it
extern int32_t training_failed;

// What the picture train_and_classify bound last says, named where it is bound:
// smile or frown while classifying, NOT_A_VERDICT for the training's pictures.
// VERDICT_NONE is the verdict lines' own: no face classified for a while.
enum picture_verdict : int32_t { NOT_A_VERDICT, VERDICT_SMILE, VERDICT_FROWN, VERDICT_NONE };
extern picture_verdict bound_verdict;

// output: 1 with --verdicts, when standard output carries a line per change of verdict
extern int32_t print_verdicts;
