#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/app_state.h"
#include "capture/frame_conversion.h"

// The luminance written out as the formula reads, for comparison.
static uint8_t formula(int r, int g, int b)
{
    volatile double blue = b * 0.11, green = g * 0.59, red = r * 0.3;
    volatile double sum = blue + green;
    volatile double total = sum + red;
    return uint8_t(total);
}

struct grey_case {
    int r, g, b, grey;
};

// Points the conversion at a block of blue-green-red pixels.
static void use_pixels(const std::vector<uint8_t>& bgr, int width, int height)
{
    dib_pixels = bgr.data();
    cmos_width = width;
    cmos_height = height;
}

TEST(FrameConversion, GreyLevelsOfKnownColours)
{
    const grey_case cases[] = {
        {0, 0, 0, 0}, {255, 255, 255, 255}, {255, 0, 0, 76}, {0, 255, 0, 150},
        {0, 0, 255, 28}, {57, 10, 0, 22}, {1, 1, 1, 1},
    };
    for (const grey_case& c : cases) {
        std::vector<uint8_t> bgr = {uint8_t(c.b), uint8_t(c.g), uint8_t(c.r)};
        use_pixels(bgr, 1, 1);
        uint8_t grey = 0xAA;
        convert_frame_full(&grey);
        EXPECT_EQ(grey, c.grey) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(rgb_frame[0], c.r);
        EXPECT_EQ(rgb_frame[1], c.g);
        EXPECT_EQ(rgb_frame[2], c.b);
    }
}

TEST(FrameConversion, GreyPixelsThatDropByOne)
{
    const int drops[] = {23, 41, 46, 55, 63, 82, 92, 97, 101, 110, 111, 126, 159,
                         164, 184, 189, 194, 197, 202, 209, 220, 222, 237, 245, 247, 252};
    std::vector<uint8_t> bgr;
    for (int k = 0; k < 256; k++)
        bgr.insert(bgr.end(), {uint8_t(k), uint8_t(k), uint8_t(k)});
    use_pixels(bgr, 256, 1);
    uint8_t grey[256];
    convert_frame_full(grey);
    for (int k = 0; k < 256; k++) {
        bool drops_by_one = std::find(std::begin(drops), std::end(drops), k) != std::end(drops);
        EXPECT_EQ(grey[k], drops_by_one ? k - 1 : k) << "level " << k;
    }
}

// Every one of the 16.7 million colours, against the formula as written.
TEST(FrameConversion, EveryColourMatchesTheFormula)
{
    std::vector<uint8_t> bgr(256 * 256 * 3);
    std::vector<uint8_t> grey(256 * 256);
    long mismatches = 0;
    for (int r = 0; r < 256; r++) {
        for (int g = 0; g < 256; g++)
            for (int b = 0; b < 256; b++) {
                uint8_t* p = &bgr[(g * 256 + b) * 3];
                p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r);
            }
        use_pixels(bgr, 256, 256);
        convert_frame_full(grey.data());
        for (int g = 0; g < 256; g++)
            for (int b = 0; b < 256; b++)
                if (grey[g * 256 + b] != formula(r, g, b) && mismatches++ < 5)
                    ADD_FAILURE() << "colour " << r << "," << g << "," << b;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(grey_level(57, 10, 0), 22);
}

TEST(FrameConversion, BothFormsWriteTheSameRgbInBitmapOrder)
{
    // Three pixels, a width that is not a multiple of 4.
    std::vector<uint8_t> bgr = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const uint8_t expected[] = {3, 2, 1, 6, 5, 4, 9, 8, 7};
    use_pixels(bgr, 3, 1);
    std::memset(rgb_frame, 0, 16);
    convert_frame_copy_only();
    EXPECT_EQ(std::memcmp(rgb_frame, expected, 9), 0);
    EXPECT_EQ(rgb_frame[9], 0) << "nothing beyond the frame is written";
    std::memset(rgb_frame, 0, 16);
    uint8_t grey[3];
    convert_frame_full(grey);
    EXPECT_EQ(std::memcmp(rgb_frame, expected, 9), 0);
}

TEST(FrameConversion, EmptyOversizeAndNegativeFramesConvertNothing)
{
    struct size_case {
        int width, height;
    };
    const size_case cases[] = {{0, 0}, {0, 240}, {320, 0}, {-320, 240}, {-2, -3}, {1533, 1001}, {100000, 100000}};
    std::vector<uint8_t> bgr(64, 0x55);
    for (const size_case& c : cases) {
        use_pixels(bgr, c.width, c.height);
        std::memset(rgb_frame, 0x11, 64);
        uint8_t grey[8] = {0x22};
        convert_frame_copy_only();
        convert_frame_full(grey);
        EXPECT_EQ(rgb_frame[0], 0x11) << c.width << "x" << c.height;
        EXPECT_EQ(grey[0], 0x22) << c.width << "x" << c.height;
    }
    EXPECT_TRUE(frame_fits_buffer(1533, 1000));   // 4,599,000 bytes
    EXPECT_FALSE(frame_fits_buffer(1533, 1001));  // 4,603,599 bytes
    EXPECT_TRUE(frame_fits_buffer(0, 0));
    EXPECT_EQ(frame_pixel_count(-2, -3), 0);
}
