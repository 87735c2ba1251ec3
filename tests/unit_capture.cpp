#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "state/app_state.h"
#include "capture/capture_device.h"
#include "capture/driver/capture_driver.h"
#include "capture/driver/dib_packing.h"
#include "capture/driver/clipboard.h"
#include "capture/driver/dib_block.h"

namespace {

// A picture whose every pixel says where it is: blue = column, green = row, red = tag.
cv::Mat position_picture(int width, int height, uint8_t tag)
{
    cv::Mat picture(height, width, CV_8UC3);
    for (int r = 0; r < height; r++)
        for (int c = 0; c < width; c++)
            picture.at<cv::Vec3b>(r, c) = cv::Vec3b(uint8_t(c), uint8_t(r), tag);
    return picture;
}

// A directory of numbered PNG frames, removed with the test.
struct frame_directory {
    std::string path;
    explicit frame_directory(int count)
    {
        char name[] = "/tmp/smile-frames-XXXXXX";
        path = mkdtemp(name);
        for (int i = 0; i < count; i++) {
            char file[64];
            std::snprintf(file, sizeof file, "/%03d.png", i);
            cv::imwrite(path + file, position_picture(320, 240, uint8_t(10 * (i + 1))));
        }
    }
    ~frame_directory() { std::filesystem::remove_all(path); }
    std::string pattern() const { return path + "/%03d.png"; }
};

// The red value of the first pixel of the block on the clipboard: the frame's tag.
int clipboard_tag()
{
    if (!grab_frame())
        return -1;
    int tag = dib_pixels[2];
    release_frame();
    return tag;
}

struct Capture : testing::Test {
    void SetUp() override
    {
        clipboard_clear();
        capture_window = nullptr;
    }
    void TearDown() override
    {
        clipboard_clear();
        capture_window = nullptr;
        unsetenv("SMILE_CAMERA");
    }
};

}  // namespace

// 40-byte header, width at 4, height at 8, then blue-green-red, bottom row first.
TEST_F(Capture, BlockLayout)
{
    std::vector<uint8_t> block = make_dib_block(position_picture(6, 3, 99));
    ASSERT_EQ(block.size(), 40u + 6 * 3 * 3);
    int32_t width, height;
    uint16_t bits;
    std::memcpy(&width, &block[4], 4);
    std::memcpy(&height, &block[8], 4);
    std::memcpy(&bits, &block[14], 2);
    EXPECT_EQ(width, 6);
    EXPECT_EQ(height, 3);
    EXPECT_EQ(bits, 24);
    EXPECT_EQ(block[0], 40);
    const uint8_t* pixels = &block[40];
    for (int row = 0; row < 3; row++)
        for (int c = 0; c < 6; c++) {
            const uint8_t* p = pixels + (row * 6 + c) * 3;
            EXPECT_EQ(p[0], c);
            EXPECT_EQ(p[1], 2 - row) << "block row 0 is the picture's bottom row";
            EXPECT_EQ(p[2], 99);
        }
}

TEST_F(Capture, NoBlockBeforeTheFirstFrame)
{
    EXPECT_FALSE(grab_frame());
    EXPECT_EQ(dib_header, nullptr);
    EXPECT_TRUE(clipboard_open()) << "a failed grab closes the clipboard again";
    clipboard_close();
}

// A sequence plays its frames in order, resized to 320 x 240, each once: at its
// end no frame comes, and the clipboard keeps the last block.
TEST_F(Capture, ImageSequenceEndsAtItsLastFrame)
{
    frame_directory frames(3);
    setenv("SMILE_CAMERA", frames.pattern().c_str(), 1);
    testing::internal::CaptureStdout();
    connect_capture_device();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    capture_set_pacing(capture_window, false);
    EXPECT_FALSE(capture_source_ended(capture_window));
    EXPECT_EQ(open_frame_source(frames.pattern())->frames_per_second(), 30.0) << "a sequence has no rate of its own";
    int tags[5];
    for (int& tag : tags)
        tag = clipboard_tag();
    EXPECT_EQ(tags[0], 10);
    EXPECT_EQ(tags[1], 20);
    EXPECT_EQ(tags[2], 30);
    EXPECT_EQ(tags[3], -1) << "the last frame handed out again";
    EXPECT_EQ(tags[4], -1);
    EXPECT_TRUE(capture_source_ended(capture_window));
    EXPECT_EQ(cmos_width, 320);
    EXPECT_EQ(cmos_height, 240);
}

