// Bad inputs at the program's level: broken pictures and missing cameras at
// set-up, a camera that stops, faces at the frame's edge, far offsets, a flood of
// detections and a zero-height window. Each must end in a stated outcome while
// the program runs on; the sanitizer build checks that nothing is read outside.
#include <gtest/gtest.h>

#include <GL/freeglut.h>
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "face/face_detector.h"
#include "app/frame_step.h"
#include "state/app_state.h"
#include "app/key_commands.h"
#include "gl_support.h"
#include "capture/driver/capture_driver.h"
#include "capture/driver/dib_packing.h"
#include "capture/driver/clipboard.h"
#include "capture/driver/dib_block.h"
#include "face/detector_controls.h"
#include "render/display.h"
#include "render/scene_setup.h"


namespace {

const char* const PICTURES[MESSAGE_PICTURE_COUNT] = {"neutral_message.bmp", "smile_message.bmp",
                                                     "training_completed.bmp", "frown.bmp",
                                                     "smile.bmp", "taking_neutral.bmp",
                                                     "taking_smile.bmp",       "training_failed.bmp"};

std::string assets_dir()
{
    return std::string(SMILE_FIXTURE_DIR) + "/../../assets";
}

std::vector<uint8_t> file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void put_u32(std::vector<uint8_t>* bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        (*bytes)[at + i] = uint8_t(value >> (8 * i));
}

std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> found;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
        start = end + 1;
    }
    return found;
}

// Faces the scripted detector reports.
std::vector<detected_face> scripted_faces;

void scripted_finder(const unsigned char*, int, int, int, std::vector<detected_face>* faces)
{
    *faces = scripted_faces;
}

// A 320 x 240 block, grey 100, with a near band brighter than the far band under
// a face of size 10 at (160, 120).
std::vector<uint8_t> smiling_block()
{
    cv::Mat picture(240, 320, CV_8UC3, cv::Scalar(100, 100, 100));
    // Rows of the picture are top-down; the block (and the feature) count bottom-up.
    picture(cv::Rect(150, 240 - 120, 20, 6)).setTo(cv::Scalar(200, 200, 200));
    picture(cv::Rect(150, 240 - 114, 20, 6)).setTo(cv::Scalar(80, 80, 80));
    return make_dib_block(picture);
}

// Capture windows are never destroyed; the ones set-up makes stay reachable.
std::vector<video_capture_window*>* made_windows = new std::vector<video_capture_window*>;

struct set_up_result {
    std::string printed, errors;
    GLuint textures[MESSAGE_PICTURE_COUNT];
};

// Runs init_scene in `dir` with SMILE_CAMERA set to `camera`, keeping the GL state
// of the other tests as it was.
set_up_result run_scene_set_up(const std::string& dir, const std::string& camera)
{
    set_up_result result = {};
    char saved_dir[4096];
    EXPECT_NE(getcwd(saved_dir, sizeof saved_dir), nullptr);
    EXPECT_EQ(chdir(dir.c_str()), 0);
    setenv("SMILE_CAMERA", camera.c_str(), 1);
    video_capture_window* saved_window = capture_window;
    glPushAttrib(GL_ALL_ATTRIB_BITS);

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    init_scene();
    std::fflush(stdout);
    std::fflush(stderr);
    result.errors = testing::internal::GetCapturedStderr();
    result.printed = testing::internal::GetCapturedStdout();

    result.textures[0] = neutral_message_texture;
    result.textures[1] = smile_message_texture;
    result.textures[2] = training_completed_texture;
    result.textures[3] = frown_texture;
    result.textures[4] = smile_texture;
    result.textures[5] = taking_neutral_texture;
    result.textures[6] = taking_smile_texture;
    result.textures[7] = training_failed_texture;
    glPopAttrib();
    glBindTexture(GL_TEXTURE_2D, 0);
    made_windows->push_back(capture_window);
    capture_window = saved_window;
    unsetenv("SMILE_CAMERA");
    EXPECT_EQ(chdir(saved_dir), 0);
    return result;
}

