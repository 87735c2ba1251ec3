// Every source shape the capture stand-in opens, and what each delivers: how many
// frames, in which order, in what colours and proportions, and that the console
// stays quiet while it plays.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cstdio>

#include "cmyk_jpeg.h"
#include "face/face_detector.h"
#include "capture/frame_conversion.h"
#include "capture/driver/capture_driver.h"
#include "capture/driver/clipboard.h"
#include "capture/driver/dib_block.h"
#include "capture/driver/picture_file.h"
#include "face/detector_controls.h"

namespace {

// A folder for one test's files, removed with it.
struct scratch_folder {
    std::string path;
    scratch_folder()
    {
        char name[] = "/tmp/smile-sources-XXXXXX";
        path = mkdtemp(name);
    }
    ~scratch_folder() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& file) const { return path + "/" + file; }
};

cv::Mat plain(int width, int height, int level)
{
    return cv::Mat(height, width, CV_8UC3, cv::Scalar(level, level, level));
}

// --- A grey-and-alpha PNG (colour type 4), which cv::imwrite cannot write ------

uint32_t crc32_of(const std::vector<uint8_t>& bytes, size_t from)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = from; i < bytes.size(); i++) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put32(std::vector<uint8_t>* out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(uint8_t(value >> shift));
}

void put_chunk(std::vector<uint8_t>* png, const char* type, const std::vector<uint8_t>& data)
{
    put32(png, uint32_t(data.size()));
    size_t start = png->size();
    png->insert(png->end(), type, type + 4);
    png->insert(png->end(), data.begin(), data.end());
    std::vector<uint8_t> typed(png->begin() + long(start), png->end());
    put32(png, crc32_of(typed, 0));
}

// grey_alpha holds two bytes a pixel, rows top first.
void write_grey_alpha_png(const std::string& file, int width, int height, const std::vector<uint8_t>& grey_alpha)
{
    std::vector<uint8_t> raw;
    for (int r = 0; r < height; r++) {
        raw.push_back(0);  // filter: none
        raw.insert(raw.end(), grey_alpha.begin() + long(r) * width * 2, grey_alpha.begin() + long(r + 1) * width * 2);
    }
    // A zlib stream of stored (uncompressed) blocks.
    std::vector<uint8_t> z = {0x78, 0x01};
    for (size_t at = 0; at < raw.size();) {
        size_t n = std::min<size_t>(65535, raw.size() - at);
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
        at += n;
    }
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put32(&z, (b << 16) | a);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put32(&header, uint32_t(width));
    put32(&header, uint32_t(height));
    header.insert(header.end(), {8, 4, 0, 0, 0});  // 8 bits, grey and alpha
    put_chunk(&png, "IHDR", header);
    put_chunk(&png, "IDAT", z);
    put_chunk(&png, "IEND", {});
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), long(png.size()));
}

// --- Clips ----------------------------------------------------------------------

// Writes a clip with OpenCV's own writer; false when this OpenCV cannot.
bool write_clip(const std::string& file, const char* codec, cv::Size size, int frames,
                const std::function<cv::Mat(int)>& frame)
{
    cv::VideoWriter writer(file, cv::CAP_FFMPEG, cv::VideoWriter::fourcc(codec[0], codec[1], codec[2], codec[3]),
                           30.0, size);
    if (!writer.isOpened())
        return false;
    for (int i = 0; i < frames; i++)
        writer.write(frame(i));
    return true;
}

// Overwrites `share` of the file's bytes from `at` (both fractions of its size).
void damage(const std::string& file, double at, double share)
{
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(0, std::ios::end);
    long size = long(f.tellg());
    f.seekp(long(size * at));
    for (long i = 0; i < long(size * share); i++)
        f.put(char((i * 37) ^ 0x5A));
}

// A white frame with a black disc in the middle, as a face would be.
cv::Mat disc_frame(int width, int height, int radius)
{
    cv::Mat frame = plain(width, height, 255);
    cv::circle(frame, cv::Point(width / 2, height / 2), radius, cv::Scalar(0, 0, 0), cv::FILLED, cv::LINE_AA);
    return frame;
}

// --- Playing a source through the capture window ----------------------------------

// The block on the clipboard as a picture, top row first.
cv::Mat clipboard_picture()
{
    cv::Mat picture;
    if (!clipboard_open())
        return picture;
    clipboard_block* block = clipboard_get_dib();
    size_t size = 0;
    const uint8_t* bytes = clipboard_lock(block, &size);
    if (bytes != nullptr && size >= sizeof(bitmap_info_header)) {
        bitmap_info_header header;
        std::memcpy(&header, bytes, sizeof header);
        picture.create(header.height, header.width, CV_8UC3);
        const size_t row_bytes = size_t(header.width) * 3;
        for (int r = 0; r < header.height; r++)
            std::memcpy(picture.ptr(header.height - 1 - r), bytes + sizeof header + size_t(r) * row_bytes,
                        row_bytes);
    }
    clipboard_unlock(block);
    clipboard_close();
    return picture;
}

struct playback {
    bool connected = false;
    std::vector<cv::Mat> frames;  // every frame delivered, as the clipboard held it
    int grabs = 0;                // grabs until the source said it had ended
    bool ended = false;
    std::string out, err;         // what the console got meanwhile
};

// Connects a capture window to the named source, as the program does, and grabs
// until the source ends (or max_grabs). Pacing is off.
playback play(const std::string& name, int max_grabs = 400)
{
    playback result;
    clipboard_clear();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    capture_choose_source(name);
    video_capture_window* window = capture_create_window("Capture", 0, 0, 1, 1);
    result.connected = capture_driver_connect(window, 0);
    capture_choose_source("");
    capture_set_pacing(window, false);
    while (result.connected && result.grabs < max_grabs && !result.ended) {
        result.grabs++;
        if (capture_grab_frame(window) && capture_edit_copy(window))
            result.frames.push_back(clipboard_picture());
        result.ended = capture_source_ended(window);
    }
    result.out = testing::internal::GetCapturedStdout();
    result.err = testing::internal::GetCapturedStderr();
    clipboard_clear();
    return result;
}

int level_at(const cv::Mat& frame, int x, int y, int channel = 1)
{
    return frame.at<cv::Vec3b>(y, x)[channel];
}

double mean_level(const cv::Mat& frame, cv::Rect area)
{
    cv::Scalar m = cv::mean(frame(area));
    return (m[0] + m[1] + m[2]) / 3.0;
}

// The box around the dark pixels (every channel below 100).
cv::Rect dark_box(const cv::Mat& frame, cv::Rect within)
{
    int left = INT32_MAX, right = -1, top = INT32_MAX, bottom = -1;
    for (int y = within.y; y < within.y + within.height; y++)
        for (int x = within.x; x < within.x + within.width; x++) {
            cv::Vec3b p = frame.at<cv::Vec3b>(y, x);
            if (p[0] < 100 && p[1] < 100 && p[2] < 100) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    if (right < 0)
        return cv::Rect();
    return cv::Rect(left, top, right - left + 1, bottom - top + 1);
}

int count_red(const cv::Mat& frame)
{
    int n = 0;
    for (int y = 0; y < frame.rows; y++)
        for (int x = 0; x < frame.cols; x++) {
            cv::Vec3b p = frame.at<cv::Vec3b>(y, x);
            n += p[2] > 150 && p[1] < 100 && p[0] < 100;
        }
    return n;
}

}  // namespace

