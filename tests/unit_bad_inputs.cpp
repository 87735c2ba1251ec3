// Bad inputs on the capture side: frames of odd sizes through the frame step's
// pieces, and sources that stop delivering.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "state/app_state.h"
#include "dib_fixture.h"
#include "capture/capture_device.h"
#include "capture/frame_conversion.h"
#include "capture/driver/capture_driver.h"
#include "capture/driver/clipboard.h"
#include "capture/driver/dib_block.h"

namespace {

const uint8_t SENTINEL = 0xA5;

// A 24-bit block of width x height pixels with bytes that differ from pixel to pixel.
std::vector<uint8_t> patterned_block(int32_t width, int32_t height, uint8_t seed)
{
    size_t pixel_bytes = size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0) * 3;
    std::vector<uint8_t> block = dib_block_with_header(width, height, pixel_bytes, 0);
    uint32_t state = 2463534242u + seed;
    for (size_t i = sizeof(bitmap_info_header); i < block.size(); i++) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        block[i] = uint8_t(state);
    }
    return block;
}

uint8_t expected_grey(uint8_t red, uint8_t green, uint8_t blue)
{
    return uint8_t(((blue * 0.11) + (green * 0.59)) + (red * 0.3));
}

enum step_outcome { CONVERTED, SKIPPED };

// One frame step's capture half, as the step runs it: grab, check the size,
// convert into a grey frame of exactly the frame's size, give the block back.
step_outcome capture_step(const std::vector<uint8_t>& block, std::vector<uint8_t>* grey)
{
    clipboard_set_dib(block.data(), block.size());
    if (!grab_frame())
        return SKIPPED;
    if (!frame_fits_buffer(cmos_width, cmos_height)) {
        release_frame();
        return SKIPPED;
    }
    grey->assign(size_t(frame_pixel_count(cmos_width, cmos_height)), 0);
    // An exact-size heap block: the sanitizer build catches a write past its end.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[grey->size() + 1]);
    convert_frame_full(exact.get());
    std::copy(exact.get(), exact.get() + grey->size(), grey->begin());
    release_frame();
    return CONVERTED;
}

// Every pixel of the block in rgb_frame (red, green, blue) and in the grey frame;
// every byte after it in rgb_frame left as it was.
void expect_converted_exactly(const std::vector<uint8_t>& block, const std::vector<uint8_t>& grey,
                              size_t untouched_from, const char* what)
{
    const uint8_t* pixels = block.data() + sizeof(bitmap_info_header);
    size_t pixel_count = (block.size() - sizeof(bitmap_info_header)) / 3;
    ASSERT_EQ(grey.size(), pixel_count) << what;
    size_t wrong = 0;
    for (size_t p = 0; p < pixel_count; p++) {
        const uint8_t blue = pixels[3 * p], green = pixels[3 * p + 1], red = pixels[3 * p + 2];
        if (rgb_frame[3 * p] != red || rgb_frame[3 * p + 1] != green || rgb_frame[3 * p + 2] != blue ||
            grey[p] != expected_grey(red, green, blue))
            wrong++;
    }
    EXPECT_EQ(wrong, 0u) << what;
    size_t overwritten = 0;
    for (size_t i = untouched_from; i < RGB_FRAME_CAPACITY; i++)
        overwritten += rgb_frame[i] != SENTINEL;
    EXPECT_EQ(overwritten, 0u) << what << ": bytes past the frame changed";
}

size_t bytes_changed_from_sentinel()
{
    size_t changed = 0;
    for (size_t i = 0; i < RGB_FRAME_CAPACITY; i++)
        changed += rgb_frame[i] != SENTINEL;
    return changed;
}

struct BadFrames : testing::Test {
    void SetUp() override
    {
        capture_window = nullptr;  // no driver: each grab reads what the clipboard holds
        clipboard_clear();
        std::memset(rgb_frame, SENTINEL, RGB_FRAME_CAPACITY);
    }
    void TearDown() override
    {
        clipboard_clear();
        cmos_width = cmos_height = 0;
    }
};

}  // namespace

