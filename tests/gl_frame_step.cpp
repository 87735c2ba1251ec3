#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "face/face_detector.h"
#include "app/frame_step.h"
#include "state/app_state.h"
#include "capture/frame_conversion.h"
#include "dib_fixture.h"
#include "gl_support.h"
#include "capture/driver/capture_driver.h"
#include "capture/driver/dib_packing.h"
#include "capture/driver/clipboard.h"
#include "capture/driver/dib_block.h"
#include "face/detector_controls.h"
#include "render/display.h"

namespace {

// Faces the scripted detector reports, and the frame it was handed.
std::vector<detected_face> scripted_faces;
int handed_width, handed_height;

void scripted_finder(const unsigned char*, int width, int height, int, std::vector<detected_face>* faces)
{
    handed_width = width;
    handed_height = height;
    *faces = scripted_faces;
}

// A 24-bit bottom-up block whose pixels are grey level `value` (one that the
// luminance keeps).
std::vector<uint8_t> grey_block(int32_t width, int32_t height, uint8_t value)
{
    return dib_block_with_header(width, height, size_t(width) * height * 3, value);
}

void paint(std::vector<uint8_t>* block, int32_t width, int32_t left, int32_t bottom, int32_t w, int32_t h,
           uint8_t value)
{
    for (int32_t r = bottom; r < bottom + h; r++)
        std::memset(block->data() + 40 + (size_t(r) * width + left) * 3, value, size_t(w) * 3);
}

// The message textures' case, with the detector scripted and no frame size yet.
struct FrameStep : MessageTexturesTest {
    void SetUp() override
    {
        MessageTexturesTest::SetUp();
        capture_window = nullptr;  // no driver: each step reads what the clipboard holds
        fdlib_set_finder(scripted_finder);
        scripted_faces.clear();
        reset_state();
    }
    void TearDown() override
    {
        fdlib_set_finder(nullptr);
        clipboard_clear();
        MessageTexturesTest::TearDown();
        reset_state();
    }
    static void reset_state()
    {
        reset_analysis_state();
        cmos_width = cmos_height = 0;
    }
};

// Near band 200 over a far band 80 under the face at (160, 120), size 10.
std::vector<uint8_t> smiling_block()
{
    std::vector<uint8_t> block = grey_block(320, 240, 100);
    paint(&block, 320, 150, 114, 20, 6, 200);
    paint(&block, 320, 150, 108, 20, 6, 80);
    return block;
}

}  // namespace

TEST_F(FrameStep, CompleteStepMeasuresTrainsBindsAndAsksForARedraw)
{
    std::vector<uint8_t> block = smiling_block();
    clipboard_set_dib(block.data(), block.size());
    scripted_faces = {{160, 120, 10}};
    training_phase = 1;
    int requests = redisplay_requests;

    process_frame();

    EXPECT_EQ(cmos_width, 320);
    EXPECT_EQ(cmos_height, 240);
    EXPECT_EQ(handed_width, 320);
    EXPECT_EQ(handed_height, 240);
    EXPECT_EQ(face_x[0], 160);
    EXPECT_EQ(face_y[0], 120);
    EXPECT_EQ(face_size[0], 10);
    EXPECT_EQ(mouth_feature, 120);
    EXPECT_EQ(neutral_count, 1u);
    EXPECT_EQ(neutral_mean, 120);
    EXPECT_EQ(bound_texture(), taking_neutral_texture);
    EXPECT_EQ(redisplay_requests - requests, 1);
    EXPECT_EQ(rgb_frame[0], 100);
    EXPECT_EQ(dib_header, nullptr) << "the bitmap is given back";
}