// A single still picture, whatever its name, is a source of one frame.
TEST_F(Capture, FramesOfOtherSizesArriveAs320By240)
{
    frame_directory dir(0);
    const std::string names[] = {dir.path + "/portrait.png", dir.path + "/shot-17.jpg"};
    for (const std::string& name : names) {
        cv::imwrite(name, position_picture(640, 480, 7));
        setenv("SMILE_CAMERA", name.c_str(), 1);
        connect_capture_device();
        capture_set_pacing(capture_window, false);
        ASSERT_TRUE(grab_frame()) << name;
        EXPECT_EQ(cmos_width, 320);
        EXPECT_EQ(cmos_height, 240);
        release_frame();
    }
}

// A source that stops delivering gives no frame, and leaves the last block on
// the clipboard as it was.
TEST_F(Capture, FailedGrabGivesNoFrameAndKeepsTheBlock)
{
    struct two_frames : frame_source {
        int delivered = 0;
        bool read_frame(cv::Mat* bgr) override
        {
            if (delivered == 2)
                return false;
            *bgr = position_picture(320, 240, uint8_t(++delivered));
            return true;
        }
        double frames_per_second() const override { return 0.0; }
        bool at_end() const override { return false; }
    };
    capture_window = capture_create_window("Capture", 0, 0, 1, 1);
    capture_use_source(capture_window, std::make_unique<two_frames>());
    capture_set_pacing(capture_window, false);
    EXPECT_EQ(clipboard_tag(), 1);
    EXPECT_EQ(clipboard_tag(), 2);
    EXPECT_EQ(clipboard_tag(), -1);
    EXPECT_EQ(clipboard_tag(), -1);
    capture_window = nullptr;  // the clipboard itself
    EXPECT_EQ(clipboard_tag(), 2);
}

// A source slower than the grab's wait (250 ms a frame, grabs wait 100 ms):
// each frame is handed out once, the grabs between give none.
TEST_F(Capture, SlowSourceFramesComeOnce)
{
    struct slow_frames : frame_source {
        int delivered = 0;
        bool read_frame(cv::Mat* bgr) override
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            *bgr = position_picture(320, 240, uint8_t(++delivered));
            return true;
        }
        double frames_per_second() const override { return 0.0; }
        bool at_end() const override { return false; }
    };
    capture_window = capture_create_window("Capture", 0, 0, 1, 1);
    capture_use_source(capture_window, std::make_unique<slow_frames>());
    std::vector<int> tags;
    int empty_grabs = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (tags.size() < 4 && std::chrono::steady_clock::now() < deadline) {
        const int tag = clipboard_tag();
        if (tag < 0)
            empty_grabs++;
        else
            tags.push_back(tag);
    }
    EXPECT_EQ(tags, std::vector<int>({1, 2, 3, 4}));
    EXPECT_GT(empty_grabs, 0) << "every grab waited for its frame: the window would not answer meanwhile";
}

TEST_F(Capture, UnusableSourceIsAFailedConnection)
{
    const char* sources[] = {"/nonexistent/video.avi", "/dev/video-nothing", "99", "/tmp/%03d-none.png"};
    for (const char* source : sources) {
        setenv("SMILE_CAMERA", source, 1);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        connect_capture_device();
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, "no connection.\n") << source;
        EXPECT_EQ(err, std::string("capture: cannot open video source \"") + source + "\"\n")
            << "one line names the source, and OpenCV adds none";
        EXPECT_FALSE(grab_frame()) << "no frame before any was delivered";
    }
}

// A video file plays at its own frame rate, each frame once, and ends.
TEST_F(Capture, VideoFileEndsAfterItsLastFrame)
{
    char name[] = "/tmp/smile-clip-XXXXXX.avi";
    int fd = mkstemps(name, 4);
    close(fd);
    {
        cv::VideoWriter writer(name, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10.0,
                               cv::Size(320, 240));
        ASSERT_TRUE(writer.isOpened());
        for (int level : {40, 120, 200})
            writer.write(cv::Mat(240, 320, CV_8UC3, cv::Scalar(level, level, level)));
    }
    std::unique_ptr<frame_source> source = open_frame_source(name);
    ASSERT_TRUE(source);
    EXPECT_NEAR(source->frames_per_second(), 10.0, 0.01);
    capture_window = capture_create_window("Capture", 0, 0, 1, 1);
    capture_use_source(capture_window, std::move(source));
    capture_set_pacing(capture_window, false);
    const int expected[] = {40, 120, 200};
    for (int level : expected) {
        ASSERT_TRUE(grab_frame());
        EXPECT_NEAR(dib_pixels[0], level, 4);
        release_frame();
    }
    // No frame is handed out twice; a file ends after one second of frames
    // without one (10 at 10 a second).
    for (int miss = 1; miss <= 10; miss++) {
        EXPECT_FALSE(grab_frame()) << "the last frame handed out again";
        EXPECT_EQ(capture_source_ended(capture_window), miss == 10) << miss << " grabs without a frame";
    }
    unlink(name);
}

