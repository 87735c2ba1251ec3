/*
 * Gives the program's shared state its one definition, all of it zero or null at start except
 * detector_setting.
 */
#include "state/app_state.h"

int32_t cmos_width = 0;
int32_t cmos_height = 0;
// Rows are packed at three bytes a pixel: 1280 x 720 takes 2764800 bytes and fits, 1920 x 1080
// would need 6220800 and does not.
uint8_t rgb_frame[RGB_FRAME_CAPACITY];
const bitmap_info_header* dib_header = nullptr;
const uint8_t* dib_pixels = nullptr;
clipboard_block* clipboard_handle = nullptr;

video_capture_window* capture_window = nullptr;

// Stays 0, OpenGL's name for no texture, unless init_scene grabs a first frame that fits
// rgb_frame.
GLuint video_texture = 0;
GLuint neutral_message_texture = 0;
GLuint smile_message_texture = 0;
GLuint training_completed_texture = 0;
GLuint taking_neutral_texture = 0;
GLuint taking_smile_texture = 0;
GLuint training_failed_texture = 0;
GLuint frown_texture = 0;
GLuint smile_texture = 0;

float detector_setting = 1.0f;
int32_t face_x[MAX_FACES];
int32_t face_y[MAX_FACES];
int32_t face_size[MAX_FACES];
int32_t face_roll[MAX_FACES];
int32_t mouth_feature = 0;

int32_t offset_x = 0;
int32_t offset_y = 0;
// Only exactly 1 draws the boxes and mouth bands.
int32_t show_box = 0;
int32_t training_phase = PHASE_WAITING;

uint32_t neutral_count = 0;
int32_t neutral_total = 0;
int32_t neutral_mean = 0;
uint32_t smile_count = 0;
int32_t smile_total = 0;
int32_t smile_mean = 0;
int32_t neutral_features[TRAINING_FRAMES];
int32_t smile_features[TRAINING_FRAMES];
int32_t training_failed = 0;

picture_verdict bound_verdict = NOT_A_VERDICT;

int32_t print_verdicts = 0;