void forget_scene(const set_up_result& scene)
{
    glDeleteTextures(MESSAGE_PICTURE_COUNT, scene.textures);
    glDeleteTextures(1, &video_texture);
    video_texture = 0;
    neutral_message_texture = smile_message_texture = training_completed_texture = 0;
    frown_texture = smile_texture = taking_neutral_texture = taking_smile_texture = training_failed_texture = 0;
}

int texture_width(GLuint name)
{
    GLint width = 0;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glBindTexture(GL_TEXTURE_2D, 0);
    return width;
}

// The first texel of a texture, red-green-blue.
std::vector<uint8_t> first_texel(GLuint name)
{
    int width = texture_width(name);
    GLint height = 0;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    std::vector<uint8_t> texels(size_t(width) * size_t(height) * 3 + 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return {texels[0], texels[1], texels[2]};
}

struct BadInputs : testing::Test {
    std::string dir;
    GLuint names[MESSAGE_PICTURE_COUNT] = {};
    void SetUp() override
    {
        char name[] = "/tmp/smile-bad-inputs-XXXXXX";
        dir = mkdtemp(name);
        capture_window = nullptr;
        fdlib_set_finder(scripted_finder);
        scripted_faces.clear();
        reset_analysis_state();
    }
    void TearDown() override
    {
        std::filesystem::remove_all(dir);
        fdlib_set_finder(nullptr);
        clipboard_clear();
        capture_window = nullptr;
        glBindTexture(GL_TEXTURE_2D, 0);
        if (names[0] != 0)
            glDeleteTextures(MESSAGE_PICTURE_COUNT, names);
        reset_analysis_state();
        cmos_width = cmos_height = 0;
    }
    // Five plain textures for the classifier to bind, when no set-up ran.
    void make_message_textures() { ::make_message_textures(names); }
    void copy_good_pictures_except(const char* broken)
    {
        for (const char* picture : PICTURES)
            if (broken == nullptr || std::strcmp(picture, broken) != 0)
                std::filesystem::copy_file(assets_dir() + "/" + picture, dir + "/" + picture);
    }
};

// ---- the message pictures

enum picture_fault { MISSING, EMPTY, TRUNCATED, LYING_HEADER_SIZE, LYING_WIDTH, LYING_DEPTH, NOT_A_BMP };

struct picture_case {
    int picture;  // index into PICTURES
    picture_fault fault;
};

const char* fault_name(picture_fault fault)
{
    switch (fault) {
    case MISSING: return "missing";
    case EMPTY: return "empty";
    case TRUNCATED: return "truncated";
    case LYING_HEADER_SIZE: return "lying_header_size";
    case LYING_WIDTH: return "lying_width";
    case LYING_DEPTH: return "lying_bit_count";
    case NOT_A_BMP: return "not_a_bmp";
    }
    return "?";
}

// The broken file's bytes, made from the good picture; false for no file at all.
bool broken_picture(picture_fault fault, const std::vector<uint8_t>& good, std::vector<uint8_t>* out)
{
    if (fault == MISSING)
        return false;
    // The faults below rewrite fields of the two headers (54 bytes): a good picture
    // shorter than that (an asset that is missing reads as no bytes) is a broken
    // set-up, and writing into it would run past its end.
    if (good.size() < 54) {
        ADD_FAILURE() << "the good picture holds only " << good.size() << " bytes";
        return false;
    }
    *out = good;
    switch (fault) {
    case MISSING: return false;
    case EMPTY: out->clear(); break;
    case TRUNCATED: out->resize(good.size() / 2); break;
    case LYING_HEADER_SIZE: put_u32(out, 14, 99); break;
    case LYING_WIDTH: put_u32(out, 18, 100000); break;
    case LYING_DEPTH: (*out)[28] = 13; (*out)[29] = 0; break;
    case NOT_A_BMP: {
        const char text[] = "GIF89a\x01\x00\x01\x00 not a bitmap";
        out->assign(text, text + sizeof text - 1);
        break;
    }
    }
    return true;
}

std::string expected_error(picture_fault fault, const char* file_name)
{
    switch (fault) {
    case MISSING:
    case EMPTY:
    case TRUNCATED: return std::string("Error: Failed to open DIB file ") + file_name + ".";
    case LYING_HEADER_SIZE:
    case NOT_A_BMP: return "Error: Unknown DIB file format.";
    case LYING_WIDTH: return "Error: Out of memory.";
    case LYING_DEPTH: return "Error: Image file conversion error.";
    }
    return "";
}

class BrokenPicture : public BadInputs, public testing::WithParamInterface<picture_case> {};

// One error line naming the fault, the substitute picture in its place, the other
// four pictures as they are, and frame steps that go on.
TEST_P(BrokenPicture, OneErrorLineTheSubstituteAndTheProgramRunsOn)
{
    const picture_case c = GetParam();
    const char* broken = PICTURES[c.picture];
    copy_good_pictures_except(broken);
    std::vector<uint8_t> bytes;
    if (broken_picture(c.fault, file_bytes(assets_dir() + "/" + broken), &bytes))
        write_file(dir + "/" + broken, bytes);

    std::vector<uint8_t> block = smiling_block();
    clipboard_set_dib(block.data(), block.size());
    set_up_result scene = run_scene_set_up(dir, dir + "/no-such-camera");

    EXPECT_EQ(lines_starting(scene.errors, "Error: "), std::vector<std::string>{expected_error(c.fault, broken)})
        << scene.errors;
    // Under the error, where: the file read, or the places looked in.
    const std::string where = c.fault == MISSING ? "  looked in: " + dir + " (the working directory)"
                                                 : "  the file read: " + dir + "/" + broken + "\n";
    const size_t error_at = scene.errors.find(expected_error(c.fault, broken));
    ASSERT_NE(error_at, std::string::npos) << scene.errors;
    EXPECT_EQ(scene.errors.find(where), scene.errors.find('\n', error_at) + 1) << scene.errors;
    EXPECT_EQ(scene.printed, "no connection.\n320 240 cmos_width and cmos_height\n");
    for (int i = 0; i < MESSAGE_PICTURE_COUNT; i++) {
        if (i == c.picture) {
            EXPECT_EQ(texture_width(scene.textures[i]), 8) << PICTURES[i] << ": the substitute checker";
            EXPECT_EQ(first_texel(scene.textures[i]), (std::vector<uint8_t>{255, 0, 255})) << PICTURES[i];
        } else {
            EXPECT_EQ(texture_width(scene.textures[i]), 640) << PICTURES[i] << " should load as usual";
        }
    }

    // The program runs on: steps train on the face and show the pictures, the broken one too.
    scripted_faces = {{160, 120, 10}};
    training_phase = 1;
    display_scene();
    int requests = redisplay_requests;
    for (int step = 0; step < 25; step++) {
        process_frame();
        display_scene();
    }
    EXPECT_EQ(neutral_count, 20u);
    EXPECT_EQ(redisplay_requests, requests + 2) << "two redraws: the taking picture bound by the first step, the smile message after 20";
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), scene.textures[1]);
    forget_scene(scene);
}