// Steps that stop early leave the feature, the training and the picture alone.
TEST_F(FrameStep, StepsThatEndEarly)
{
    struct early_case {
        const char* what;
        std::vector<detected_face> faces;
        bool takes_face;  // face 0 (with offsets) is stored
    };
    const early_case cases[] = {
        {"no face", {}, false},
        {"two faces", {{160, 120, 10}, {60, 60, 10}}, false},
        {"face too small for a band", {{160, 120, 1}}, true},
        {"face size 0", {{160, 120, 0}}, true},
        {"bands beyond the left edge", {{5, 120, 10}}, true},
        {"bands beyond the top edge", {{160, 250, 10}}, true},
        {"bands below the bottom row", {{160, 5, 10}}, true},
    };
    std::vector<uint8_t> block = smiling_block();
    clipboard_set_dib(block.data(), block.size());
    for (const early_case& c : cases) {
        reset_state();
        training_phase = 1;
        mouth_feature = -77;
        face_x[0] = face_y[0] = face_size[0] = -1;
        GLuint picture = names[2];
        glBindTexture(GL_TEXTURE_2D, picture);
        scripted_faces = c.faces;
        int requests = redisplay_requests;

        process_frame();

        EXPECT_EQ(cmos_width, 320) << c.what;
        EXPECT_EQ(mouth_feature, -77) << c.what;
        EXPECT_EQ(neutral_count, 0u) << c.what;
        EXPECT_EQ(bound_texture(), picture) << c.what;
        EXPECT_EQ(redisplay_requests, requests) << c.what;
        if (c.takes_face) {
            EXPECT_EQ(face_x[0], c.faces[0].x) << c.what;
            EXPECT_EQ(face_size[0], c.faces[0].size) << c.what;
        } else {
            EXPECT_EQ(face_x[0], -1) << c.what;
        }
    }
}

// The offsets move the measuring point from each step's own detection; they never add up.
TEST_F(FrameStep, OffsetsApplyToEachFreshDetection)
{
    std::vector<uint8_t> block = grey_block(320, 240, 100);
    paint(&block, 320, 153, 112, 20, 6, 200);  // the near band of (163, 118)
    paint(&block, 320, 153, 106, 20, 6, 80);
    clipboard_set_dib(block.data(), block.size());
    scripted_faces = {{160, 120, 10}};
    offset_x = 3;
    offset_y = -2;
    for (int step = 0; step < 3; step++) {
        mouth_feature = 0;
        process_frame();
        EXPECT_EQ(face_x[0], 163);
        EXPECT_EQ(face_y[0], 118);
        EXPECT_EQ(mouth_feature, 120);
    }
}

// A rolled face: the offsets move the face position in the screen's directions,
// then the bands are laid about it turned by the face's roll. The mouth painted
// turned by 30 degrees about (163, 118), near band 200 over far band 80, gives
// its upright feature (to within the nearest-pixel rounding at its edges); the
// same face reported upright measures it across the bands.
TEST_F(FrameStep, ARolledFaceHasItsBandsLaidAlongItAfterTheOffsets)
{
    const int32_t x = 163, y = 118, s = 30, h = 20;
    const double radians = 30.0 * M_PI / 180.0;
    std::vector<uint8_t> block = grey_block(320, 240, 100);
    for (int32_t r = 0; r < 240; r++)
        for (int32_t c = 0; c < 320; c++) {
            const double dx = c - x, dy = r - y;
            const double u = dx * std::cos(radians) - dy * std::sin(radians);
            const double v = dx * std::sin(radians) + dy * std::cos(radians);
            if (u >= -s - 0.5 && u < s - 0.5 && v < -0.5 && v >= -2 * h - 0.5)
                paint(&block, 320, c, r, 1, 1, v >= -h - 0.5 ? 200 : 80);
        }
    clipboard_set_dib(block.data(), block.size());
    offset_x = 3;
    offset_y = -2;
    scripted_faces = {{160, 120, s, 300}};
    process_frame();
    EXPECT_EQ(face_x[0], x);
    EXPECT_EQ(face_y[0], y);
    EXPECT_EQ(face_roll[0], 300);
    EXPECT_NEAR(mouth_feature, 120, 2);
    scripted_faces = {{160, 120, s, 0}};
    process_frame();
    EXPECT_LT(mouth_feature, 90) << "frame rows across the turned mouth";
}

// The first step frees the first frame's texture; the picture set-up left bound
// stays bound, and so does a picture made later under the freed name (GL may
// hand a deleted name out again, as to the failed-source picture made when a
// source fails late): later steps leave both alone.
TEST_F(FrameStep, TheFirstStepFreesTheFirstFrameAndNothingElse)
{
    const uint8_t first_frame[3] = {255, 140, 0};
    glGenTextures(1, &video_texture);
    glBindTexture(GL_TEXTURE_2D, video_texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, first_frame);
    const GLuint freed = video_texture;
    glBindTexture(GL_TEXTURE_2D, neutral_message_texture);
    std::vector<uint8_t> block = grey_block(320, 240, 100);
    clipboard_set_dib(block.data(), block.size());

    process_frame();  // no face
    EXPECT_FALSE(glIsTexture(freed)) << "the first frame's texture is freed";
    EXPECT_EQ(bound_texture(), neutral_message_texture);

    const uint8_t later_picture[3] = {150, 30, 30};
    glBindTexture(GL_TEXTURE_2D, freed);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, later_picture);
    for (int step = 0; step < 2; step++)
        process_frame();
    EXPECT_TRUE(glIsTexture(freed)) << "a later picture under the freed name is kept";
    EXPECT_EQ(bound_texture(), freed);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &freed);
    video_texture = 0;
}