// A source that is not there yet (a folder whose frames arrive later, as a
// camera plugged in after start): it is opened again every 2 s without a grab
// ever waiting for it, and its frames are used once they come. One line says it
// failed, one that frames come; nothing is said of the attempts between.
TEST_F(Capture, FailedSourceIsOpenedAgainUntilFramesCome)
{
    frame_directory frames(0);
    setenv("SMILE_CAMERA", frames.pattern().c_str(), 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(connect_capture_device());
    EXPECT_FALSE(grab_frame());
    EXPECT_FALSE(capture_device_just_recovered());
    // The frames arrive after the first attempt has failed.
    for (int i = 0; i < 3; i++)
        cv::imwrite(frames.path + cv::format("/%03d.png", i), position_picture(320, 240, uint8_t(10 * (i + 1))));
    std::vector<int> tags;
    std::chrono::duration<double> longest_grab(0);
    int recoveries = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (tags.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        const auto before = std::chrono::steady_clock::now();
        const int tag = clipboard_tag();
        longest_grab = std::max<std::chrono::duration<double>>(longest_grab, std::chrono::steady_clock::now() - before);
        recoveries += capture_device_just_recovered();
        if (tag >= 0)
            tags.push_back(tag);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(tags, std::vector<int>({10, 20, 30}));
    EXPECT_EQ(recoveries, 1);
    EXPECT_FALSE(capture_source_failed(capture_window));
    EXPECT_LT(longest_grab.count(), 2.0) << "a grab waited for the source to open";
    EXPECT_EQ(out, "no connection.\n");
    EXPECT_EQ(err, "capture: cannot open video source \"" + frames.pattern() +
                       "\"\ncapture: frames now come from video source \"" + frames.pattern() + "\"\n");
}

// With nothing chosen, driver 0 is the first video device, named as the user
// would look for it: the console and the red picture say "/dev/video0", not "0".
TEST_F(Capture, DefaultSourceIsNamedAsTheDevice)
{
    unsetenv("SMILE_CAMERA");
    EXPECT_EQ(capture_source_name(0), "/dev/video0");
    EXPECT_EQ(capture_source_name(2), "/dev/video2");
    setenv("SMILE_CAMERA", "", 1);
    EXPECT_EQ(capture_source_name(0), "/dev/video0") << "an empty SMILE_CAMERA chooses nothing";
}

// Pacing keeps a file on the wall clock: on time it waits for the frame's
// moment; a little behind (a stall) it waits not at all until it has caught up;
// far behind it starts its clock again from now.
TEST(Pacing, FileKeepsToTheClockAfterAStall)
{
    using ms = std::chrono::milliseconds;
    const frame_clock::time_point t0{};
    const frame_clock::duration interval = ms(40);
    struct pacing_case {
        const char* what;
        ms due, now;           // from t0
        ms wake, next_due;     // from t0
    };
    const pacing_case cases[] = {
        {"early: waits for the frame's time", ms(400), ms(390), ms(400), ms(440)},
        {"on time", ms(400), ms(400), ms(400), ms(440)},
        {"a stall of 1.5 s: no wait, the clock stays", ms(400), ms(1900), ms(1900), ms(440)},
        {"just within the limit", ms(400), ms(2400), ms(2400), ms(440)},
        {"beyond the limit: the clock starts again", ms(400), ms(2401), ms(2401), ms(2441)},
    };
    for (const pacing_case& c : cases) {
        frame_clock::time_point due = t0 + c.due;
        const frame_clock::time_point wake = pace_frame(&due, t0 + c.now, interval);
        EXPECT_EQ(wake - t0, frame_clock::duration(c.wake)) << c.what;
        EXPECT_EQ(due - t0, frame_clock::duration(c.next_due)) << c.what;
    }
    // Behind by 1.5 s at 40 ms a frame: the frames due up to now (38) come at once,
    // then it waits again.
    frame_clock::time_point due = t0 + ms(400);
    const frame_clock::time_point now = t0 + ms(1900);
    int without_wait = 0;
    while (pace_frame(&due, now, interval) == now && without_wait < 100)
        without_wait++;
    EXPECT_EQ(without_wait, 38);
}