std::vector<picture_case> every_picture_and_fault()
{
    std::vector<picture_case> cases;
    for (int picture = 0; picture < MESSAGE_PICTURE_COUNT; picture++)
        for (picture_fault fault : {MISSING, EMPTY, TRUNCATED, LYING_HEADER_SIZE, LYING_WIDTH, LYING_DEPTH, NOT_A_BMP})
            cases.push_back({picture, fault});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Pictures, BrokenPicture, testing::ValuesIn(every_picture_and_fault()),
                         [](const testing::TestParamInfo<picture_case>& info) {
                             std::string name = PICTURES[info.param.picture];
                             name = name.substr(0, name.size() - 4) + "_" + fault_name(info.param.fault);
                             return name;
                         });

// ---- no camera

// "no connection." on standard output, the source named on standard error,
// set-up returns, and later steps without a frame end quietly.
TEST_F(BadInputs, NoUsableCameraSaysNoConnectionAndSetUpReturns)
{
    copy_good_pictures_except(nullptr);
    write_file(dir + "/notes.txt", {'n', 'o', ' ', 'v', 'i', 'd', 'e', 'o', '\n'});
    write_file(dir + "/empty.avi", {});
    struct camera_case {
        const char* what;
        std::string name;
    };
    const camera_case cases[] = {
        {"no such file", dir + "/camera-that-is-not-there"},
        {"no such device node", "/dev/video97"},
        {"a device index with no device", "63"},
        {"a text file", dir + "/notes.txt"},
        {"an empty video file", dir + "/empty.avi"},
        {"a directory", dir},
    };
    make_message_textures();
    for (const camera_case& c : cases) {
        clipboard_clear();
        set_up_result scene = run_scene_set_up(dir, c.name);
        EXPECT_EQ(scene.printed, "no connection.\n") << c.what;
        EXPECT_NE(scene.errors.find("\"" + c.name + "\""), std::string::npos)
            << c.what << ": stderr should name the source\n"
            << scene.errors;
        EXPECT_TRUE(lines_starting(scene.errors, "Error: ").empty()) << c.what;
        forget_scene(scene);

        make_message_textures();
        scripted_faces = {{160, 120, 10}};
        unsigned long detections = fdlib_counts().detections;
        int requests = redisplay_requests;
        for (int step = 0; step < 3; step++)
            process_frame();
        EXPECT_EQ(fdlib_counts().detections, detections) << c.what << ": no frame, nothing to detect";
        EXPECT_EQ(redisplay_requests, requests) << c.what;
        glDeleteTextures(MESSAGE_PICTURE_COUNT, names);
        names[0] = 0;
    }
}