// With no usable bitmap the step ends before it allocates or detects anything.
TEST_F(FrameStep, NoUsableBitmapEndsQuietly)
{
    struct block_case {
        const char* what;
        std::vector<uint8_t> block;
    };
    std::vector<uint8_t> lying = grey_block(320, 240, 100);
    lying.resize(40 + 320 * 3);  // says 240 rows, holds one
    std::vector<uint8_t> oversize = grey_block(1600, 1000, 0);  // 4.8 MB of pixels
    std::vector<uint8_t> short_header(20, 0);
    std::vector<uint8_t> top_down = grey_block(4, 4, 0);
    reinterpret_cast<bitmap_info_header*>(top_down.data())->height = -4;
    std::vector<uint8_t> wrong_depth = grey_block(4, 4, 0);
    reinterpret_cast<bitmap_info_header*>(wrong_depth.data())->bit_count = 32;
    const block_case cases[] = {
        {"nothing on the clipboard", {}},
        {"header promises more pixels than the block holds", lying},
        {"more pixels than rgb_frame holds", oversize},
        {"shorter than a header", short_header},
        {"negative height", top_down},
        {"32 bits a pixel", wrong_depth},
    };
    scripted_faces = {{160, 120, 10}};
    for (const block_case& c : cases) {
        if (c.block.empty())
            clipboard_clear();
        else
            clipboard_set_dib(c.block.data(), c.block.size());
        unsigned long detections = fdlib_counts().detections;
        int requests = redisplay_requests;
        process_frame();
        EXPECT_EQ(fdlib_counts().detections, detections) << c.what;
        EXPECT_EQ(redisplay_requests, requests) << c.what;
        EXPECT_EQ(dib_header, nullptr) << c.what;
    }
}

// Each step takes the size of its own bitmap, also when it changes between steps.
TEST_F(FrameStep, FrameSizeChangesTakeEffectInTheSameStep)
{
    struct size_case {
        int32_t width, height;
    };
    const size_case sizes[] = {{320, 240}, {640, 480}, {1, 1}, {0, 0}, {322, 241}, {320, 240}};
    for (const size_case& s : sizes) {
        std::vector<uint8_t> block = grey_block(s.width, s.height, 100);
        clipboard_set_dib(block.data(), block.size());
        unsigned long detections = fdlib_counts().detections;
        process_frame();
        EXPECT_EQ(cmos_width, s.width);
        EXPECT_EQ(cmos_height, s.height);
        EXPECT_EQ(handed_width, s.width);
        EXPECT_EQ(handed_height, s.height);
        EXPECT_EQ(fdlib_counts().detections, detections + 1);
    }
}

// Every step gives its grey frame back: many steps leave the heap where it was.
// A buffer that a library keeps once may come with the first steps; after them,
// the heap grows by less than 16 bytes a step, which one block kept per step
// (32 bytes at the least, the grey frame 76800) breaks.
TEST_F(FrameStep, TheGreyFrameIsReleasedOnEveryPath)
{
    std::vector<uint8_t> block = smiling_block();
    clipboard_set_dib(block.data(), block.size());
    const std::vector<detected_face> paths[] = {{}, {{160, 120, 10}}, {{160, 120, 1}}, {{2, 2, 10}}};
    training_phase = 3;
    const size_t steps = 400;
    for (const auto& faces : paths) {
        scripted_faces = faces;
        for (int i = 0; i < 10; i++)
            process_frame();  // warm up
        // A grey frame kept per step grows the heap in every round; a one-off
        // allocation elsewhere in the process (a library's thread) grows it in one.
        size_t least_growth = SIZE_MAX;
        for (int round = 0; round < 3; round++) {
            const size_t in_use = mallinfo2().uordblks;
            for (size_t i = 0; i < steps; i++)
                process_frame();
            const size_t after = mallinfo2().uordblks;
            least_growth = std::min(least_growth, after > in_use ? after - in_use : 0);
        }
        EXPECT_LT(least_growth, steps * 16) << "the heap grew by at least " << least_growth << " bytes a round";
    }
}