// What each still picture and picture sequence delivers: the frame count, the
// frames' order (each frame's grey level is its tag) and the console quiet.
TEST(Sources, PicturesAndSequences)
{
    scratch_folder dir;
    // A still whose name holds digits, beside a sibling its digits would name.
    cv::imwrite(dir / "me1.jpg", plain(640, 480, 40));
    cv::imwrite(dir / "me2.jpg", plain(640, 480, 200));
    cv::imwrite(dir / "shot1.png", plain(320, 240, 60));
    cv::imwrite(dir / "shot2.png", plain(320, 240, 220));
    cv::imwrite(dir / "portrait.jpg", plain(640, 480, 90));  // no digits at all
    std::filesystem::create_directory(dir / "from005");
    for (int n : {5, 6, 7})
        cv::imwrite(dir / ("from005/" + cv::format("%03d.png", n)), plain(320, 240, 10 * n));
    std::filesystem::create_directory(dir / "from500");
    for (int n : {500, 501})
        cv::imwrite(dir / ("from500/" + cv::format("%03d.png", n)), plain(320, 240, n - 400));
    std::filesystem::create_directory(dir / "gap");
    for (int n : {0, 1, 3, 7, 8})
        cv::imwrite(dir / ("gap/f" + cv::format("%03d", n) + ".png"), plain(320, 240, 20 + 20 * n));
    std::filesystem::copy_file(dir / "from005/005.png", dir / "gap/f002.png.bak");  // not the pattern's
    cv::imwrite(dir / "gap/f4.png", plain(320, 240, 250));        // %03d makes f004, not f4
    std::ofstream(dir / "gap/f005.png") << "not a picture";       // unreadable: skipped
    // Names that would read as a pattern, but are files.
    cv::imwrite(dir / "100%.png", plain(320, 240, 130));
    std::filesystem::create_directory(dir / "50%");
    cv::imwrite(dir / "50%/me1.jpg", plain(320, 240, 150));
    std::filesystem::copy_file(dir / "shot1.png", dir / "frame%03d.png");
    std::filesystem::create_directory(dir / "unpadded");
    for (int n : {9, 10, 11})
        cv::imwrite(dir / ("unpadded/" + std::to_string(n) + ".png"), plain(320, 240, 10 * n));
    std::filesystem::create_directory(dir / "one");
    cv::imwrite(dir / "one/007.png", plain(320, 240, 120));
    // A TGA picture, which FFmpeg opens as a video of one frame: 18 bytes of
    // header (uncompressed colour, 2 x 2, 24 bits, top row first), then the pixels.
    {
        std::ofstream tga(dir / "shot.tga", std::ios::binary);
        const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0x20};
        tga.write(reinterpret_cast<const char*>(header), sizeof header);
        for (int i = 0; i < 4 * 3; i++)
            tga.put(char(170));
    }
    ASSERT_TRUE(write_clip(dir / "one-frame.avi", "MJPG", cv::Size(320, 240), 1, [](int) { return plain(320, 240, 200); }));

    struct source_case {
        const char* what;
        std::string name;
        std::vector<int> levels;  // the grey level of each frame delivered, in order
        bool ends;                // a still never ends: it is grabbed as often as levels says
    };
    const source_case cases[] = {
        {"JPEG still with digits, beside its sibling", dir / "me1.jpg", {40, 40, 40}, false},
        {"PNG still with digits, beside its sibling", dir / "shot2.png", {220, 220, 220}, false},
        {"still without digits", dir / "portrait.jpg", {90, 90, 90}, false},
        {"sequence from 005", dir / "from005/%03d.png", {50, 60, 70}, true},
        {"sequence from 500", dir / "from500/%03d.png", {100, 101}, true},
        {"sequence with gaps and an unreadable file", dir / "gap/f%03d.png", {20, 40, 80, 160, 180}, true},
        {"unpadded numbers, in number order", dir / "unpadded/%d.png", {90, 100, 110}, true},
        // A source whose whole content is one frame is a still scene, as a still picture is.
        {"a sequence of one file", dir / "one/%03d.png", {120, 120, 120}, false},
        {"a video of one frame", dir / "one-frame.avi", {200, 200, 200}, false},
        {"a TGA picture, a video of one frame to FFmpeg", dir / "shot.tga", {170, 170, 170}, false},
        {"a file whose name holds %", dir / "100%.png", {130, 130}, false},
        {"a file in a folder whose name holds %", dir / "50%/me1.jpg", {150, 150}, false},
        {"a file named like a pattern", dir / "frame%03d.png", {60, 60}, false},
    };
    for (const source_case& c : cases) {
        playback p = play(c.name, c.ends ? 400 : int(c.levels.size()));
        ASSERT_TRUE(p.connected) << c.what;
        EXPECT_EQ(p.ended, c.ends) << c.what;
        ASSERT_EQ(p.frames.size(), c.levels.size()) << c.what;
        for (size_t i = 0; i < c.levels.size(); i++) {
            EXPECT_EQ(p.frames[i].size(), cv::Size(320, 240)) << c.what;
            EXPECT_NEAR(level_at(p.frames[i], 160, 120), c.levels[i], 2) << c.what << ", frame " << i;
        }
        EXPECT_EQ(p.out, "") << c.what;
        EXPECT_EQ(p.err, "") << c.what << ": OpenCV's own lines reached the console";
    }
    // A still is paced as any file: 30 frames a second.
    EXPECT_EQ(open_frame_source(dir / "me1.jpg")->frames_per_second(), 30.0);
    // A pattern that names no file is no source, and says so in one line.
    playback none = play(dir / "from005/%04d.png");
    EXPECT_FALSE(none.connected);
    EXPECT_EQ(none.err, "capture: cannot open video source \"" + (dir / "from005/%04d.png") + "\"\n");
    // Control bytes in the name reach the terminal escaped.
    playback escaped = play(dir / "no\x1b[2J\\such\x7f");
    EXPECT_FALSE(escaped.connected);
    EXPECT_EQ(escaped.err, "capture: cannot open video source \"" + (dir / "no\\x1b[2J\\\\such\\x7f") + "\"\n");
}