// ---- the camera stops delivering

struct stopping_source : frame_source {
    int frames_left;
    explicit stopping_source(int frames) : frames_left(frames) {}
    bool read_frame(cv::Mat* bgr) override
    {
        if (frames_left <= 0)
            return false;
        frames_left--;
        std::vector<uint8_t> block = smiling_block();
        cv::Mat bottom_up(240, 320, CV_8UC3, block.data() + 40);
        cv::flip(bottom_up, *bgr, 0);
        return true;
    }
    double frames_per_second() const override { return 0.0; }
    bool at_end() const override { return false; }
};

// The last block stays on the clipboard, but no step works on it again: each
// frame is detected and trained on once, and the steps after it end early.
TEST_F(BadInputs, CameraThatStopsMidRunCountsEachFrameOnce)
{
    make_message_textures();
    capture_window = capture_create_window("Capture", 0, 0, 1, 1);
    made_windows->push_back(capture_window);
    capture_use_source(capture_window, std::make_unique<stopping_source>(4));
    capture_set_pacing(capture_window, false);
    scripted_faces = {{160, 120, 10}};
    training_phase = 1;
    unsigned long detections = fdlib_counts().detections;
    for (int step = 0; step < 30; step++)
        process_frame();
    EXPECT_EQ(fdlib_counts().detections, detections + 4);
    EXPECT_EQ(cmos_width, 320);
    EXPECT_EQ(cmos_height, 240);
    EXPECT_EQ(neutral_count, 4u) << "the steps after the camera stopped went on training";
    EXPECT_EQ(neutral_mean, 120);
}

// ---- faces at the edge, offsets driven far

