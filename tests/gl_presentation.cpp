// The presentation under real OpenGL: message textures, the scene set-up, and
// what display_scene puts on the screen, read back from an offscreen target.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "face/face_detector.h"
#include "app/frame_step.h"
#include "state/app_state.h"
#include "capture/driver/capture_driver.h"
#include "capture/driver/dib_packing.h"
#include "capture/driver/clipboard.h"
#include "face/detector_controls.h"
#include "face/mouth_bands.h"
#include "render/display.h"
#include "render/message_pictures.h"
#include "render/scene_setup.h"
#include "render/source_failed_picture.h"
#include "gl_support.h"

namespace {

// ---- scripted detections

std::vector<detected_face> scripted_faces;

void scripted_finder(const unsigned char*, int, int, int, std::vector<detected_face>* faces)
{
    *faces = scripted_faces;
}

// Runs one detection that reports exactly these faces.
void report_faces(const std::vector<detected_face>& faces)
{
    static unsigned char grey[320 * 240];
    scripted_faces = faces;
    fdlib_set_finder(scripted_finder);
    fdlib_detectfaces(grey, 320, 240, 1);
}

// ---- files

std::string temp_path(const char* name)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr && dir[0] != '\0' ? dir : "/tmp") + "/gl_presentation_" +
           std::to_string(getpid()) + "_" + name;
}

void put_le(std::vector<uint8_t>* out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        out->push_back(uint8_t(value >> (8 * i)));
}

// Writes a plain 24-bit bottom-up BMP; rgb is packed red-green-blue, bottom row first.
void write_bmp24(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb)
{
    uint32_t row_bytes = (uint32_t(width) * 3 + 3) & ~3u;
    std::vector<uint8_t> file;
    file.push_back('B');
    file.push_back('M');
    put_le(&file, 54 + row_bytes * height, 4);
    put_le(&file, 0, 4);
    put_le(&file, 54, 4);
    put_le(&file, 40, 4);
    put_le(&file, uint32_t(width), 4);
    put_le(&file, uint32_t(height), 4);
    put_le(&file, 1, 2);
    put_le(&file, 24, 2);
    put_le(&file, 0, 4);
    put_le(&file, row_bytes * height, 4);
    put_le(&file, 2835, 4);
    put_le(&file, 2835, 4);
    put_le(&file, 0, 4);
    put_le(&file, 0, 4);
    for (int row = 0; row < height; row++) {
        for (int column = 0; column < width; column++) {
            const uint8_t* p = &rgb[3 * (size_t(row) * width + column)];
            file.push_back(p[2]);
            file.push_back(p[1]);
            file.push_back(p[0]);
        }
        for (uint32_t pad = uint32_t(width) * 3; pad < row_bytes; pad++)
            file.push_back(0);
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
}

void write_bytes(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A picture whose every pixel differs from its neighbours: row-major, bottom row first.
std::vector<uint8_t> patterned_pixels(int width, int height)
{
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (int row = 0; row < height; row++) {
        for (int column = 0; column < width; column++) {
            uint8_t* p = &rgb[3 * (size_t(row) * width + column)];
            p[0] = uint8_t(20 + 37 * column);
            p[1] = uint8_t(10 + 61 * row);
            p[2] = uint8_t(5 + 13 * column + 29 * row);
        }
    }
    return rgb;
}

// ---- GL read-back

GLint get_int(GLenum what)
{
    GLint value = 0;
    glGetIntegerv(what, &value);
    return value;
}

GLint texture_level_int(GLenum what)
{
    GLint value = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, what, &value);
    return value;
}

GLint texture_int(GLenum what)
{
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, what, &value);
    return value;
}

GLint texture_env_mode()
{
    GLint mode = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    return mode;
}