// 16-bit, grey, grey-and-alpha and colour-and-alpha pictures arrive as 8-bit BGR.
TEST(Sources, PixelFormatsConverted)
{
    scratch_folder dir;
    cv::Mat deep(240, 320, CV_16UC3, cv::Scalar(0x1010, 0x8080, 0xFFFF));
    cv::imwrite(dir / "deep.png", deep);
    std::filesystem::create_directory(dir / "deep");
    cv::imwrite(dir / "deep/000.png", deep);
    cv::imwrite(dir / "deep/001.png", deep);
    cv::imwrite(dir / "grey16.png", cv::Mat(240, 320, CV_16UC1, cv::Scalar(0x6464)));
    cv::imwrite(dir / "grey.png", cv::Mat(240, 320, CV_8UC1, cv::Scalar(77)));
    // Left half opaque grey 200, right half: transparent, then half transparent.
    std::vector<uint8_t> grey_alpha;
    for (int r = 0; r < 240; r++)
        for (int c = 0; c < 320; c++) {
            grey_alpha.push_back(200);
            grey_alpha.push_back(c < 160 ? 255 : (r < 120 ? 0 : 128));
        }
    write_grey_alpha_png(dir / "grey-alpha.png", 320, 240, grey_alpha);
    cv::Mat bgra(240, 320, CV_8UC4, cv::Scalar(30, 60, 240, 255));
    bgra(cv::Rect(160, 0, 160, 240)).setTo(cv::Scalar(30, 60, 240, 0));
    cv::imwrite(dir / "alpha.png", bgra);

    struct format_case {
        const char* what;
        std::string name;
        int frames;  // a still's: as many as it is grabbed
        cv::Vec3b left, right_top, right_bottom;  // BGR at (80, 60), (240, 60), (240, 180)
    };
    const int still_grabs = 3;
    const format_case cases[] = {
        {"16-bit colour still", dir / "deep.png", still_grabs, {16, 128, 255}, {16, 128, 255}, {16, 128, 255}},
        {"16-bit colour sequence", dir / "deep/%03d.png", 2, {16, 128, 255}, {16, 128, 255}, {16, 128, 255}},
        {"16-bit grey", dir / "grey16.png", still_grabs, {100, 100, 100}, {100, 100, 100}, {100, 100, 100}},
        {"8-bit grey", dir / "grey.png", still_grabs, {77, 77, 77}, {77, 77, 77}, {77, 77, 77}},
        {"grey and alpha, over black", dir / "grey-alpha.png", still_grabs, {200, 200, 200}, {0, 0, 0},
         {100, 100, 100}},
        {"colour and alpha, over black", dir / "alpha.png", still_grabs, {30, 60, 240}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const format_case& c : cases) {
        playback p = play(c.name, still_grabs);
        ASSERT_TRUE(p.connected) << c.what;
        ASSERT_EQ(int(p.frames.size()), c.frames) << c.what << ": never shown";
        const cv::Mat& f = p.frames.back();
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(f.at<cv::Vec3b>(60, 80)[k], c.left[k], 1) << c.what << ", channel " << k;
            EXPECT_NEAR(f.at<cv::Vec3b>(60, 240)[k], c.right_top[k], 1) << c.what << ", channel " << k;
            EXPECT_NEAR(f.at<cv::Vec3b>(180, 240)[k], c.right_bottom[k], 1) << c.what << ", channel " << k;
        }
        EXPECT_EQ(p.err, "") << c.what;
    }
}

// Frames that are not 4:3 keep their proportions: a disc stays round. A wide frame
// gives its 4:3 middle (the red bars at its sides are cut off, the green ones just
// inside the middle stay at the edges); a tall frame is shown whole between black
// bands.
TEST(Sources, FramesKeepTheirProportions)
{
    scratch_folder dir;
    const int frames = 12;
    auto wide = [](int) {
        cv::Mat f = disc_frame(640, 360, 100);
        f(cv::Rect(0, 0, 80, 360)).setTo(cv::Scalar(0, 0, 255));
        f(cv::Rect(560, 0, 80, 360)).setTo(cv::Scalar(0, 0, 255));
        f(cv::Rect(80, 0, 16, 360)).setTo(cv::Scalar(0, 255, 0));
        f(cv::Rect(544, 0, 16, 360)).setTo(cv::Scalar(0, 255, 0));
        return f;
    };
    auto tall = [](int) { return disc_frame(360, 640, 100); };
    ASSERT_TRUE(write_clip(dir / "wide.avi", "MJPG", cv::Size(640, 360), frames, wide));
    ASSERT_TRUE(write_clip(dir / "tall.avi", "MJPG", cv::Size(360, 640), frames, tall));
    cv::imwrite(dir / "wide.png", wide(0));
    cv::imwrite(dir / "tall.png", tall(0));

    struct shape_case {
        const char* what;
        std::string name;
        int frames;
        bool is_tall;
    };
    const shape_case cases[] = {
        {"16:9 clip", dir / "wide.avi", frames, false},
        {"9:16 clip", dir / "tall.avi", frames, true},
        {"16:9 still", dir / "wide.png", 3, false},
        {"9:16 still", dir / "tall.png", 3, true},
    };
    for (const shape_case& c : cases) {
        // A clip ends one second of frames after its last; a still is grabbed 3 times.
        playback p = play(c.name, c.frames == frames ? 400 : c.frames);
        ASSERT_TRUE(p.connected) << c.what;
        ASSERT_EQ(int(p.frames.size()), c.frames) << c.what;
        EXPECT_EQ(p.err, "") << c.what;
        for (const cv::Mat& f : p.frames) {
            ASSERT_EQ(f.size(), cv::Size(320, 240)) << c.what;
            // The disc, away from the bands of a tall frame.
            cv::Rect disc = dark_box(f, c.is_tall ? cv::Rect(100, 0, 120, 240) : cv::Rect(0, 0, 320, 240));
            ASSERT_GT(disc.area(), 0) << c.what;
            double expected = c.is_tall ? 2 * 100 * 240.0 / 640 : 2 * 100 * 240.0 / 360;
            EXPECT_NEAR(disc.width, expected, 0.05 * expected) << c.what << ": squeezed";
            EXPECT_NEAR(disc.height, expected, 0.05 * expected) << c.what << ": squeezed";
            EXPECT_NEAR(disc.x + disc.width / 2.0, 160, 3) << c.what << ": off the middle";
            EXPECT_NEAR(disc.y + disc.height / 2.0, 120, 3) << c.what << ": off the middle";
            if (c.is_tall) {
                // 360 x 640 shown 135 wide: black bands of 92 columns at each side.
                EXPECT_LT(mean_level(f, cv::Rect(0, 0, 88, 240)), 3) << c.what << ": left band";
                EXPECT_LT(mean_level(f, cv::Rect(232, 0, 88, 240)), 3) << c.what << ": right band";
                EXPECT_GT(mean_level(f, cv::Rect(96, 0, 128, 20)), 240) << c.what << ": the picture's top";
            } else {
                EXPECT_EQ(count_red(f), 0) << c.what << ": the sides outside the 4:3 middle are shown";
                EXPECT_GT(level_at(f, 3, 120), 180) << c.what << ": the middle's left edge is not at the left";
                EXPECT_GT(level_at(f, 316, 120), 180) << c.what << ": the middle's right edge is not at the right";
                EXPECT_LT(level_at(f, 3, 120, 2), 100) << c.what;
            }
        }
    }
}