// On real frames of one face, with the real detector, the step's feature equals
// the band means worked out directly from the grey frame at the reported position.
TEST_F(FrameStep, PortraitFeatureMatchesTheBandsWorkedOutDirectly)
{
    fdlib_set_finder(nullptr);
    cv::Mat portrait = cv::imread(SMILE_FIXTURE_DIR "/astronaut.png", cv::IMREAD_COLOR);
    ASSERT_FALSE(portrait.empty());
    training_phase = 1;
    const cv::Point shifts[] = {{0, 0}, {-12, 0}, {9, 5}, {0, -7}, {20, 10}};
    for (const cv::Point& shift : shifts) {
        cv::Mat moved;
        cv::Mat move = (cv::Mat_<double>(2, 3) << 1, 0, shift.x, 0, 1, shift.y);
        cv::warpAffine(portrait, moved, move, portrait.size(), cv::INTER_NEAREST, cv::BORDER_REPLICATE);
        std::vector<uint8_t> block = make_dib_block(moved);
        clipboard_set_dib(block.data(), block.size());
        mouth_feature = INT32_MIN;

        process_frame();

        ASSERT_EQ(fdlib_getndetections(), 1) << "shift " << shift;
        ASSERT_NE(mouth_feature, INT32_MIN) << "shift " << shift;
        // The grey frame in the block's bottom-up rows, and the two bands as rectangles of it.
        cv::Mat grey(240, 320, CV_8UC1);
        for (int r = 0; r < 240; r++)
            for (int c = 0; c < 320; c++) {
                const uint8_t* p = &block[40 + (size_t(r) * 320 + c) * 3];
                grey.at<uint8_t>(r, c) = grey_level(p[2], p[1], p[0]);
            }
        const int x = face_x[0], y = face_y[0], s = face_size[0], h = 2 * s / 3;
        const double area = 2.0 * s * h;
        const double near_sum = cv::sum(grey(cv::Rect(x - s, y - h, 2 * s, h)))[0];
        const double far_sum = cv::sum(grey(cv::Rect(x - s, y - 2 * h, 2 * s, h)))[0];
        const int expected = int(std::floor(near_sum / area)) - int(std::floor(far_sum / area));
        EXPECT_EQ(mouth_feature, expected) << "shift " << shift;
    }
}

// A redraw is asked for only when the screen would change: a still face over a
// whole training and classification asks for one per picture change, a moving
// face with the boxes shown for one per step.
TEST_F(FrameStep, RedrawsFollowWhatTheScreenShows)
{
    std::vector<uint8_t> block = smiling_block();
    clipboard_set_dib(block.data(), block.size());
    reshape_window(320, 240);
    const struct {
        const char* what;
        int32_t show_box;
        bool moving;
        int redraws;  // over the 60 steps below
    } cases[] = {
        // neutral message, smile message, training completed, smile (a tie is a smile)
        // the taking pictures at steps 0 and 25, the next phase's at 20 and 45, the verdict at 50
        {"still face, boxes hidden", 0, false, 5},
        {"still face, boxes shown", 1, false, 5},
        {"moving face, boxes hidden", 0, true, 5},
        {"moving face, boxes shown", 1, true, 60},
    };
    for (const auto& c : cases) {
        reset_state();
        glBindTexture(GL_TEXTURE_2D, 0);
        show_box = c.show_box;
        display_scene();  // what the screen shows before the first step
        int requests = redisplay_requests;
        for (int step = 0; step < 60; step++) {
            if (step == 0 || step == 25 || step == 50)
                training_phase++;
            const int32_t shift = c.moving ? step % 2 : 0;  // a pixel of jitter, as a real face gives
            scripted_faces = {{160 + shift, 120, 10}};
            const int before = redisplay_requests;
            process_frame();
            if (redisplay_requests != before)
                display_scene();  // as GLUT does for a posted redisplay
        }
        EXPECT_EQ(redisplay_requests - requests, c.redraws) << c.what;
        EXPECT_EQ(bound_texture(), smile_texture) << c.what;
    }
    show_box = 0;
}