// Each frame size is either converted exactly or skipped whole.
TEST_F(BadFrames, OddSizesConvertExactlyOrAreSkippedWhole)
{
    struct size_case {
        const char* what;
        int32_t width, height;
        step_outcome outcome;
    };
    const size_case cases[] = {
        {"0 x 0", 0, 0, CONVERTED},
        {"0 x 240", 0, 240, CONVERTED},
        {"1 x 1", 1, 1, CONVERTED},
        {"width 5", 5, 3, CONVERTED},
        {"width 321", 321, 240, CONVERTED},
        {"width 322, odd height", 322, 241, CONVERTED},
        {"width 323", 323, 7, CONVERTED},
        {"320 x 240", 320, 240, CONVERTED},
        {"640 x 480", 640, 480, CONVERTED},
        {"one row filling rgb_frame to the last whole pixel", 1533333, 1, CONVERTED},
        {"one pixel more than rgb_frame holds", 1533334, 1, SKIPPED},
        {"1240 x 1237, just over", 1240, 1237, SKIPPED},
        {"1920 x 1080", 1920, 1080, SKIPPED},
    };
    for (const size_case& c : cases) {
        std::memset(rgb_frame, SENTINEL, RGB_FRAME_CAPACITY);
        std::vector<uint8_t> block = patterned_block(c.width, c.height, 7);
        std::vector<uint8_t> grey;
        ASSERT_EQ(capture_step(block, &grey), c.outcome) << c.what;
        EXPECT_EQ(cmos_width, c.width) << c.what;
        EXPECT_EQ(cmos_height, c.height) << c.what;
        EXPECT_EQ(dib_header, nullptr) << c.what;
        if (c.outcome == CONVERTED)
            expect_converted_exactly(block, grey, size_t(c.width) * c.height * 3, c.what);
        else
            EXPECT_EQ(bytes_changed_from_sentinel(), 0u) << c.what << ": a skipped frame wrote rgb_frame";
    }
}

// Blocks whose header lies about what follows are refused before any pixel is read.
TEST_F(BadFrames, LyingHeadersAreRefused)
{
    struct lie_case {
        const char* what;
        size_t keep_bytes;  // the block is cut to this length (0: whole)
        int32_t width, height;
        uint16_t bit_count;
        uint32_t header_size;
    };
    const lie_case cases[] = {
        {"one row of 240 present", 40 + 320 * 3, 320, 240, 24, 40},
        {"one byte short", 40 + 320 * 240 * 3 - 1, 320, 240, 24, 40},
        {"header cut short", 39, 320, 240, 24, 40},
        {"no bytes at all", 1, 320, 240, 24, 40},
        {"huge width, four pixels", 40 + 12, 0x7FFFFFFF, 1, 24, 40},
        {"huge width and height", 40 + 12, 0x10000, 0x10000, 24, 40},
        {"negative width", 0, -320, 240, 24, 40},
        {"most negative height", 0, 4, INT32_MIN, 24, 40},
        {"32 bits a pixel", 0, 4, 4, 32, 40},
        {"8 bits a pixel", 0, 4, 4, 8, 40},
        {"header size 12", 0, 4, 4, 24, 12},
        {"header size 124", 0, 4, 4, 24, 124},
    };
    for (const lie_case& c : cases) {
        std::vector<uint8_t> block = patterned_block(4, 4, 1);
        if (c.width > 0 && c.height > 0 && int64_t(c.width) * c.height <= 320 * 240)
            block = patterned_block(c.width, c.height, 1);
        bitmap_info_header header;
        std::memcpy(&header, block.data(), sizeof header);
        header.width = c.width;
        header.height = c.height;
        header.bit_count = c.bit_count;
        header.size = c.header_size;
        std::memcpy(block.data(), &header, sizeof header);
        if (c.keep_bytes != 0)
            block.resize(c.keep_bytes);
        clipboard_set_dib(block.data(), block.size());
        EXPECT_FALSE(grab_frame()) << c.what;
        EXPECT_EQ(dib_header, nullptr) << c.what;
        EXPECT_EQ(dib_pixels, nullptr) << c.what;
        // The clipboard was given back: the next good block is read as usual.
        std::vector<uint8_t> good = patterned_block(2, 2, 3);
        std::vector<uint8_t> grey;
        EXPECT_EQ(capture_step(good, &grey), CONVERTED) << c.what;
    }
    EXPECT_EQ(bytes_changed_from_sentinel(), 2u * 2 * 3);
}