// A stretch of a video that fails to decode is skipped: the frames after it are
// delivered, and the source ends only after about one second of frames without one.
TEST(Sources, DamagedVideoPlaysOn)
{
    scratch_folder dir;
    const int frames = 90;
    // Each frame's grey level (away from its number) tells which it is.
    auto frame = [](int i) {
        cv::Mat f = plain(320, 240, 30 + 2 * i);
        cv::putText(f, std::to_string(i), cv::Point(80, 170), cv::FONT_HERSHEY_SIMPLEX, 3,
                    cv::Scalar::all(255 - 2 * i), 5);
        return f;
    };
    const std::string clip = dir / "damaged.mp4";
    ASSERT_TRUE(write_clip(clip, "mp4v", cv::Size(320, 240), frames, frame));
    damage(clip, 0.4, 0.1);

    playback p = play(clip);
    ASSERT_TRUE(p.connected);
    EXPECT_TRUE(p.ended);
    EXPECT_GE(int(p.frames.size()), 70) << "the clip stopped at its damage";
    EXPECT_LT(int(p.frames.size()), frames);
    ASSERT_FALSE(p.frames.empty());
    EXPECT_NEAR(level_at(p.frames.back(), 20, 20), 30 + 2 * (frames - 1), 6) << "the clip's end never came";
    // It ends 30 grabs (one second at its 30 frames a second) after the last frame.
    int misses = p.grabs - int(p.frames.size());
    EXPECT_GE(misses, 30);
    EXPECT_EQ(p.err, "") << "FFmpeg's decoder messages reached the console";
    EXPECT_EQ(p.out, "");
}

// An H.264 stream (MPEG-TS, whose pieces join end to end) whose frames change size
// on the way, 320 x 240 to a thin strip and back: OpenCV's own reader converted
// each frame by the size the container declared and crashed in the converter.
// Every frame plays, each fitted to 320 x 240 by its own size.
TEST(Sources, StreamWhoseFramesChangeSizePlays)
{
    const cv::Size strips[] = {{640, 16}, {3840, 16}, {7680, 32}};
    for (const cv::Size strip : strips) {
        SCOPED_TRACE(std::to_string(strip.width) + " x " + std::to_string(strip.height));
        scratch_folder dir;
        const int part_frames = 10;
        struct part {
            cv::Size size;
            int level;
        };
        const part parts[] = {{{320, 240}, 60}, {strip, 200}, {{320, 240}, 120}};
        const std::string stream = dir / "joined.ts";
        std::ofstream joined(stream, std::ios::binary);
        for (int i = 0; i < 3; i++) {
            const std::string piece = dir / ("part" + std::to_string(i) + ".ts");
            // The writer says on stderr that it picks the stream's own tag.
            testing::internal::CaptureStderr();
            const bool written = write_clip(piece, "avc1", parts[i].size, part_frames,
                                            [&](int) { return plain(parts[i].size.width, parts[i].size.height,
                                                                    parts[i].level); });
            testing::internal::GetCapturedStderr();
            ASSERT_TRUE(written);
            joined << std::ifstream(piece, std::ios::binary).rdbuf();
        }
        joined.close();

        playback p = play(stream);
        ASSERT_TRUE(p.connected);
        EXPECT_TRUE(p.ended);
        ASSERT_EQ(int(p.frames.size()), 3 * part_frames);
        for (int i = 0; i < 3 * part_frames; i++)
            EXPECT_NEAR(mean_level(p.frames[size_t(i)], cv::Rect(0, 0, 320, 240)), parts[i / part_frames].level, 8)
                << "frame " << i;
        EXPECT_EQ(p.err, "");
    }
}

// An HTTP server on the loopback that answers every request with one body, and
// keeps the request lines it was sent.
struct one_body_server {
    std::string body;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::mutex lock;
    std::vector<std::string> requests;
    std::thread serving;

    explicit one_body_server(std::string served) : body(std::move(served))
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 8) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
        serving = std::thread([this] { serve(); });
    }
    ~one_body_server()
    {
        stopping = true;
        if (serving.joinable())
            serving.join();
        close(listener);
    }
    void serve()
    {
        while (!stopping) {
            pollfd ready = {listener, POLLIN, 0};
            if (poll(&ready, 1, 50) <= 0)
                continue;
            const int client = accept(listener, nullptr, nullptr);
            if (client < 0)
                continue;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
                const ssize_t got = recv(client, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, size_t(got));
            }
            {
                std::lock_guard<std::mutex> held(lock);
                requests.push_back(request.substr(0, request.find("\r\n")));
            }
            const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\n\r\n" + body;
            for (size_t sent = 0; sent < reply.size();) {
                const ssize_t n = send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += size_t(n);
            }
            close(client);
        }
    }
    std::vector<std::string> seen()
    {
        std::lock_guard<std::mutex> held(lock);
        return requests;
    }
};

// A name with a URL scheme is a stream address, whatever else it holds: a "%"
// of its own escapes is no numbered sequence, and a picture's ending is no still
// picture. Each is asked of the server, and its frames play.
TEST(Sources, StreamAddressesAreAskedForWhateverTheyHold)
{
    scratch_folder dir;
    const std::string clip = dir / "clip.ts";
    testing::internal::CaptureStderr();  // the writer says it picks the stream's own tag
    const bool written = write_clip(clip, "avc1", cv::Size(320, 240), 10, [](int) { return plain(320, 240, 90); });
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(written);
    std::ifstream in(clip, std::ios::binary);
    const std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    one_body_server server(body);
    ASSERT_NE(server.port, 0);
    const std::string host = "http://127.0.0.1:" + std::to_string(server.port);
    for (const char* path : {"/demo%2030.mp4", "/stream.jpg"}) {
        SCOPED_TRACE(path);
        playback p = play(host + path);
        ASSERT_TRUE(p.connected);
        ASSERT_FALSE(p.frames.empty());
        EXPECT_NEAR(mean_level(p.frames[0], cv::Rect(0, 0, 320, 240)), 90, 8);
        const std::vector<std::string> seen = server.seen();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), std::string("GET ") + path + " HTTP/1.1");
    }
}

// A whole video ends after one second of frames without one, not at the first miss.
TEST(Sources, VideoEndsAfterOneSecondWithoutAFrame)
{
    scratch_folder dir;
    const std::string clip = dir / "short.avi";
    cv::VideoWriter writer(clip, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10.0,
                           cv::Size(320, 240));
    ASSERT_TRUE(writer.isOpened());
    for (int level : {40, 120, 200})
        writer.write(plain(320, 240, level));
    writer.release();
    playback p = play(clip);
    ASSERT_EQ(p.frames.size(), 3u);
    EXPECT_EQ(p.grabs, 3 + 10) << "at 10 frames a second, 10 grabs without a frame end it";
}