// A band that would leave the frame gives no feature; one that just fits does.
TEST_F(BadInputs, FaceAtTheFramesEdge)
{
    struct edge_case {
        const char* what;
        detected_face face;
        bool feature;
    };
    const edge_case cases[] = {
        {"left edge", {0, 120, 10}, false},
        {"one column short of fitting at the left", {9, 120, 10}, false},
        {"just fits at the left", {10, 120, 10}, true},
        {"right edge", {319, 120, 10}, false},
        {"just fits at the right", {310, 120, 10}, true},
        {"bottom row", {160, 0, 10}, false},
        {"far band one row below the frame", {160, 11, 10}, false},
        {"far band on row 0", {160, 12, 10}, true},
        {"face row at the top", {160, 240, 10}, true},
        {"face row above the top", {160, 241, 10}, false},
        {"far above the frame", {160, 100000, 10}, false},
        {"corner", {319, 239, 40}, false},
        {"face larger than the frame", {160, 120, 200}, false},
    };
    make_message_textures();
    std::vector<uint8_t> block = smiling_block();
    clipboard_set_dib(block.data(), block.size());
    training_phase = 1;
    for (const edge_case& c : cases) {
        scripted_faces = {c.face};
        uint32_t count = neutral_count;
        int requests = redisplay_requests;
        process_frame();
        EXPECT_EQ(neutral_count, count + (c.feature ? 1 : 0)) << c.what;
        EXPECT_EQ(redisplay_requests, requests + (c.feature ? 1 : 0)) << c.what;
    }
}

// Ten thousand presses of each arrow: every band leaves the frame, no feature,
// nothing read outside; back at zero the feature returns.
TEST_F(BadInputs, OffsetsDrivenToTenThousandInEveryDirection)
{
    struct key_case {
        const char* what;
        int key;
        int presses;
    };
    const key_case cases[] = {
        {"left", GLUT_KEY_LEFT, 10000},  {"back right", GLUT_KEY_RIGHT, 10000}, {"right", GLUT_KEY_RIGHT, 10000},
        {"back left", GLUT_KEY_LEFT, 10000}, {"up", GLUT_KEY_UP, 10000},     {"back down", GLUT_KEY_DOWN, 10000},
        {"down", GLUT_KEY_DOWN, 10000},  {"back up", GLUT_KEY_UP, 10000},
    };
    make_message_textures();
    std::vector<uint8_t> block = smiling_block();
    clipboard_set_dib(block.data(), block.size());
    scripted_faces = {{160, 120, 10}};
    training_phase = 1;
    for (const key_case& c : cases) {
        for (int i = 0; i < c.presses; i++)
            handle_special_key(c.key, 0, 0);
        const bool at_home = offset_x == 0 && offset_y == 0;
        EXPECT_TRUE(at_home || std::abs(offset_x) == 10000 || std::abs(offset_y) == 10000) << c.what;
        uint32_t count = neutral_count;
        int requests = redisplay_requests;
        for (int step = 0; step < 2; step++)
            process_frame();
        EXPECT_EQ(neutral_count, count + (at_home ? 2 : 0)) << c.what;
        EXPECT_EQ(redisplay_requests, requests + (at_home ? 2 : 0)) << c.what;
        EXPECT_EQ(face_x[0], 160 + offset_x) << c.what;
        EXPECT_EQ(face_y[0], 120 + offset_y) << c.what;
    }
}

// ---- a flood of detections

// Counts the line segments one display draws, through GL feedback.
int drawn_line_segments()
{
    std::vector<GLfloat> buffer(1 << 16);
    glFeedbackBuffer(GLsizei(buffer.size()), GL_3D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    display_scene();
    GLint used = glRenderMode(GL_RENDER);
    EXPECT_GE(used, 0) << "feedback buffer too small";
    int segments = 0;
    for (GLint i = 0; i < used;) {
        GLfloat token = buffer[i++];
        if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            segments++;
            i += 6;
        } else if (token == GL_POLYGON_TOKEN) {
            i += 1 + 3 * GLint(buffer[i]);
        } else if (token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN || token == GL_DRAW_PIXEL_TOKEN ||
                   token == GL_COPY_PIXEL_TOKEN) {
            i += 3;
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            i += 1;
        }
    }
    return segments;
}