// The bound texture's level 0 as packed red-green-blue.
std::vector<uint8_t> bound_texels()
{
    std::vector<uint8_t> texels(size_t(texture_level_int(GL_TEXTURE_WIDTH)) * texture_level_int(GL_TEXTURE_HEIGHT) * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return texels;
}

struct rgb {
    int r, g, b;
};

bool operator==(const rgb& a, const rgb& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

bool operator!=(const rgb& a, const rgb& b)
{
    return !(a == b);
}

std::ostream& operator<<(std::ostream& os, const rgb& c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

const rgb CLEAR_BLUE = {0, 0, 255};
const rgb WHITE = {255, 255, 255};
const rgb RED = {255, 0, 0};

bool is_red(const rgb& c)
{
    return c.r > 200 && c.g < 60 && c.b < 60;
}

// An offscreen colour and depth target that display_scene draws into, so the
// picture survives its buffer swap and can have any size.
struct offscreen_target {
    GLuint framebuffer = 0;
    GLuint colour = 0;
    GLuint depth = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // RGBA, bottom row first
};

void open_target(offscreen_target* target, int width, int height)
{
    target->width = width;
    target->height = height;
    glGenFramebuffers(1, &target->framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
    glGenRenderbuffers(1, &target->colour);
    glBindRenderbuffer(GL_RENDERBUFFER, target->colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target->colour);
    glGenRenderbuffers(1, &target->depth);
    glBindRenderbuffer(GL_RENDERBUFFER, target->depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, target->depth);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    reshape_window(width, height);
}

void close_target(offscreen_target* target)
{
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteRenderbuffers(1, &target->colour);
    glDeleteRenderbuffers(1, &target->depth);
    glDeleteFramebuffers(1, &target->framebuffer);
    *target = offscreen_target();
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
}

// display_scene into the target, then the target's pixels.
void display_into(offscreen_target* target)
{
    display_scene();
    glFinish();
    target->pixels.assign(size_t(target->width) * target->height * 4, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, target->width, target->height, GL_RGBA, GL_UNSIGNED_BYTE, target->pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

rgb pixel_at(const offscreen_target& target, int x, int y)
{
    const uint8_t* p = &target.pixels[4 * (size_t(y) * target.width + x)];
    return rgb{p[0], p[1], p[2]};
}

// Whether a red pixel lies within `reach` pixels of (x, y).
bool red_near(const offscreen_target& target, double x, double y, int reach)
{
    for (int dy = -reach; dy <= reach; dy++) {
        for (int dx = -reach; dx <= reach; dx++) {
            int px = int(std::lround(x)) + dx;
            int py = int(std::lround(y)) + dy;
            if (px >= 0 && py >= 0 && px < target.width && py < target.height && is_red(pixel_at(target, px, py)))
                return true;
        }
    }
    return false;
}

// How many red pixels a horizontal line has across it (up and down its column)
// near (x, y); 0 when none is there.
int red_rows_across(const offscreen_target& target, double x, double y)
{
    const int px = int(std::lround(x));
    int row = -1;
    for (int py = int(std::lround(y)) - 1; py <= int(std::lround(y)) + 1 && row < 0; py++)
        if (py >= 0 && py < target.height && is_red(pixel_at(target, px, py)))
            row = py;
    if (row < 0)
        return 0;
    int low = row, high = row;
    while (low > 0 && is_red(pixel_at(target, px, low - 1)))
        low--;
    while (high + 1 < target.height && is_red(pixel_at(target, px, high + 1)))
        high++;
    return high - low + 1;
}

int red_pixel_count(const offscreen_target& target)
{
    int count = 0;
    for (int y = 0; y < target.height; y++)
        for (int x = 0; x < target.width; x++)
            count += is_red(pixel_at(target, x, y));
    return count;
}

// Where a scene point at depth `distance` in front of the eye lands in a window
// of the given size, under a 70-degree vertical field of view (window pixels,
// origin bottom left).
void project(double x, double y, double distance, int width, int height, double* px, double* py)
{
    const double pi = std::acos(-1.0);
    double half_height = distance * std::tan(35.0 * pi / 180.0);
    double half_width = half_height * double(width) / double(height);
    *px = (x / half_width + 1.0) * 0.5 * width;
    *py = (y / half_height + 1.0) * 0.5 * height;
}

// A texture of the given texels, sampled nearest so the screen shows them exactly.
GLuint make_texture(int width, int height, const std::vector<uint8_t>& rgb_texels)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb_texels.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return name;
}

// Bottom left, bottom right, top left, top right: none of them red, white or the clear blue.
const std::vector<uint8_t> QUADRANT_TEXELS = {30, 170, 60, 200, 190, 40, 110, 40, 170, 0, 128, 128};
const rgb QUADRANT_COLOURS[4] = {{30, 170, 60}, {200, 190, 40}, {110, 40, 170}, {0, 128, 128}};

// ---- fixtures

// The fixed state that the scene set-up leaves for drawing, with no faces, the
// boxes hidden and the GL default colour; undone after each test.
struct Presentation : testing::Test {
    offscreen_target target;
    std::vector<GLuint> textures;

    void SetUp() override
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glDepthFunc(GL_LESS);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_TEXTURE_2D);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
        glColor3f(1.0f, 1.0f, 1.0f);
        glLineWidth(1.0f);
        glBindTexture(GL_TEXTURE_2D, 0);
        show_box = 0;
        report_faces({});
    }

    void TearDown() override
    {
        report_faces({});
        fdlib_set_finder(nullptr);
        show_box = 0;
        offset_x = offset_y = 0;
        glColor3f(1.0f, 1.0f, 1.0f);
        glLineWidth(1.0f);
        glBindTexture(GL_TEXTURE_2D, 0);
        if (!textures.empty())
            glDeleteTextures(GLsizei(textures.size()), textures.data());
        if (target.framebuffer != 0)
            close_target(&target);
        reshape_window(320, 240);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    GLuint keep(GLuint name)
    {
        textures.push_back(name);
        return name;
    }
};

// ---- message pictures

struct picture_size {
    int width;
    int height;
};

void PrintTo(const picture_size& c, std::ostream* os)
{
    *os << c.width << " x " << c.height;
}

class MessagePictureUpload : public Presentation, public testing::WithParamInterface<picture_size> {};

// Widths that are not a multiple of 4 catch an upload that assumes padded rows.
TEST_P(MessagePictureUpload, TexelsEqualTheFilesPixelsBottomRowFirst)
{
    picture_size size = GetParam();
    std::vector<uint8_t> pixels = patterned_pixels(size.width, size.height);
    std::string path = temp_path("upload.bmp");
    write_bmp24(path, size.width, size.height, pixels);

    GLuint name = keep(load_message_texture(path.c_str()));
    std::remove(path.c_str());

    EXPECT_NE(name, 0u);
    EXPECT_EQ(GLuint(get_int(GL_TEXTURE_BINDING_2D)), name);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(texture_level_int(GL_TEXTURE_WIDTH), size.width);
    EXPECT_EQ(texture_level_int(GL_TEXTURE_HEIGHT), size.height);
    EXPECT_EQ(bound_texels(), pixels);
    EXPECT_EQ(texture_env_mode(), GL_MODULATE);
    EXPECT_EQ(texture_int(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(texture_int(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(texture_int(GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(texture_int(GL_TEXTURE_WRAP_T), GL_REPEAT);
    EXPECT_EQ(get_int(GL_UNPACK_ALIGNMENT), 4);
}

INSTANTIATE_TEST_SUITE_P(Widths, MessagePictureUpload,
                         testing::Values(picture_size{4, 2}, picture_size{3, 2}, picture_size{5, 3},
                                         picture_size{1, 1}, picture_size{7, 4}),
                         [](const testing::TestParamInfo<picture_size>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

TEST_F(Presentation, TwoLoadsOfOneFileGiveTwoTextures)
{
    std::string path = temp_path("twice.bmp");
    write_bmp24(path, 4, 2, patterned_pixels(4, 2));
    GLuint first = keep(load_message_texture(path.c_str()));
    GLuint second = keep(load_message_texture(path.c_str()));
    std::remove(path.c_str());

    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(first, second);
    glBindTexture(GL_TEXTURE_2D, first);
    EXPECT_EQ(bound_texels(), patterned_pixels(4, 2));
}

struct unreadable_picture {
    const char* label;
    const char* contents;  // null: no file at all
    size_t length;
};

void PrintTo(const unreadable_picture& c, std::ostream* os)
{
    *os << c.label;
}

class UnreadablePicture : public Presentation, public testing::WithParamInterface<unreadable_picture> {};

// The fault shows as a magenta and black checker, and loading goes on.
TEST_P(UnreadablePicture, GetsTheSubstituteCheckerAndAnErrorLine)
{
    unreadable_picture c = GetParam();
    std::string path = temp_path((std::string(c.label) + ".bmp").c_str());
    if (c.contents != nullptr)
        write_bytes(path, std::string(c.contents, c.length));

    testing::internal::CaptureStderr();
    GLuint name = keep(load_message_texture(path.c_str()));
    std::string errors = testing::internal::GetCapturedStderr();
    std::remove(path.c_str());

    EXPECT_NE(errors.find("Error: "), std::string::npos) << errors;
    if (c.contents == nullptr) {
        EXPECT_NE(errors.find("Error: Failed to open DIB file " + path + "."), std::string::npos) << errors;
    }

    EXPECT_NE(name, 0u);
    EXPECT_EQ(GLuint(get_int(GL_TEXTURE_BINDING_2D)), name);
    ASSERT_EQ(texture_level_int(GL_TEXTURE_WIDTH), 8);
    ASSERT_EQ(texture_level_int(GL_TEXTURE_HEIGHT), 8);
    std::vector<uint8_t> texels = bound_texels();
    for (int row = 0; row < 8; row++) {
        for (int column = 0; column < 8; column++) {
            const uint8_t* t = &texels[3 * (row * 8 + column)];
            uint8_t lit = ((row + column) % 2 == 0) ? 255 : 0;
            EXPECT_EQ(rgb({t[0], t[1], t[2]}), rgb({lit, 0, lit})) << "texel " << column << ", " << row;
        }
    }
    EXPECT_EQ(texture_env_mode(), GL_MODULATE);
    EXPECT_EQ(texture_int(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(texture_int(GL_TEXTURE_WRAP_S), GL_REPEAT);

    // A later picture still loads as usual.
    std::string good = temp_path("after_fault.bmp");
    write_bmp24(good, 4, 2, patterned_pixels(4, 2));
    keep(load_message_texture(good.c_str()));
    std::remove(good.c_str());
    EXPECT_EQ(bound_texels(), patterned_pixels(4, 2));
}

const char NOT_A_BITMAP[] = "GIF89a this is no bitmap at all";
const char HEADER_ONLY[] = "BM\x46\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00";

INSTANTIATE_TEST_SUITE_P(Faults, UnreadablePicture,
                         testing::Values(unreadable_picture{"missing", nullptr, 0},
                                         unreadable_picture{"empty", "", 0},
                                         unreadable_picture{"not_a_bitmap", NOT_A_BITMAP, sizeof NOT_A_BITMAP - 1},
                                         unreadable_picture{"header_only", HEADER_ONLY, sizeof HEADER_ONLY - 1}),
                         [](const testing::TestParamInfo<unreadable_picture>& info) { return info.param.label; });

// ---- scene set-up

// Keeps every capture window the set-up makes reachable to the very end of the
// run (never destroyed, so no exit-time destructor drops them first).
std::vector<video_capture_window*>* scene_capture_windows = new std::vector<video_capture_window*>;

std::string assets_dir()
{
    return std::string(SMILE_FIXTURE_DIR) + "/../../assets";
}

// No capture driver; a frame left on the clipboard serves as the first frame.
TEST_F(Presentation, SceneSetUpLeavesTheDrawingStateAndTheFirstFrame)
{
    // Top half orange, bottom half teal, 64 x 48, upright as a camera delivers it.
    cv::Mat frame(48, 64, CV_8UC3, cv::Scalar(128, 128, 0));
    frame(cv::Rect(0, 0, 64, 24)).setTo(cv::Scalar(0, 140, 255));
    std::vector<uint8_t> block = make_dib_block(frame);
    clipboard_set_dib(block.data(), block.size());

    const char* camera = std::getenv("SMILE_CAMERA");
    std::string saved_camera = camera != nullptr ? camera : "";
    setenv("SMILE_CAMERA", "/dev/no-such-camera", 1);  // a device path: only V4L2 is tried
    char saved_dir[4096];
    ASSERT_NE(getcwd(saved_dir, sizeof saved_dir), nullptr);
    ASSERT_EQ(chdir(assets_dir().c_str()), 0);
    video_capture_window* saved_window = capture_window;

    glClearColor(0.5f, 0.5f, 0.5f, 0.0f);
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_DEPTH_TEST);
    testing::internal::CaptureStdout();
    init_scene();
    std::fflush(stdout);
    std::string printed = testing::internal::GetCapturedStdout();

    scene_capture_windows->push_back(capture_window);
    capture_window = saved_window;
    ASSERT_EQ(chdir(saved_dir), 0);
    if (camera != nullptr)
        setenv("SMILE_CAMERA", saved_camera.c_str(), 1);
    else
        unsetenv("SMILE_CAMERA");
    clipboard_clear();

    EXPECT_EQ(printed, "no connection.\n64 48 cmos_width and cmos_height\n");

    EXPECT_EQ(texture_env_mode(), GL_DECAL);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(get_int(GL_DEPTH_FUNC), GL_LESS);
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 0.0f);
    EXPECT_EQ(clear[1], 0.0f);
    EXPECT_EQ(clear[2], 1.0f);
    EXPECT_EQ(clear[3], 1.0f);
    EXPECT_EQ(get_int(GL_SHADE_MODEL), GL_SMOOTH);
    EXPECT_EQ(get_int(GL_DRAW_BUFFER), GL_BACK);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));

    // The waiting picture is left bound, not the video texture.
    ASSERT_NE(video_texture, 0u);
    EXPECT_EQ(GLuint(get_int(GL_TEXTURE_BINDING_2D)), neutral_message_texture);
    glBindTexture(GL_TEXTURE_2D, video_texture);
    EXPECT_EQ(texture_level_int(GL_TEXTURE_WIDTH), 64);
    EXPECT_EQ(texture_level_int(GL_TEXTURE_HEIGHT), 48);
    EXPECT_EQ(texture_int(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(texture_int(GL_TEXTURE_WRAP_S), GL_CLAMP);
    EXPECT_EQ(texture_int(GL_TEXTURE_WRAP_T), GL_CLAMP);

    // The pictures, each its own 640 x 480 texture.
    GLuint pictures[MESSAGE_PICTURE_COUNT] = {neutral_message_texture, smile_message_texture,
                                              training_completed_texture,  frown_texture,
                                              smile_texture,           taking_neutral_texture,
                                              taking_smile_texture,    training_failed_texture};
    for (int i = 0; i < MESSAGE_PICTURE_COUNT; i++) {
        EXPECT_NE(pictures[i], 0u) << "picture " << i;
        for (int j = 0; j < i; j++)
            EXPECT_NE(pictures[i], pictures[j]) << "pictures " << i << " and " << j;
        glBindTexture(GL_TEXTURE_2D, pictures[i]);
        EXPECT_EQ(texture_level_int(GL_TEXTURE_WIDTH), 640) << "picture " << i;
        EXPECT_EQ(texture_level_int(GL_TEXTURE_HEIGHT), 480) << "picture " << i;
    }

    // The video texture holds the first frame, upright.
    glBindTexture(GL_TEXTURE_2D, video_texture);
    open_target(&target, 320, 240);
    display_into(&target);
    EXPECT_EQ(pixel_at(target, 160, 180), rgb({255, 140, 0}));
    EXPECT_EQ(pixel_at(target, 160, 60), rgb({0, 128, 128}));
    keep(video_texture);
    take_message_textures(&textures);
}

// What the window shows from the first display on, with no camera: the waiting
// picture, whatever the first frames hold: never the video texture, and never
// the untextured quad, white or red, that shows until a picture has been bound.
// Each case runs the real set-up, then displays before any frame step and after
// each of three steps.
struct first_picture_case {
    const char* label;
    bool frame_on_clipboard;  // a first frame left there by another program
    std::vector<detected_face> faces;
    int32_t show_box;
};

void PrintTo(const first_picture_case& c, std::ostream* os)
{
    *os << c.label;
}

class FirstPicture : public Presentation, public testing::WithParamInterface<first_picture_case> {};

TEST_P(FirstPicture, AsksForAFaceOrSaysTheSourceFailed)
{
    const first_picture_case c = GetParam();
    std::vector<uint8_t> block = make_dib_block(cv::Mat(48, 64, CV_8UC3, cv::Scalar(0, 140, 255)));
    clipboard_clear();
    if (c.frame_on_clipboard)
        clipboard_set_dib(block.data(), block.size());

    const char* camera = std::getenv("SMILE_CAMERA");
    std::string saved_camera = camera != nullptr ? camera : "";
    setenv("SMILE_CAMERA", "/dev/no-such-camera", 1);
    char saved_dir[4096];
    ASSERT_NE(getcwd(saved_dir, sizeof saved_dir), nullptr);
    ASSERT_EQ(chdir(assets_dir().c_str()), 0);
    video_capture_window* saved_window = capture_window;
    testing::internal::CaptureStdout();
    init_scene();
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(chdir(saved_dir), 0);
    if (camera != nullptr)
        setenv("SMILE_CAMERA", saved_camera.c_str(), 1);
    else
        unsetenv("SMILE_CAMERA");
    // With a first frame the source works and the screen asks for a face; with
    // none it says that the source failed.
    const GLuint expected = c.frame_on_clipboard ? neutral_message_texture : source_failed_texture;
    ASSERT_NE(expected, 0u);
    EXPECT_EQ(GLuint(get_int(GL_TEXTURE_BINDING_2D)), expected);

    // The picture as it fills the screen, drawn on its own for comparison; then
    // whatever set-up left bound is bound again.
    const GLuint left_bound = GLuint(get_int(GL_TEXTURE_BINDING_2D));
    open_target(&target, 320, 240);
    glBindTexture(GL_TEXTURE_2D, expected);
    display_into(&target);
    const std::vector<uint8_t> waiting = target.pixels;
    glBindTexture(GL_TEXTURE_2D, left_bound);
    int background = 0, words = 0, top_words = 0;
    const rgb colour = c.frame_on_clipboard ? rgb({0, 128, 128}) : rgb({150, 30, 30});
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) {
            const rgb p = pixel_at(target, x, y);
            background += p == colour;
            const bool white = p.r > 200 && p.g > 200 && p.b > 200;
            words += white;
            top_words += white && y > 200;  // rows count from the bottom
        }
    EXPECT_GT(background, 320 * 240 / 2) << "the picture is mostly " << colour;
    EXPECT_GT(words, 320 * 240 / 50) << "white words on it";
    EXPECT_GT(top_words, 0) << "the heading at the top: the picture is upright";

    show_box = c.show_box;
    scripted_faces = c.faces;
    fdlib_set_finder(scripted_finder);
    const unsigned long detections = fdlib_counts().detections;
    for (int step = 0; step <= 3; step++) {
        if (step > 0)
            process_frame();
        // Twice: the first display after faces turns the current colour red.
        for (int shown = 0; shown < 2; shown++) {
            display_into(&target);
            int boxes = 0, other = 0;
            for (int y = 0; y < 240; y++) {
                for (int x = 0; x < 320; x++) {
                    const uint8_t* p = &target.pixels[4 * (size_t(y) * 320 + x)];
                    const uint8_t* w = &waiting[4 * (size_t(y) * 320 + x)];
                    if (std::memcmp(p, w, 3) == 0)
                        continue;
                    if (is_red(pixel_at(target, x, y)))
                        boxes++;
                    else
                        other++;
                }
            }
            EXPECT_EQ(other, 0) << "step " << step << ": pixels neither the waiting picture nor a box";
            if (c.show_box == 1 && !c.faces.empty() && step > 0) {
                EXPECT_GT(boxes, 0) << "step " << step << ": the boxes are drawn over it";
            }
            EXPECT_LT(boxes, 320 * 240 / 20) << "step " << step << ": red beyond the box lines";
            EXPECT_NE(pixel_at(target, 160, 120), RED) << "step " << step;
            EXPECT_NE(pixel_at(target, 160, 120), WHITE) << "step " << step;
        }
    }
    EXPECT_EQ(fdlib_counts().detections, detections + (c.frame_on_clipboard ? 3 : 0))
        << "a step with a frame runs the detector, one without ends before it";
    EXPECT_EQ(GLuint(get_int(GL_TEXTURE_BINDING_2D)), expected);

    scene_capture_windows->push_back(capture_window);
    capture_window = saved_window;
    clipboard_clear();
    take_message_textures(&textures);
}

INSTANTIATE_TEST_SUITE_P(
    NoCamera, FirstPicture,
    testing::Values(first_picture_case{"no_frame_at_all", false, {}, 0},
                    first_picture_case{"no_frame_boxes_on", false, {}, 1},
                    first_picture_case{"a_frame_with_no_face", true, {}, 0},
                    first_picture_case{"two_faces_boxes_on", true, {{90, 200, 15}, {230, 70, 12}}, 1},
                    first_picture_case{"two_faces_boxes_off", true, {{90, 200, 15}, {230, 70, 12}}, 0}),
    [](const testing::TestParamInfo<first_picture_case>& info) { return info.param.label; });

// ---- display

// Under the decal mode the picture keeps its colours after a display with a face
// has turned the current colour red, whether or not the boxes are shown.
TEST_F(Presentation, QuadShowsThePictureUnchangedAfterRed)
{
    keep(make_texture(2, 2, QUADRANT_TEXELS));
    open_target(&target, 320, 240);
    report_faces({{300, 230, 5}});  // a face in a corner, away from the points looked at
    display_into(&target);

    for (int shown = 0; shown <= 1; shown++) {
        show_box = shown;
        display_into(&target);
        EXPECT_EQ(pixel_at(target, 80, 60), QUADRANT_COLOURS[0]) << "show_box " << shown;
        EXPECT_EQ(pixel_at(target, 240, 60), QUADRANT_COLOURS[1]) << "show_box " << shown;
        EXPECT_EQ(pixel_at(target, 80, 180), QUADRANT_COLOURS[2]) << "show_box " << shown;
        EXPECT_EQ(pixel_at(target, 240, 180), QUADRANT_COLOURS[3]) << "show_box " << shown;
    }
}

struct box_case {
    const char* label;
    std::vector<detected_face> faces;
    int32_t show_box;
    int32_t offset_x = 0, offset_y = 0;  // the arrows' offsets, for the mouth bands
};

void PrintTo(const box_case& c, std::ostream* os)
{
    *os << c.label;
}

class FaceBoxes : public Presentation, public testing::WithParamInterface<box_case> {};

// Each box is the strip (x-s, y), (x+s, y), (x+s, y-2s), (x-s, y-2s) around the
// face shifted by (-160, -120), one unit in front of the quad; a face rolled far
// enough for turned bands has its box turned the same way about (x, y).
TEST_P(FaceBoxes, LandWhereTheStripPutsThem)
{
    box_case c = GetParam();
    keep(make_texture(2, 2, QUADRANT_TEXELS));
    open_target(&target, 320, 240);
    show_box = c.show_box;
    report_faces(c.faces);
    display_into(&target);

    if (c.show_box != 1) {
        EXPECT_EQ(red_pixel_count(target), 0);
        return;
    }
    for (const detected_face& face : c.faces) {
        const bool turned = std::abs(face.roll) >= BANDS_TURNED_FROM;
        const double radians = turned ? face.roll / 10.0 * M_PI / 180.0 : 0.0;
        // The scene point of (u, v) in the face's own directions, positive roll
        // lowering the box's right-hand side.
        auto at = [&](double u, double v, double* sx, double* sy) {
            *sx = face.x - 160 + u * std::cos(radians) + v * std::sin(radians);
            *sy = face.y - 120 - u * std::sin(radians) + v * std::cos(radians);
        };
        const double s = face.size;
        const double corners[4][2] = {{-s, 0}, {s, 0}, {s, -2 * s}, {-s, -2 * s}};
        for (int k = 0; k < 4; k++) {
            const double* a = corners[k];
            const double* b = corners[(k + 1) % 4];
            for (double f : {0.25, 0.5, 0.75}) {
                double sx, sy, px, py;
                at(a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1]), &sx, &sy);
                project(sx, sy, 169.0, 320, 240, &px, &py);
                EXPECT_TRUE(red_near(target, px, py, 1))
                    << "face (" << face.x << ", " << face.y << ", " << face.size << ", roll " << face.roll
                    << ") edge " << k << " at " << px << ", " << py;
            }
        }
        // The lines are drawn wide enough to see on a full screen, not one pixel thin.
        if (!turned) {
            for (double v : {0.0, -2 * s}) {
                double sx, sy, px, py;
                at(0, v, &sx, &sy);
                project(sx, sy, 169.0, 320, 240, &px, &py);
                EXPECT_GE(red_rows_across(target, px, py), 3)
                    << "face (" << face.x << ", " << face.y << ") edge at v " << v;
            }
        }
        // Inside and just outside the box: the picture, not the line. Upright lines
        // where a turned box would have put them are not drawn.
        double sx, sy, cx, cy, ox, oy;
        at(0, -s, &sx, &sy);
        project(sx, sy, 169.0, 320, 240, &cx, &cy);
        at(0, 6, &sx, &sy);
        project(sx, sy, 169.0, 320, 240, &ox, &oy);
        EXPECT_FALSE(red_near(target, cx, cy, 1)) << "centre of face (" << face.x << ", " << face.y << ")";
        EXPECT_FALSE(red_near(target, ox, oy, 0)) << "above face (" << face.x << ", " << face.y << ")";
        if (turned) {
            double px, py;
            project(face.x - 160 + 0.8 * s, face.y - 120, 169.0, 320, 240, &px, &py);
            EXPECT_FALSE(red_near(target, px, py, 0)) << "the upright top edge of face (" << face.x << ", " << face.y << ")";
        }
    }
}

// The strips display_scene hands GL, read back by feedback under a projection that
// puts scene point (X, Y) at window pixel (X + 160, Y + 120): every box corner must
// be its face's own corner in frame columns and rows, (x-s, y), (x+s, y),
// (x+s, y-2s), (x-s, y-2s), turned about (x, y) when its bands are, with none
// drawn while the boxes are hidden, in front of the one quad. With one face the
// two mouth bands are outlined behind the box where the frame step measures
// them: about the face moved by the offsets, the near band the h = 2s/3 rows
// below that point, the far band the h rows below it, turned as the box is.
TEST_P(FaceBoxes, StripCornersAreTheFramePositions)
{
    const box_case c = GetParam();
    show_box = c.show_box;
    offset_x = c.offset_x;
    offset_y = c.offset_y;
    report_faces(c.faces);
    const double near_plane = 0.0, far_plane = 340.0;
    glViewport(0, 0, 320, 240);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-160.0, 160.0, -120.0, 120.0, near_plane, far_plane);
    glMatrixMode(GL_MODELVIEW);
    std::vector<GLfloat> fed(4096);
    glFeedbackBuffer(GLsizei(fed.size()), GL_3D, fed.data());
    glRenderMode(GL_FEEDBACK);
    display_scene();
    const GLint values = glRenderMode(GL_RENDER);
    ASSERT_GT(values, 0);

    // Lines come as segments, a box's four in the order drawn (a renderer need not
    // mark where a strip begins); the quad as polygons, split or not.
    struct corner {
        double x, y, z;
    };
    std::vector<corner> segment_ends, quad_corners;
    for (GLint i = 0; i < values;) {
        const GLint token = GLint(fed[size_t(i++)]);
        auto take = [&] {
            corner k{fed[size_t(i)], fed[size_t(i) + 1], fed[size_t(i) + 2]};
            i += 3;
            return k;
        };
        if (token == GL_POLYGON_TOKEN) {
            const GLint n = GLint(fed[size_t(i++)]);
            for (GLint k = 0; k < n; k++)
                quad_corners.push_back(take());
        } else if (token == GL_LINE_RESET_TOKEN || token == GL_LINE_TOKEN) {
            segment_ends.push_back(take());
            segment_ends.push_back(take());
        } else {
            FAIL() << "feedback token " << token << " at value " << i - 1;
        }
    }
    const double box_depth = (169.0 - near_plane) / (far_plane - near_plane);
    const double band_depth = (169.5 - near_plane) / (far_plane - near_plane);
    ASSERT_FALSE(quad_corners.empty()) << "the picture quad";
    for (const corner& k : quad_corners)
        EXPECT_NEAR(k.z, (170.0 - near_plane) / (far_plane - near_plane), 1e-5);
    std::vector<corner> band_ends;
    for (size_t i = 0; i < segment_ends.size(); i += 2) {
        if (std::abs(segment_ends[i].z - band_depth) < 1e-5) {
            band_ends.insert(band_ends.end(), segment_ends.begin() + long(i), segment_ends.begin() + long(i) + 2);
            segment_ends.erase(segment_ends.begin() + long(i), segment_ends.begin() + long(i) + 2);
            i -= 2;
        }
    }

    // Each face's box, in whatever order the detector reports the faces: the four
    // segments whose first end is the face's first corner.
    ASSERT_EQ(segment_ends.size(), c.show_box == 1 ? 8 * c.faces.size() : 0u) << c.label;
    const bool one_face = c.show_box == 1 && c.faces.size() == 1;
    ASSERT_EQ(band_ends.size(), one_face ? 16u : 0u) << c.label << ": two bands of four sides, for one face only";
    if (c.show_box != 1)
        return;
    // The strip through points (u, v) of a face's own directions about (x, y).
    auto laid = [](const detected_face& face, double x, double y, const double (*own)[2], corner* out, double z) {
        const bool turned = std::abs(face.roll) >= BANDS_TURNED_FROM;
        const double radians = turned ? face.roll / 10.0 * M_PI / 180.0 : 0.0;
        for (int k = 0; k < 8; k++) {
            const double u = own[(k + 1) / 2][0], v = own[(k + 1) / 2][1];
            out[k] = {x + u * std::cos(radians) + v * std::sin(radians),
                      y - u * std::sin(radians) + v * std::cos(radians), z};
        }
    };
    if (one_face) {
        const detected_face& face = c.faces[0];
        const double s = face.size, h = double((2 * face.size) / 3);
        const double near_band[5][2] = {{-s, 0}, {s, 0}, {s, -h}, {-s, -h}, {-s, 0}};
        const double far_band[5][2] = {{-s, -h}, {s, -h}, {s, -2 * h}, {-s, -2 * h}, {-s, -h}};
        corner expected[16];
        laid(face, face.x + c.offset_x, face.y + c.offset_y, near_band, expected, band_depth);
        laid(face, face.x + c.offset_x, face.y + c.offset_y, far_band, expected + 8, band_depth);
        const double reach = std::abs(face.roll) >= BANDS_TURNED_FROM ? 0.02 : 1e-3;
        for (int k = 0; k < 16; k++) {
            EXPECT_NEAR(band_ends[size_t(k)].x, expected[k].x, reach) << c.label << " band segment end " << k;
            EXPECT_NEAR(band_ends[size_t(k)].y, expected[k].y, reach) << c.label << " band segment end " << k;
        }
    }
    for (const detected_face& face : c.faces) {
        const bool turned = std::abs(face.roll) >= BANDS_TURNED_FROM;
        const double s = face.size;
        const double own[5][2] = {{-s, 0}, {s, 0}, {s, -2 * s}, {-s, -2 * s}, {-s, 0}};
        corner expected[8];
        laid(face, face.x, face.y, own, expected, box_depth);
        // Upright the corners are whole pixels; turned, the bands' own turn (a
        // cosine and sine in steps of 1/16384) moves them by far less than a pixel.
        const double reach = turned ? 0.02 : 1e-3;
        const corner* box = nullptr;
        for (size_t b = 0; b < segment_ends.size(); b += 8) {
            if (std::abs(segment_ends[b].x - expected[0].x) <= reach &&
                std::abs(segment_ends[b].y - expected[0].y) <= reach)
                box = &segment_ends[b];
        }
        ASSERT_NE(box, nullptr) << c.label << ": no box begins at face (" << face.x << ", " << face.y << ", "
                                << face.size << ")'s corner (" << expected[0].x << ", " << expected[0].y << ")";
        for (int k = 0; k < 8; k++) {
            EXPECT_NEAR(box[k].x, expected[k].x, reach) << c.label << " face x " << face.x << " segment end " << k;
            EXPECT_NEAR(box[k].y, expected[k].y, reach) << c.label << " face x " << face.x << " segment end " << k;
            EXPECT_NEAR(box[k].z, box_depth, 1e-5) << c.label << " face x " << face.x << " segment end " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaceBoxes,
    testing::Values(box_case{"centre_size_10", {{160, 120, 10}}, 1},
                    box_case{"centre_size_10_hidden", {{160, 120, 10}}, 0},
                    box_case{"two_faces", {{90, 200, 15}, {230, 70, 12}}, 1},
                    box_case{"two_faces_hidden", {{90, 200, 15}, {230, 70, 12}}, 0},
                    box_case{"rolled_30", {{160, 150, 40, 300}}, 1},
                    box_case{"rolled_minus_20", {{150, 140, 35, -200}}, 1},
                    box_case{"rolled_10_and_upright", {{90, 200, 15, 100}, {230, 90, 25, 0}}, 1},
                    box_case{"roll_too_small_to_turn", {{160, 150, 40, BANDS_TURNED_FROM - 1}}, 1},
                    box_case{"rolled_hidden", {{160, 150, 40, 300}}, 0},
                    box_case{"offsets_move_the_bands_not_the_box", {{160, 120, 10}}, 1, 3, -2},
                    box_case{"offsets_rolled_30", {{160, 150, 40, 300}}, 1, -5, 4},
                    box_case{"offsets_hidden", {{160, 120, 10}}, 0, 3, -2}),
    [](const testing::TestParamInfo<box_case>& info) { return info.param.label; });

struct window_case {
    int width;
    int height;
    double band;  // fraction of the width shown blue at each side
};

void PrintTo(const window_case& c, std::ostream* os)
{
    *os << c.width << " x " << c.height;
}

class Projection : public Presentation, public testing::WithParamInterface<window_case> {};

// The quad fills the height; wider than about 1.344 the clear colour shows at the sides.
TEST_P(Projection, SideBandsFollowTheAspect)
{
    window_case c = GetParam();
    keep(make_texture(2, 2, QUADRANT_TEXELS));
    open_target(&target, c.width, c.height);
    display_into(&target);

    int middle = c.height / 2;
    int left = 0;
    while (left < c.width && pixel_at(target, left, middle) == CLEAR_BLUE)
        left++;
    int right = 0;
    while (right < c.width && pixel_at(target, c.width - 1 - right, middle) == CLEAR_BLUE)
        right++;
    EXPECT_NEAR(double(left) / c.width, c.band, 0.002);
    EXPECT_NEAR(double(right) / c.width, c.band, 0.002);
    if (c.band == 0.0) {
        EXPECT_EQ(left, 0);
        EXPECT_EQ(right, 0);
    }
    int column = c.width / 2;
    EXPECT_NE(pixel_at(target, column, 0), CLEAR_BLUE);
    EXPECT_NE(pixel_at(target, column, c.height - 1), CLEAR_BLUE);
}

INSTANTIATE_TEST_SUITE_P(Windows, Projection,
                         testing::Values(window_case{1920, 1080, 0.122}, window_case{1024, 768, 0.0},
                                         window_case{640, 480, 0.0}, window_case{1280, 720, 0.122},
                                         window_case{2560, 1080, 0.2165}),
                         [](const testing::TestParamInfo<window_case>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

TEST_F(Presentation, ZeroHeightWindowKeepsTheProjectionFinite)
{
    reshape_window(640, 0);
    GLdouble projection[16] = {};
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    for (double value : projection)
        EXPECT_TRUE(std::isfinite(value));
    EXPECT_NE(projection[0], 0.0);
    EXPECT_EQ(get_int(GL_MATRIX_MODE), GL_MODELVIEW);
}

}  // namespace