// A JPEG still is turned upright by its EXIF orientation, as a phone's portrait
// photograph expects.
TEST(Sources, JpegTurnedUprightByItsOrientation)
{
    scratch_folder dir;
    cv::Mat stored = plain(320, 240, 255);
    stored(cv::Rect(0, 0, 320, 40)).setTo(cv::Scalar::all(0));  // dark top rows
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", stored, jpeg));
    // An APP1 segment right after the start marker: orientation 6, "turn 90 degrees
    // clockwise to show", so the stored top rows become the right-hand columns.
    const uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,  // TIFF header
                            1,   0,   0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0,    // one entry: 0x0112 = 6
                            0,   0,   0, 0};                                        // no next IFD
    std::vector<uint8_t> segment = {0xFF, 0xE1, 0, uint8_t(sizeof exif + 2)};
    segment.insert(segment.end(), exif, exif + sizeof exif);
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    // Known by its contents: the name's ending makes no difference.
    for (const char* name : {"phone.jpg", "phone", "phone.png"}) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg.data()), long(jpeg.size()));

        playback p = play(dir / name, 1);
        ASSERT_EQ(p.frames.size(), 1u) << name;
        const cv::Mat& f = p.frames[0];
        // Upright it is 240 x 320: shown 180 wide between bands, the dark stripe at its right.
        EXPECT_LT(mean_level(f, cv::Rect(0, 0, 60, 240)), 3) << name << ": no band: not turned";
        EXPECT_GT(mean_level(f, cv::Rect(80, 0, 130, 20)), 240) << name << ": the dark rows are still at the top";
        EXPECT_LT(mean_level(f, cv::Rect(225, 20, 20, 200)), 40) << name << ": the dark stripe is not at the right";
    }
}

// The frame as the system hands it to the face detector: grey, bottom row first.
static std::vector<unsigned char> bottom_up_grey(const cv::Mat& bgr)
{
    std::vector<unsigned char> grey(bgr.total());
    for (int r = 0; r < bgr.rows; r++)
        for (int c = 0; c < bgr.cols; c++) {
            cv::Vec3b p = bgr.at<cv::Vec3b>(bgr.rows - 1 - r, c);
            grey[size_t(r) * bgr.cols + c] = grey_level(p[2], p[1], p[0]);
        }
    return grey;
}

// The portrait filmed by a 16:9 camera (its 4:3 middle is the portrait, grown
// 1.5 times) reaches the face detector as the 4:3 portrait does: one face, at the
// same place and size. Squeezed to 320 x 240, it would sit 6 columns further
// right and a quarter narrower.
TEST(Sources, FaceInAWideSourceIsFoundUnsqueezed)
{
    scratch_folder dir;
    const cv::Mat portrait = cv::imread(SMILE_FIXTURE_DIR "/astronaut.png", cv::IMREAD_COLOR);
    ASSERT_FALSE(portrait.empty());
    cv::Mat wide = plain(640, 360, 150), middle;
    cv::resize(portrait, middle, cv::Size(480, 360), 0, 0, cv::INTER_LINEAR);
    middle.copyTo(wide(cv::Rect(80, 0, 480, 360)));
    ASSERT_TRUE(cv::imwrite(dir / "wide.png", wide));

    struct reading {
        int count, x, y, size;
    };
    auto detect = [](const cv::Mat& frame) {
        std::vector<unsigned char> grey = bottom_up_grey(frame);
        fdlib_reset();
        fdlib_detectfaces(grey.data(), frame.cols, frame.rows, 1);
        reading r = {fdlib_getndetections(), -1, -1, -1};
        fdlib_getdetection(0, &r.x, &r.y, &r.size);
        return r;
    };
    playback wide_play = play(dir / "wide.png");
    ASSERT_FALSE(wide_play.frames.empty());
    const reading from_wide = detect(wide_play.frames[0]), from_portrait = detect(portrait);
    ASSERT_EQ(from_portrait.count, 1);
    EXPECT_EQ(from_wide.count, 1);
    EXPECT_NEAR(from_wide.x, from_portrait.x, 2);
    EXPECT_NEAR(from_wide.y, from_portrait.y, 2);
    EXPECT_NEAR(from_wide.size, from_portrait.size, 2);
    fdlib_reset();
}

namespace {

// A PNG of the given size whose picture data is cut short: a header that a
// decoder believes, for much more than the file holds.
void write_png_header_only(const std::string& file, uint32_t width, uint32_t height)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put32(&header, width);
    put32(&header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, colour
    put_chunk(&png, "IHDR", header);
    put_chunk(&png, "IDAT", {0x78, 0x01, 0x62, 0x00});
    put_chunk(&png, "IEND", {});
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), long(png.size()));
}

// A JPEG start of image and a start-of-frame marker for the given size, nothing more.
void write_jpeg_header_only(const std::string& file, int width, int height)
{
    const uint8_t bytes[] = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, uint8_t(height >> 8), uint8_t(height),
                             uint8_t(width >> 8), uint8_t(width), 0x03, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0};
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes), long(sizeof bytes));
}

}  // namespace

// A picture larger than 8K is refused by its header, before a byte of it is
// decoded (a decoder would first make room for all of its pixels): the source
// says so once, in one line, and plays its other frames.
TEST(Sources, PictureLargerThan8KRefusedByItsHeader)
{
    scratch_folder dir;
    struct large_case {
        const char* what;
        const char* file;
        int width, height;
    };
    const large_case cases[] = {
        {"PNG wider than 8K", "001.png", 9000, 100},
        {"PNG with more pixels than 8K", "001.png", 7680, 4321},
        {"JPEG taller than 8K", "001.jpg", 200, 7681},
    };
    for (const large_case& c : cases) {
        std::filesystem::remove_all(dir.path);
        std::filesystem::create_directory(dir.path);
        const bool png = std::strstr(c.file, ".png") != nullptr;
        const std::string ending = png ? ".png" : ".jpg";
        cv::imwrite(dir / ("000" + ending), plain(320, 240, 50));
        for (const char* file : {"001", "002"}) {
            if (png)
                write_png_header_only(dir / (file + ending), uint32_t(c.width), uint32_t(c.height));
            else
                write_jpeg_header_only(dir / (file + ending), c.width, c.height);
        }
        cv::imwrite(dir / ("003" + ending), plain(320, 240, 150));
        playback p = play(dir / ("%03d" + ending));
        ASSERT_TRUE(p.connected) << c.what;
        ASSERT_EQ(p.frames.size(), 2u) << c.what;
        EXPECT_NEAR(level_at(p.frames[1], 160, 120), 150, 2) << c.what;
        EXPECT_EQ(p.err, "capture: picture \"" + (dir / ("001" + ending)) + "\" is " + std::to_string(c.width) +
                             " x " + std::to_string(c.height) + ", larger than 7680 x 4320 pixels: not used\n")
            << c.what;
    }
    // A video whose container declares more than 8K is refused when it opens, before
    // a frame of it is shaped: one line with its size, then the source's failure.
    const std::string clip = dir / "wide.avi";
    if (write_clip(clip, "MJPG", cv::Size(7696, 16), 3, [](int) { return plain(7696, 16, 80); })) {
        playback p = play(clip);
        EXPECT_FALSE(p.connected);
        EXPECT_TRUE(p.frames.empty());
        EXPECT_EQ(p.err.rfind("capture: video \"" + clip + "\" is 7696 x 16, larger than 7680 x 4320 pixels: not used\n", 0),
                  0u)
            << p.err;
    } else {
        ADD_FAILURE() << "this OpenCV cannot write an MJPG clip";
    }
    // 8K itself is a picture like any other.
    EXPECT_FALSE(source_size_too_large(7680, 4320));
    EXPECT_FALSE(source_size_too_large(4320, 7680));
}