// More than 256 faces: 256 are kept and 256 boxes drawn (four sides each); the
// frame step's one-face gate stops such frames.
TEST_F(BadInputs, MoreThan256DetectionsKeep256)
{
    make_message_textures();
    std::vector<uint8_t> block = smiling_block();
    clipboard_set_dib(block.data(), block.size());
    reshape_window(320, 240);
    struct flood_case {
        int faces;
        int kept;
    };
    const flood_case cases[] = {{255, 255}, {256, 256}, {257, 256}, {1000, 256}};
    for (const flood_case& c : cases) {
        scripted_faces.clear();
        for (int i = 0; i < c.faces; i++)
            scripted_faces.push_back({100 + i % 120, 110 + i % 20, 10});
        int requests = redisplay_requests;
        training_phase = 1;
        process_frame();
        EXPECT_EQ(fdlib_getndetections(), c.kept) << c.faces << " faces";
        EXPECT_EQ(neutral_count, 0u) << c.faces << " faces passed the gate";
        EXPECT_EQ(redisplay_requests, requests);
        show_box = 1;
        EXPECT_EQ(drawn_line_segments(), 4 * c.kept) << c.faces << " faces";
        show_box = 0;
        EXPECT_EQ(drawn_line_segments(), 0) << c.faces << " faces, boxes hidden";
    }
}

// ---- the window

// A window of height (or width) 0 keeps a finite projection and draws.
TEST_F(BadInputs, ZeroSizedWindowDividesByNothing)
{
    struct window_case {
        int width, height;
    };
    const window_case cases[] = {{640, 0}, {0, 0}, {0, 480}, {1, 0}};
    for (const window_case& c : cases) {
        reshape_window(c.width, c.height);
        GLdouble projection[16] = {};
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        for (double value : projection)
            EXPECT_TRUE(std::isfinite(value)) << c.width << " x " << c.height;
        display_scene();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.width << " x " << c.height;
    }
    reshape_window(320, 240);
}

// ---- a long run

int open_descriptors()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        count++;
    }
    return count;
}

// Thousands of steps with displays and keys throughout: no texture is made after
// set-up (no name above the highest made so far comes alive), no descriptor opens.
TEST_F(BadInputs, LongRunMakesNoTexturesAndOpensNoDescriptors)
{
    make_message_textures();
    GLuint highest = 0;
    glGenTextures(1, &highest);  // the next free name: everything above is unmade
    glDeleteTextures(1, &highest);
    video_texture = highest;
    std::vector<uint8_t> block = smiling_block();
    clipboard_set_dib(block.data(), block.size());
    reshape_window(320, 240);
    const std::vector<detected_face> views[] = {{{160, 120, 10}}, {}, {{160, 120, 10}, {60, 60, 8}}, {{0, 0, 10}}};
    const int descriptors = open_descriptors();
    use_test_key_clock();
    for (int step = 0; step < 4000; step++) {
        test_key_ms += 33;
        if (step == 10 || step == 30 || step == 200) {
            handle_key(' ', 0, 0);
            handle_key_up(' ', 0, 0);
        }
        if (step % 97 == 0)
            handle_key('f', 0, 0);
        handle_special_key(step < 2000 ? GLUT_KEY_LEFT : GLUT_KEY_RIGHT, 0, 0);
        handle_special_key(step < 2000 ? GLUT_KEY_DOWN : GLUT_KEY_UP, 0, 0);
        scripted_faces = views[(step / 50) % 4];
        process_frame();
        if (step % 10 == 0)
            display_scene();
    }
    EXPECT_EQ(training_phase, 3);
    EXPECT_EQ(offset_x, 0);
    int alive = 0;
    for (GLuint name = highest; name < highest + 64; name++)
        alive += glIsTexture(name) ? 1 : 0;
    EXPECT_EQ(alive, 0) << "textures made during the run";
    EXPECT_EQ(open_descriptors(), descriptors);
    video_texture = 0;
}

}  // namespace