// Sizes that change from one step to the next: each step converts its own frame,
// a smaller one leaves the bytes beyond it as the larger one left them.
TEST_F(BadFrames, SizesChangingBetweenSteps)
{
    struct size_case {
        int32_t width, height;
    };
    const size_case sequence[] = {{640, 480}, {1, 1}, {322, 241}, {0, 0}, {1920, 1080}, {5, 3}, {320, 240}};
    std::vector<uint8_t> previous(rgb_frame, rgb_frame + RGB_FRAME_CAPACITY);
    uint8_t seed = 10;
    for (const size_case& s : sequence) {
        std::vector<uint8_t> block = patterned_block(s.width, s.height, seed++);
        std::vector<uint8_t> grey;
        step_outcome outcome = capture_step(block, &grey);
        size_t used = frame_fits_buffer(s.width, s.height) ? size_t(s.width) * s.height * 3 : 0;
        ASSERT_EQ(outcome, frame_fits_buffer(s.width, s.height) ? CONVERTED : SKIPPED);
        EXPECT_EQ(cmos_width, s.width);
        EXPECT_EQ(cmos_height, s.height);
        EXPECT_EQ(std::memcmp(rgb_frame + used, previous.data() + used, RGB_FRAME_CAPACITY - used), 0)
            << s.width << " x " << s.height << " changed bytes beyond its frame";
        if (outcome == CONVERTED) {
            EXPECT_EQ(grey.size(), size_t(s.width) * s.height);
            const uint8_t* pixels = block.data() + sizeof(bitmap_info_header);
            size_t wrong = 0;
            for (size_t i = 0; i < used; i += 3)
                wrong += rgb_frame[i] != pixels[i + 2] || rgb_frame[i + 2] != pixels[i];
            EXPECT_EQ(wrong, 0u) << s.width << " x " << s.height;
        }
        previous.assign(rgb_frame, rgb_frame + RGB_FRAME_CAPACITY);
    }
}

namespace {

// A source that delivers a set number of frames, then nothing.
struct failing_source : frame_source {
    int frames_left;
    double fps;
    int reads = 0;
    failing_source(int frames, double rate) : frames_left(frames), fps(rate) {}
    bool read_frame(cv::Mat* bgr) override
    {
        reads++;
        if (frames_left <= 0)
            return false;
        frames_left--;
        *bgr = cv::Mat(240, 320, CV_8UC3, cv::Scalar(10, 20, uint8_t(30 + frames_left)));
        return true;
    }
    double frames_per_second() const override { return fps; }
    bool at_end() const override { return false; }
};

// Capture windows are never destroyed; keep them reachable for the leak checker.
std::vector<video_capture_window*>* made_windows = new std::vector<video_capture_window*>;

video_capture_window* window_with_source(int frames, double fps)
{
    video_capture_window* window = capture_create_window("Capture", 0, 0, 1, 1);
    made_windows->push_back(window);
    capture_use_source(window, std::make_unique<failing_source>(frames, fps));
    return window;
}

double seconds_for_grabs(video_capture_window* window, int grabs)
{
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < grabs; i++)
        EXPECT_FALSE(capture_grab_frame(window));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// A source that stops delivering leaves its last frame on the clipboard.
TEST_F(BadFrames, SourceThatStopsGivesNoFrameAndLeavesTheLastBlock)
{
    capture_window = window_with_source(3, 0.0);
    capture_set_pacing(capture_window, false);
    for (int step = 0; step < 10; step++) {
        if (step >= 3) {
            EXPECT_FALSE(grab_frame()) << "step " << step << ": a frame handed out again after the source stopped";
            continue;
        }
        ASSERT_TRUE(grab_frame()) << "step " << step;
        EXPECT_EQ(cmos_width, 320);
        EXPECT_EQ(cmos_height, 240);
        EXPECT_EQ(dib_pixels[2], 32 - step);
        release_frame();
    }
    capture_window = nullptr;  // the clipboard keeps the last block
    ASSERT_TRUE(grab_frame());
    EXPECT_EQ(dib_pixels[2], 30);
    release_frame();
}

// A failed grab waits about one frame interval, so a dead source does not spin
// the main loop. Only a lower bound is checked: a busy machine may wait longer.
TEST_F(BadFrames, FailedGrabWaitsAboutOneFrame)
{
    struct wait_case {
        const char* what;
        double fps;
    };
    const wait_case cases[] = {
        {"camera that stopped (paces itself)", 0.0},
        {"file source at 30 frames a second", 30.0},
    };
    const int grabs = 5;
    for (const wait_case& c : cases) {
        video_capture_window* window = window_with_source(0, c.fps);
        seconds_for_grabs(window, 1);  // the first grab of a paced file is due at once
        EXPECT_GE(seconds_for_grabs(window, grabs), grabs * 0.020) << c.what;
    }
    // A window whose driver never connected waits too.
    video_capture_window* unconnected = capture_create_window("Capture", 0, 0, 1, 1);
    EXPECT_GE(seconds_for_grabs(unconnected, grabs), grabs * 0.020) << "no driver connected";
}
