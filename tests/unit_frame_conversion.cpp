/*
 * Checks the conversion of blue-green-red pixels into a grey plane and a red-green-blue copy, byte
 * for byte, against luminance worked out in doubles. A test points shared globals at its own block
 * of pixels through use_pixels, runs a conversion, then compares its grey buffer and the shared
 * rgb_frame with what it expects. Those globals and the chosen conversion loop outlive a test, so
 * converting tests set their input first and tests that switch loops put the default back. Some
 * tests use the loop already chosen; others repeat the work on each loop the processor supports.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "state/app_state.h"
#include "capture/frame_conversion.h"

// The luminance written out as the formula reads, for comparison.
static uint8_t formula(int r, int g, int b)
{
    // Volatile makes each product and partial sum a stored double, so the compiler cannot fuse,
    // fold or reorder them. The order decides the result: for 1,5,25 the terms 2.75 + 2.95 + 0.3
    // make 6 on paper, but the double sum falls just short and truncates to 5.
    volatile double blue = b * 0.11, green = g * 0.59, red = r * 0.3;
    volatile double sum = blue + green;
    volatile double total = sum + red;
    return uint8_t(total);
}

// Plain ints, so that a failure message prints numbers; a uint8_t would print as a character.
struct grey_case {
    int r, g, b, grey;
};

// Points the conversion at a block of blue-green-red pixels.
static void use_pixels(const std::vector<uint8_t>& bgr, int width, int height)
{
    // Only the address is taken, so the vector must stay alive and must not reallocate until the
    // conversion has run.
    dib_pixels = bgr.data();
    cmos_width = width;
    cmos_height = height;
}

// Each colour's grey level, from grey_level itself and from the conversion.
TEST(FrameConversion, GreyLevelsOfKnownColours)
{
    // Results are truncated: pure red gives 76.5 and so 76. The colour 57,10,0 adds up to 23 on
    // paper (17.1 + 5.9) yet gives 22, and 0,23,13 gives 14 where whole hundredths, 1357 + 143,
    // would give 15.
    const grey_case cases[] = {
        {0, 0, 0, 0}, {255, 255, 255, 255}, {255, 0, 0, 76}, {0, 255, 0, 150},
        {0, 0, 255, 28}, {57, 10, 0, 22}, {1, 1, 1, 1},
        // One higher when summed in another order, (B + R) + G or (G + R) + B; then
        // one higher rounded, not truncated; one higher by the integer formula.
        {1, 5, 25, 5}, {1, 8, 18, 6}, {0, 1, 0, 0}, {0, 23, 13, 14},
    };
    for (const grey_case& c : cases) {
        EXPECT_EQ(grey_level(uint8_t(c.r), uint8_t(c.g), uint8_t(c.b)), c.grey) << c.r << "," << c.g << "," << c.b;
        std::vector<uint8_t> bgr = {uint8_t(c.b), uint8_t(c.g), uint8_t(c.r)};
        use_pixels(bgr, 1, 1);
        // 0xAA is 170, which no case expects, so a conversion that writes nothing fails here.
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
    // With three equal channels the weights add up to 1, so the sum should be the level itself. At
    // these levels the double sum ends just below it and truncation takes one off: 23 becomes 22.
    const int drops[] = {23, 41, 46, 55, 63, 82, 92, 97, 101, 110, 111, 126, 159,
                         164, 184, 189, 194, 197, 202, 209, 220, 222, 237, 245, 247, 252};
    std::vector<uint8_t> bgr;
    for (int k = 0; k < 256; k++)
        bgr.insert(bgr.end(), {uint8_t(k), uint8_t(k), uint8_t(k)});
    // One row of 256 pixels, so a pixel's index is also its level.
    use_pixels(bgr, 256, 1);
    uint8_t grey[256];
    convert_frame_full(grey);
    for (int k = 0; k < 256; k++) {
        bool drops_by_one = std::find(std::begin(drops), std::end(drops), k) != std::end(drops);
        EXPECT_EQ(grey[k], drops_by_one ? k - 1 : k) << "level " << k;
        EXPECT_EQ(grey_level(uint8_t(k), uint8_t(k), uint8_t(k)), grey[k]) << "level " << k;
    }
}

// Every one of the 16.7 million colours, against the formula as written: the
// conversion and grey_level itself.
TEST(FrameConversion, EveryColourMatchesTheFormula)
{
    // Holds one plane of 65,536 colours, refilled for each red value, rather than all 16.7 million
    // pixels at once.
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
        // The counter goes up only on a mismatch, and only the first five are printed, so a broken
        // formula cannot flood the log. The second pass below shares the same counter.
        for (int g = 0; g < 256; g++)
            for (int b = 0; b < 256; b++)
                if (grey[g * 256 + b] != formula(r, g, b) && mismatches++ < 5)
                    ADD_FAILURE() << "colour " << r << "," << g << "," << b;
        for (int g = 0; g < 256; g++)
            for (int b = 0; b < 256; b++)
                if (grey_level(uint8_t(r), uint8_t(g), uint8_t(b)) != formula(r, g, b) && mismatches++ < 5)
                    ADD_FAILURE() << "grey_level of colour " << r << "," << g << "," << b;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(FrameConversion, BothFormsWriteTheSameRgbInBitmapOrder)
{
    // Three pixels, a width that is not a multiple of 4.
    std::vector<uint8_t> bgr = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const uint8_t expected[] = {3, 2, 1, 6, 5, 4, 9, 8, 7};
    use_pixels(bgr, 3, 1);
    // rgb_frame keeps what earlier conversions wrote. Clearing 16 bytes covers the 9 of this frame
    // and some beyond, which the check of byte 9 relies on.
    std::memset(rgb_frame, 0, 16);
    convert_frame_copy_only();
    EXPECT_EQ(std::memcmp(rgb_frame, expected, 9), 0);
    EXPECT_EQ(rgb_frame[9], 0) << "nothing beyond the frame is written";
    // Cleared again so that the full form cannot pass on bytes the copy-only form left behind.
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
    // -2 by -3 has the positive product 6, so a check on the product alone would let it through;
    // 100000 by 100000 is ten thousand million pixels, more than a 32-bit int holds.
    const size_case cases[] = {{0, 0}, {0, 240}, {320, 0}, {-320, 240}, {-2, -3}, {1533, 1001}, {100000, 100000}};
    std::vector<uint8_t> bgr(64, 0x55);
    for (const size_case& c : cases) {
        use_pixels(bgr, c.width, c.height);
        // The marks 0x11 and 0x22 differ from what the 0x55 source pixels would convert to, so
        // even one converted pixel shows.
        std::memset(rgb_frame, 0x11, 64);
        uint8_t grey[8] = {0x22};
        convert_frame_copy_only();
        convert_frame_full(grey);
        EXPECT_EQ(rgb_frame[0], 0x11) << c.width << "x" << c.height;
        EXPECT_EQ(grey[0], 0x22) << c.width << "x" << c.height;
    }
    EXPECT_TRUE(frame_fits_buffer(1533, 1000));   // 4,599,000 bytes
    EXPECT_FALSE(frame_fits_buffer(1533, 1001));  // 4,603,599 bytes
    // An empty frame fits the buffer although it converts nothing, so fitting alone does not mean
    // there is work to do.
    EXPECT_TRUE(frame_fits_buffer(0, 0));
    EXPECT_EQ(frame_pixel_count(-2, -3), 0);
}

// Runs body once on each conversion loop this processor can run, then goes back to the default.
template <typename Body>
static void on_every_path(Body body)
{
    const conversion_path default_path = current_conversion_path();
    for (int path = CONVERSION_SCALAR; path < CONVERSION_PATH_COUNT; path++) {
        // A loop the processor lacks is refused with false and skipped, so the body never runs
        // under the wrong path's number.
        if (!use_conversion_path(conversion_path(path)))
            continue;
        SCOPED_TRACE(testing::Message() << "conversion path " << path);
        body();
    }
    use_conversion_path(default_path);
}

TEST(FrameConversion, EveryColourMatchesTheFormulaOnEveryPath)
{
    std::vector<uint8_t> bgr(256 * 256 * 3);
    std::vector<uint8_t> grey(256 * 256);
    on_every_path([&] {
        // Counted afresh for each path, so each one reports its own first five mismatches.
        long mismatches = 0;
        for (int r = 0; r < 256; r++) {
            for (int g = 0; g < 256; g++)
                for (int b = 0; b < 256; b++) {
                    // Rows of blue first, then green, so each colour meets a different lane per path.
                    uint8_t* p = &bgr[(b * 256 + g) * 3];
                    p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r);
                }
            use_pixels(bgr, 256, 256);
            convert_frame_full(grey.data());
            for (int g = 0; g < 256; g++)
                for (int b = 0; b < 256; b++)
                    if (grey[b * 256 + g] != formula(r, g, b) && mismatches++ < 5)
                        ADD_FAILURE() << "colour " << r << "," << g << "," << b;
        }
        EXPECT_EQ(mismatches, 0);
    });
}

// Every colour again, each in a block that also holds black pixels (a multiple of
// 100 too), so the vector loops take their whole-block re-evaluation for it.
TEST(FrameConversion, EveryColourMatchesTheFormulaInBlocksOwingMany)
{
    // Black takes 4 of every 32 pixels, leaving 3,584 new colours per row. All 2^24 colours then
    // need 4,682 rows, the last holding just 512 of them and black for the rest.
    const int per_row = 4096, black_lanes = 4;
    std::vector<uint8_t> bgr(per_row * 3);
    std::vector<uint8_t> grey(per_row);
    // Remembers which colour went to which pixel, since the black ones break any direct link
    // between index and colour.
    std::vector<uint32_t> colour_of(per_row);
    on_every_path([&] {
        long mismatches = 0;
        uint32_t next = 0;
        while (next < (1u << 24)) {
            for (int p = 0; p < per_row; p++) {
                bool black = p % 32 < black_lanes || next >= (1u << 24);
                uint32_t colour = black ? 0 : next++;
                colour_of[p] = colour;
                bgr[3 * p] = uint8_t(colour), bgr[3 * p + 1] = uint8_t(colour >> 8), bgr[3 * p + 2] = uint8_t(colour >> 16);
            }
            use_pixels(bgr, per_row, 1);
            convert_frame_full(grey.data());
            for (int p = 0; p < per_row; p++) {
                uint32_t c = colour_of[p];
                if (grey[p] != formula(int(c >> 16), int((c >> 8) & 255), int(c & 255)) && mismatches++ < 5)
                    ADD_FAILURE() << "colour " << (c >> 16) << "," << ((c >> 8) & 255) << "," << (c & 255);
            }
        }
        EXPECT_EQ(mismatches, 0);
    });
}

// Frames of every small length and of sizes that leave a partial vector at the
// end, filled with colours whose sum lands on a multiple of 100 (the pixels the
// vector loops evaluate again) among random ones. Nothing past the frame changes.
TEST(FrameConversion, EveryPathHandlesTailsAndOddSizes)
{
    struct size_case {
        int width, height;
    };
    std::vector<size_case> cases;
    // Lengths 1 to 100 leave every possible remainder for any vector block of up to 100 pixels.
    for (int n = 1; n <= 100; n++)
        cases.push_back({n, 1});
    const size_case odd[] = {{319, 1}, {321, 3}, {33, 7}, {17, 17}, {320, 240}, {318, 239}, {641, 5}};
    cases.insert(cases.end(), std::begin(odd), std::end(odd));

    // A fixed seed makes runs repeatable. The state carries on from frame to frame and path to
    // path, so the pixels differ between them.
    uint32_t seed = 12345;
    // Unsigned arithmetic wraps by definition, which the generator depends on; signed overflow
    // would be undefined.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    on_every_path([&] {
        for (const size_case& c : cases) {
            const size_t pixels = size_t(c.width) * c.height;
            std::vector<uint8_t> bgr(pixels * 3);  // exact size, so an over-read is caught by the sanitizer build
            for (size_t p = 0; p < pixels; p++) {
                uint32_t v = next();
                uint8_t level = uint8_t(v >> 8);
                bool flat = (v & 3) == 0;  // grey, black or white: sums on a multiple of 100
                bgr[3 * p] = flat ? level : uint8_t(v >> 16);
                bgr[3 * p + 1] = flat ? level : uint8_t(v >> 24);
                bgr[3 * p + 2] = flat ? level : uint8_t(v >> 12);
                // Low bits of 4 also satisfy the flat test above, so one in four of the flat
                // pixels is forced to an extreme, bit 4 choosing white or black.
                if ((v & 15) == 4)
                    bgr[3 * p] = bgr[3 * p + 1] = bgr[3 * p + 2] = (v & 16) ? 255 : 0;
            }
            use_pixels(bgr, c.width, c.height);
            // The 64 extra bytes are a guard zone: a vector store that runs past the last pixel
            // changes the 0x5A filling.
            std::vector<uint8_t> grey(pixels + 64, 0x5A);
            std::memset(rgb_frame, 0xA5, pixels * 3 + 64);
            convert_frame_full(grey.data());
            long wrong = 0;
            for (size_t p = 0; p < pixels; p++) {
                const uint8_t* s = &bgr[3 * p];
                wrong += grey[p] != formula(s[2], s[1], s[0]);
                wrong += rgb_frame[3 * p] != s[2] || rgb_frame[3 * p + 1] != s[1] || rgb_frame[3 * p + 2] != s[0];
            }
            EXPECT_EQ(wrong, 0) << c.width << "x" << c.height;
            for (size_t i = 0; i < 64; i++) {
                EXPECT_EQ(grey[pixels + i], 0x5A) << c.width << "x" << c.height << " grey past the end";
                EXPECT_EQ(rgb_frame[pixels * 3 + i], 0xA5) << c.width << "x" << c.height << " rgb past the end";
            }

            // Refilled so that the copy-only form is judged on its own output, not on what the
            // full form just wrote.
            std::memset(rgb_frame, 0xA5, pixels * 3 + 64);
            convert_frame_copy_only();
            for (size_t p = 0; p < pixels; p++)
                wrong += rgb_frame[3 * p] != bgr[3 * p + 2] || rgb_frame[3 * p + 1] != bgr[3 * p + 1] ||
                         rgb_frame[3 * p + 2] != bgr[3 * p];
            EXPECT_EQ(wrong, 0) << c.width << "x" << c.height << " copy-only";
            EXPECT_EQ(rgb_frame[pixels * 3], 0xA5) << c.width << "x" << c.height << " copy-only past the end";
        }
    });
}

TEST(FrameConversion, OnlyLoopsThisProcessorRunsCanBeChosen)
{
    const conversion_path default_path = current_conversion_path();
    EXPECT_TRUE(conversion_path_supported(CONVERSION_SCALAR));
    EXPECT_TRUE(conversion_path_supported(default_path));
    // The count is one past the last real path, and -1 lies below the first; both must be refused
    // without changing the current choice.
    EXPECT_FALSE(use_conversion_path(CONVERSION_PATH_COUNT));
    EXPECT_FALSE(use_conversion_path(conversion_path(-1)));
    EXPECT_EQ(current_conversion_path(), default_path);
    // Choosing must succeed exactly where support is reported. Each success really switches the
    // loop, hence the return to the default afterwards.
    for (int path = CONVERSION_SCALAR; path < CONVERSION_PATH_COUNT; path++)
        EXPECT_EQ(use_conversion_path(conversion_path(path)), conversion_path_supported(conversion_path(path)));
    use_conversion_path(default_path);
}