// A source that is refused is opened again every 2 s while it fails: a file is
// read again only once it has changed, and each refusal is said once. The
// damaged 8K picture (a header that passes the bound, then nothing) costs one
// decode, not one every retry; the 8001 x 1 picture and the 7696 x 16 video give
// their line once.
TEST(Sources, RefusedFileIsReadAgainOnlyOnceItHasChanged)
{
    scratch_folder dir;
    struct refused_case {
        const char* what;
        std::string file;
        std::string line;  // what its first refusal says, "" for none
    };
    const refused_case cases[] = {
        {"damaged 7680 x 4320 PNG", dir / "damaged.png",
         "capture: picture \"" + (dir / "damaged.png") + "\" is a PNG that cannot be decoded (damaged or cut short)\n"},
        {"8001 x 1 PNG", dir / "wide.png",
         "capture: picture \"" + (dir / "wide.png") + "\" is 8001 x 1, larger than 7680 x 4320 pixels: not used\n"},
    };
    write_png_header_only(dir / "damaged.png", 7680, 4320);
    write_png_header_only(dir / "wide.png", 8001, 1);
    for (const refused_case& c : cases) {
        testing::internal::CaptureStderr();
        const unsigned long before = picture_files_read();
        for (int retry = 0; retry < 5; retry++)
            EXPECT_FALSE(open_frame_source(c.file)) << c.what;
        EXPECT_EQ(picture_files_read() - before, 1u) << c.what << ": read again, unchanged";
        // Touched (a new modification time): read again, and refused without a second line.
        std::filesystem::last_write_time(c.file,
                                         std::filesystem::last_write_time(c.file) + std::chrono::seconds(10));
        EXPECT_FALSE(open_frame_source(c.file)) << c.what;
        EXPECT_FALSE(open_frame_source(c.file)) << c.what;
        EXPECT_EQ(picture_files_read() - before, 2u) << c.what << ": a changed file was not read again";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.what;
        // Replaced by a picture that is sound: it opens at the next try.
        cv::imwrite(c.file, plain(320, 240, 90));
        EXPECT_TRUE(open_frame_source(c.file)) << c.what;
    }
    const std::string clip = dir / "wide.avi";
    ASSERT_TRUE(write_clip(clip, "MJPG", cv::Size(7696, 16), 3, [](int) { return plain(7696, 16, 80); }));
    testing::internal::CaptureStderr();
    for (int retry = 0; retry < 3; retry++)
        EXPECT_FALSE(open_frame_source(clip));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "capture: video \"" + clip + "\" is 7696 x 16, larger than 7680 x 4320 pixels: not used\n");
}

// A FIFO put in place of a sequence's frame while it plays is no frame: the
// file is opened without waiting and read only when it is a regular file, so
// playback goes on past it (a read that waited would hang here for good).
TEST(Sources, FifoInPlaceOfASequencesFrameIsSkipped)
{
    scratch_folder dir;
    for (int n = 0; n < 5; n++)
        cv::imwrite(dir / cv::format("%03d.png", n), plain(320, 240, 20 + 40 * n));
    testing::internal::CaptureStderr();
    capture_choose_source(dir / "%03d.png");
    video_capture_window* window = capture_create_window("Capture", 0, 0, 1, 1);
    ASSERT_TRUE(capture_driver_connect(window, 0));
    capture_choose_source("");
    // Paced, so a grab waits at most 0.1 s for its frame and a hung read shows as
    // grabs without frames until the deadline.
    std::vector<int> levels;
    auto grab = [&] {
        if (capture_grab_frame(window) && capture_edit_copy(window))
            levels.push_back(level_at(clipboard_picture(), 160, 120));
    };
    while (levels.size() < 2)
        grab();
    ASSERT_EQ(std::remove((dir / "002.png").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "002.png").c_str(), 0600), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!capture_source_ended(window) && std::chrono::steady_clock::now() < deadline)
        grab();
    EXPECT_TRUE(capture_source_ended(window)) << "playback froze at the FIFO";
    ASSERT_EQ(levels.size(), 4u);
    EXPECT_NEAR(levels[2], 140, 2);
    EXPECT_NEAR(levels[3], 180, 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    clipboard_clear();
}

// Damaged PNGs and JPEGs keep libpng's and libjpeg's messages off the console
// without touching the console: standard error stays the same file all the
// while the capture thread decodes, so what other threads print meanwhile is
// never lost.
TEST(Sources, DamagedPicturesLeaveStandardErrorAlone)
{
    scratch_folder dir;
    cv::imwrite(dir / "000.png", plain(320, 240, 50));
    for (int n = 1; n <= 120; n++) {
        // A JPEG among them is known by its contents, whatever its name.
        const std::string file = dir / cv::format("%03d.png", n);
        std::vector<uint8_t> bytes;
        cv::Mat frame = disc_frame(320, 240, 40 + n % 30);
        cv::randn(frame, cv::Scalar::all(128), cv::Scalar::all(40));
        ASSERT_TRUE(cv::imencode(n % 2 ? ".png" : ".jpg", frame, bytes));
        if (n % 4 == 0)
            bytes.resize(bytes.size() / 2);  // cut short
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        if (n % 4 != 0)
            damage(file, 0.3 + 0.004 * n, 0.05);
    }
    testing::internal::CaptureStderr();
    struct stat before;
    ASSERT_EQ(fstat(STDERR_FILENO, &before), 0);
    std::atomic<bool> done(false);
    std::atomic<int> moved(0);
    std::thread watcher([&] {
        while (!done) {
            struct stat now;
            if (fstat(STDERR_FILENO, &now) != 0 || now.st_ino != before.st_ino || now.st_dev != before.st_dev)
                moved++;
            std::fprintf(stderr, "%s", "");
        }
    });
    capture_choose_source(dir / "%03d.png");
    video_capture_window* window = capture_create_window("Capture", 0, 0, 1, 1);
    const bool connected = capture_driver_connect(window, 0);
    capture_choose_source("");
    capture_set_pacing(window, false);
    for (int grabs = 0; connected && grabs < 200 && !capture_source_ended(window); grabs++)
        capture_grab_frame(window);
    done = true;
    watcher.join();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(connected);
    EXPECT_EQ(moved, 0) << "standard error was pointed elsewhere while pictures decoded";
    EXPECT_EQ(err, "") << "a library's messages reached the console";
}

namespace {

void write_bytes(const std::string& file, const std::vector<uint8_t>& bytes)
{
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

std::vector<uint8_t> bytes_of(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

void put16_le(std::vector<uint8_t>* out, uint32_t value)
{
    out->push_back(uint8_t(value));
    out->push_back(uint8_t(value >> 8));
}

void put32_le(std::vector<uint8_t>* out, uint32_t value)
{
    put16_le(out, value & 0xFFFF);
    put16_le(out, value >> 16);
}

// An OS/2 bitmap: the 12-byte core header (16-bit width and height), 24 bits,
// bottom row first, every pixel the given blue, green, red.
std::vector<uint8_t> os2_bitmap(int width, int height, cv::Vec3b bgr, uint32_t header_size = 12,
                                uint32_t compression = 0)
{
    const uint32_t stride = uint32_t(width * 3 + 3) / 4 * 4;
    std::vector<uint8_t> b = {'B', 'M'};
    put32_le(&b, 14 + header_size + stride * uint32_t(height));
    put32_le(&b, 0);
    put32_le(&b, 14 + header_size);
    put32_le(&b, header_size);
    if (header_size == 12) {
        put16_le(&b, uint32_t(width));
        put16_le(&b, uint32_t(height));
    } else {
        // OS/2 2.x: 32-bit sides, then the fields of a Windows info header and OS/2's own.
        put32_le(&b, uint32_t(width));
        put32_le(&b, uint32_t(height));
    }
    put16_le(&b, 1);
    put16_le(&b, 24);
    if (header_size == 64) {
        put32_le(&b, compression);
        b.resize(14 + 64, 0);
    }
    for (int r = 0; r < height; r++) {
        for (int c = 0; c < width; c++)
            b.insert(b.end(), {bgr[0], bgr[1], bgr[2]});
        b.resize(b.size() + stride - uint32_t(width) * 3, 0);
    }
    return b;
}

// An uncompressed, one-channel TIFF with `bits` bits a sample of the given
// sample format (1 unsigned, 2 signed, 3 float), every sample zero: one strip,
// or, with a tile size, one tile of that size (its samples only as far as the
// picture's, enough for a tile past the bound that is never decoded).
std::vector<uint8_t> tiff_of(int width, int height, int bits, int sample_format, int tile_width = 0,
                             int tile_height = 0)
{
    const uint32_t data_bytes = uint32_t(width * height * bits / 8);
    std::vector<std::pair<uint16_t, uint32_t>> tags = {
        {256, uint32_t(width)}, {257, uint32_t(height)}, {258, uint32_t(bits)}, {259, 1}, {262, 1}, {277, 1},
        {339, uint32_t(sample_format)}};
    if (tile_width > 0)
        tags.insert(tags.end(),
                    {{322, uint32_t(tile_width)}, {323, uint32_t(tile_height)}, {324, 8}, {325, data_bytes}});
    else
        tags.insert(tags.end(), {{273, 8}, {278, uint32_t(height)}, {279, data_bytes}});
    std::sort(tags.begin(), tags.end());  // a directory's tags ascend
    std::vector<uint8_t> t = {'I', 'I', 42, 0};
    put32_le(&t, 8 + data_bytes);
    t.resize(8 + data_bytes, 0);
    put16_le(&t, uint16_t(tags.size()));
    for (const auto& [tag, value] : tags) {
        put16_le(&t, tag);
        put16_le(&t, 4);  // LONG
        put32_le(&t, 1);
        put32_le(&t, value);
    }
    put32_le(&t, 0);
    return t;
}

// A grey progressive JPEG whose DC scan is followed by `scans` AC scans (scans + 1
// in all), each an empty run of blocks: every sample 128, each scan a walk over the
// whole picture.
std::vector<uint8_t> jpeg_of_scans(int width, int height, int scans)
{
    std::vector<uint8_t> b = {0xFF, 0xD8};
    auto segment = [&b](uint8_t marker, std::vector<uint8_t> payload) {
        const size_t length = payload.size() + 2;
        b.insert(b.end(), {0xFF, marker, uint8_t(length >> 8), uint8_t(length)});
        b.insert(b.end(), payload.begin(), payload.end());
    };
    std::vector<uint8_t> quant(65, 1);
    quant[0] = 0;
    segment(0xDB, quant);
    segment(0xC2, {8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width), 1, 1, 0x11, 0});
    // One code each, "0": a DC difference of 0; an AC run of 16,384 empty blocks.
    for (const uint8_t table_and_symbol : {0x00, 0x10}) {
        std::vector<uint8_t> table(18, 0);
        table[0] = table_and_symbol;
        table[1] = 1;
        table[17] = table_and_symbol == 0x10 ? 0xE0 : 0x00;
        segment(0xC4, table);
    }
    segment(0xDA, {1, 1, 0x00, 0, 0, 0});
    b.insert(b.end(), 4, 0);
    for (int i = 0; i < scans; i++) {
        segment(0xDA, {1, 1, 0x00, 1, 63, 0});
        b.push_back(0);
    }
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

// A CMYK JPEG as Adobe's programs write it (255 is no ink), of one colour.
std::vector<uint8_t> cmyk_jpeg(int width, int height, const uint8_t cmyk[4])
{
    std::vector<uint8_t> row(size_t(width) * 4);
    for (int c = 0; c < width; c++)
        std::memcpy(&row[size_t(c) * 4], cmyk, 4);
    return cmyk_jpeg_of_row(width, height, row, 95);
}

std::vector<uint8_t> encoded(const char* ending, const cv::Mat& picture)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(cv::imencode(ending, picture, bytes)) << ending;
    return bytes;
}

std::vector<uint8_t> encoded_with(const char* ending, const cv::Mat& picture, const std::vector<int>& options)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(cv::imencode(ending, picture, bytes, options)) << ending;
    return bytes;
}

// The start of an extended WebP ("VP8X"), declaring its canvas and nothing more.
std::vector<uint8_t> webp_canvas(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> b = bytes_of("RIFF");
    put32_le(&b, 22);
    b.insert(b.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'});
    put32_le(&b, 10);
    put32_le(&b, 0);  // no animation, no alpha
    for (uint32_t side : {width - 1, height - 1})
        b.insert(b.end(), {uint8_t(side), uint8_t(side >> 8), uint8_t(side >> 16)});
    return b;
}

std::vector<uint8_t> first_half(std::vector<uint8_t> bytes)
{
    bytes.resize(bytes.size() / 2);
    return bytes;
}

}  // namespace

// Odd and damaged still pictures, each as a source of its own: one that can be
// read plays in its colours with nothing on the console; one that cannot gives
// the one line that names its trouble (then the source's failure), and nothing
// of a library's reaches the console.
TEST(Sources, OddPictureFilesPlayOrNameTheirTrouble)
{
    scratch_folder dir;
    const uint8_t cmyk[4] = {240, 60, 30, 255};  // as BGR: 30, 60, 240
    const std::vector<uint8_t> cmyk_whole = cmyk_jpeg(320, 240, cmyk);
    std::vector<uint8_t> cmyk_cut = cmyk_whole;
    cmyk_cut.resize(cmyk_cut.size() * 2 / 3);
    std::vector<uint8_t> ppm_bomb = bytes_of("P6\n9999 99996\n65535\n");
    ppm_bomb.resize(36, 0);
    cv::Mat float_grey(240, 320, CV_32FC1, cv::Scalar(0.5));
    struct odd_case {
        const char* what;
        const char* file;
        std::vector<uint8_t> bytes;
        int level;            // the frame's green at its middle, when it plays
        std::string trouble;  // else the line before the source's failure; NAME for the file
    };
    const odd_case cases[] = {
        {"OS/2 bitmap", "os2.bmp", os2_bitmap(320, 240, {30, 60, 240}), 60, ""},
        {"OS/2 2.x bitmap, 16-byte header", "os2-16.bmp", os2_bitmap(320, 240, {30, 60, 240}, 16), 60, ""},
        {"OS/2 2.x bitmap, 64-byte header", "os2-64.bmp", os2_bitmap(320, 240, {30, 60, 240}, 64), 60, ""},
        {"OS/2 2.x bitmap in Huffman 1D", "fax.bmp", os2_bitmap(320, 240, {30, 60, 240}, 64, 3), 0,
         "capture: picture \"NAME\" is an OS/2 2.x BMP with Huffman 1D compression, a format not read here: not used\n"},
        {"CMYK JPEG", "cmyk.jpg", cmyk_whole, 60, ""},
        {"CMYK JPEG cut short (the rest grey)", "cut.jpg", cmyk_cut, 60, ""},
        {"float TIFF", "float.tif", encoded(".tiff", float_grey), 128, ""},
        {"16-bit PGM", "deep.pgm", encoded(".pgm", cv::Mat(240, 320, CV_16UC1, cv::Scalar(0x6464))), 100, ""},
        {"lossless WebP", "grey.webp", encoded_with(".webp", plain(320, 240, 90), {cv::IMWRITE_WEBP_QUALITY, 101}),
         90, ""},
        {"PAM", "grey.pam", encoded(".pam", plain(320, 240, 90)), 90, ""},
        {"WebP canvas wider than 8K", "wide.webp", webp_canvas(7681, 2), 0,
         "capture: picture \"NAME\" is 7681 x 2, larger than 7680 x 4320 pixels: not used\n"},
        {"PAM taller than 8K", "tall.pam",
         bytes_of("P7\nWIDTH 2\nHEIGHT 7681\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n"), 0,
         "capture: picture \"NAME\" is 2 x 7681, larger than 7680 x 4320 pixels: not used\n"},
        {"signed 16-bit TIFF", "signed.tif", tiff_of(32, 24, 16, 2), 0,
         "capture: picture \"NAME\" has 16-bit signed pixels, a pixel type not read here: not used\n"},
        {"PNG cut inside its signature", "five.png", bytes_of("\x89PNG\r"), 0,
         "capture: picture \"NAME\" is a PNG that cannot be decoded (damaged or cut short)\n"},
        {"PPM declaring 9999 x 99996 at 16 bits", "bomb.ppm", ppm_bomb, 0,
         "capture: picture \"NAME\" is 9999 x 99996, larger than 7680 x 4320 pixels: not used\n"},
        {"PPM cut short", "cut.ppm", first_half(encoded(".ppm", plain(320, 240, 90))), 0,
         "capture: picture \"NAME\" is a PPM that cannot be decoded (damaged or cut short)\n"},
        {"float TIFF cut short", "cut.tif", first_half(encoded(".tiff", float_grey)), 0,
         "capture: picture \"NAME\" is a TIFF that cannot be decoded (damaged or cut short)\n"},
        // The limit is 500 scans, the DC scan and 499 AC ones: that many play, one more is refused.
        {"progressive JPEG of 400 scans", "scans.jpg", jpeg_of_scans(320, 240, 399), 128, ""},
        {"progressive JPEG of 500 scans, the most taken", "most.jpg", jpeg_of_scans(320, 240, 499), 128, ""},
        {"progressive JPEG of 501 scans", "past.jpg", jpeg_of_scans(320, 240, 500), 0,
         "capture: picture \"NAME\" is a JPEG that cannot be decoded (damaged or cut short)\n"},
        {"progressive JPEG of 600 scans (each a walk over the picture)", "many.jpg", jpeg_of_scans(320, 240, 599), 0,
         "capture: picture \"NAME\" is a JPEG that cannot be decoded (damaged or cut short)\n"},
        {"TIFF wider than 8K", "wide.tif", tiff_of(7681, 1, 8, 1), 0,
         "capture: picture \"NAME\" is 7681 x 1, larger than 7680 x 4320 pixels: not used\n"},
        {"tiled TIFF", "tiled.tif", tiff_of(32, 32, 8, 1, 32, 32), 0, ""},
        {"TIFF of 16 x 16 in a tile of 32768 x 16384 (2 GB to decode)", "tile.tif",
         tiff_of(16, 16, 8, 1, 32768, 16384), 0,
         "capture: picture \"NAME\" has tiles of 32768 x 16384, larger than 7680 x 4320 pixels: not used\n"},
        {"Radiance HDR", "sky.hdr", encoded(".hdr", float_grey), 0,
         "capture: picture \"NAME\" is Radiance HDR, a format not read here: not used\n"},
        {"JPEG 2000", "photo.jp2", bytes_of(std::string("\0\0\0\x0CjP  \r\n\x87\n", 12) + "rest"), 0,
         "capture: picture \"NAME\" is JPEG 2000, a format not read here: not used\n"},
        {"OpenEXR", "light.exr", bytes_of("v/1\x01 and the rest"), 0,
         "capture: picture \"NAME\" is OpenEXR, a format not read here: not used\n"},
        {"neither picture nor video", "notes.txt", bytes_of("a few words, no picture\n"), 0,
         "capture: \"NAME\" is neither a picture nor a video that can be read\n"},
        {"words in a file named as a picture", "words.png", bytes_of("a few words, no picture\n"), 0,
         "capture: \"NAME\" is neither a picture nor a video that can be read\n"},
    };
    for (const odd_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir / c.file;
        write_bytes(file, c.bytes);
        playback p = play(file, 3);
        if (c.trouble.empty()) {
            ASSERT_TRUE(p.connected) << p.err;
            ASSERT_EQ(p.frames.size(), 3u);  // a still never ends
            EXPECT_NEAR(level_at(p.frames[0], 160, 120), c.level, 2);
            EXPECT_EQ(p.err, "");
        } else {
            std::string line = c.trouble;
            line.replace(line.find("NAME"), 4, file);
            EXPECT_FALSE(p.connected);
            EXPECT_EQ(p.err, line + "capture: cannot open video source \"" + file + "\"\n");
        }
    }
    // In a sequence they are frames skipped: a damaged one quietly (it may be
    // half written), the first refused one in one line for the whole source.
    std::filesystem::create_directory(dir / "seq");
    write_bytes(dir / "seq/000.png", encoded(".png", plain(320, 240, 50)));
    write_bytes(dir / "seq/001.png", first_half(encoded(".png", plain(320, 240, 70))));
    write_bytes(dir / "seq/002.png", bytes_of(std::string("\0\0\0\x0CjP  \r\n\x87\n", 12)));
    write_bytes(dir / "seq/003.png", tiff_of(32, 24, 16, 2));
    write_bytes(dir / "seq/004.png", encoded(".png", plain(320, 240, 150)));
    playback p = play(dir / "seq/%03d.png");
    ASSERT_TRUE(p.connected);
    ASSERT_EQ(p.frames.size(), 2u);
    EXPECT_NEAR(level_at(p.frames[1], 160, 120), 150, 2);
    EXPECT_EQ(p.err, "capture: picture \"" + (dir / "seq/002.png") + "\" is JPEG 2000, a format not read here: not used\n");
}
