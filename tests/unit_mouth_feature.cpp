#include <gtest/gtest.h>

#include <vector>

#include "analysis/mouth_feature.h"

namespace {

// A grey frame with one value everywhere, and helpers to paint rectangles.
struct grey_image {
    int32_t width, height;
    std::vector<uint8_t> pixels;
    grey_image(int32_t w, int32_t h, uint8_t value) : width(w), height(h), pixels(size_t(w) * h, value) {}
    void fill(int32_t left, int32_t bottom, int32_t w, int32_t h, uint8_t value)
    {
        for (int32_t r = bottom; r < bottom + h; r++)
            for (int32_t c = left; c < left + w; c++)
                pixels[size_t(r) * width + c] = value;
    }
};

bool measure(const grey_image& image, int32_t x, int32_t y, int32_t s, int32_t* feature)
{
    return measure_mouth_feature(image.pixels.data(), image.width, image.height, x, y, s, feature);
}

}  // namespace

// s = 10 at (160, 120): near band columns 150..169, rows 114..119; far band rows 108..113.
TEST(MouthFeature, BandsLieJustBelowTheFacePosition)
{
    struct band_case {
        const char* what;
        int32_t left, bottom, w, h;
        int32_t expected;
    };
    const band_case cases[] = {
        {"near band bright", 150, 114, 20, 6, 200},
        {"far band bright", 150, 108, 20, 6, -200},
        {"row y itself is in neither band", 150, 120, 20, 1, 0},
        {"column x - s - 1 is outside", 149, 100, 1, 30, 0},
        {"column x + s is outside", 170, 100, 1, 30, 0},
        {"row y - 2h - 1 is outside", 150, 107, 20, 1, 0},
    };
    for (const band_case& c : cases) {
        grey_image image(320, 240, 0);
        image.fill(c.left, c.bottom, c.w, c.h, 200);
        int32_t feature = 12345;
        ASSERT_TRUE(measure(image, 160, 120, 10, &feature)) << c.what;
        EXPECT_EQ(feature, c.expected) << c.what;
    }
}

TEST(MouthFeature, ValuesOfKnownBands)
{
    int32_t feature = 0;
    grey_image uniform(320, 240, 77);
    ASSERT_TRUE(measure(uniform, 160, 120, 10, &feature));
    EXPECT_EQ(feature, 0);

    grey_image bands(320, 240, 0);
    bands.fill(150, 114, 20, 6, 200);
    bands.fill(150, 108, 20, 6, 80);
    ASSERT_TRUE(measure(bands, 160, 120, 10, &feature));
    EXPECT_EQ(feature, 120);
    bands.fill(150, 114, 20, 6, 80);
    bands.fill(150, 108, 20, 6, 200);
    ASSERT_TRUE(measure(bands, 160, 120, 10, &feature));
    EXPECT_EQ(feature, -120);
}

// Each band's mean is rounded down before the difference: 1,200 / 120 - 1,199 / 120 = 10 - 9.
TEST(MouthFeature, EachMeanIsRoundedDownFirst)
{
    grey_image image(320, 240, 10);
    image.fill(150, 108, 1, 1, 9);  // far band sums to 1,199
    int32_t feature = 0;
    ASSERT_TRUE(measure(image, 160, 120, 10, &feature));
    EXPECT_EQ(feature, 1);
}

TEST(MouthFeature, FaceSizes)
{
    struct size_case {
        int32_t s;
        bool has_feature;
        int32_t expected;
    };
    // Near band 200 and far band 80 wherever they fall for a size.
    const size_case cases[] = {
        {2, true, 120},   // bands of 4 x 1
        {1, false, 0},    // h = 0
        {0, false, 0},    // w = 0
        {-1, false, 0},   // h = 0
        {-5, true, 0},    // empty bands, positive area
        {-200, true, 0},
    };
    for (const size_case& c : cases) {
        grey_image image(320, 240, 0);
        int32_t h = (2 * c.s) / 3;
        if (c.s > 0) {
            image.fill(160 - c.s, 120 - h, 2 * c.s, h, 200);
            image.fill(160 - c.s, 120 - 2 * h, 2 * c.s, h, 80);
        }
        int32_t feature = 999;
        EXPECT_EQ(measure(image, 160, 120, c.s, &feature), c.has_feature) << "s = " << c.s;
        if (c.has_feature) {
            EXPECT_EQ(feature, c.expected) << "s = " << c.s;
        } else {
            EXPECT_EQ(feature, 999) << "no feature leaves the output alone, s = " << c.s;
        }
    }
}

// Moving the position by one column or row moves both bands with it.
TEST(MouthFeature, OffsetsMoveBothBands)
{
    grey_image image(320, 240, 0);
    image.fill(151, 115, 20, 6, 200);  // the near band of (161, 121)
    image.fill(151, 109, 20, 6, 80);   // its far band
    int32_t at_shifted = 0, at_original = 0;
    ASSERT_TRUE(measure(image, 161, 121, 10, &at_shifted));
    ASSERT_TRUE(measure(image, 160, 120, 10, &at_original));
    EXPECT_EQ(at_shifted, 120);
    EXPECT_NE(at_original, 120);
}

// Bands that touch an edge are measured; bands that cross it give no feature,
// and nothing outside the frame is read (the sanitizer build checks this).
TEST(MouthFeature, BandsAtAndBeyondTheFrameEdges)
{
    struct edge_case {
        const char* what;
        int32_t x, y;
        bool has_feature;
    };
    // s = 10: w = 20, h = 6; a 320 x 240 frame.
    const edge_case cases[] = {
        {"left edge touched", 10, 120, true},
        {"left edge crossed", 9, 120, false},
        {"right edge touched", 310, 120, true},
        {"right edge crossed", 311, 120, false},
        {"bottom edge touched", 160, 12, true},
        {"bottom edge crossed", 160, 11, false},
        {"top edge touched", 160, 240, true},
        {"top edge crossed", 160, 241, false},
        {"far left", -10000, 120, false},
        {"far right", 10000, 120, false},
        {"far below", 160, -10000, false},
        {"far above", 160, 10000, false},
        {"extreme corner", INT32_MIN, INT32_MAX, false},
    };
    // An exact-size heap frame, so any read past it is caught.
    for (const edge_case& c : cases) {
        grey_image image(320, 240, 90);
        int32_t feature = -1;
        EXPECT_EQ(measure(image, c.x, c.y, 10, &feature), c.has_feature) << c.what;
        if (c.has_feature) {
            EXPECT_EQ(feature, 0) << c.what;
        }
    }
    int32_t feature = 0;
    grey_image image(320, 240, 90);
    EXPECT_FALSE(measure(image, 160, 120, INT32_MAX, &feature)) << "huge size";
    EXPECT_FALSE(measure(image, 160, 120, 1000, &feature)) << "bands wider than the frame";
}

// Rows are as long as the frame is wide, so the bands stay under the face.
TEST(MouthFeature, FramesOfOtherWidths)
{
    struct width_case {
        int32_t width, height;
    };
    const width_case cases[] = {{640, 480}, {161, 130}, {20, 12}};
    for (const width_case& c : cases) {
        grey_image image(c.width, c.height, 0);
        int32_t x = c.width / 2, y = c.height;  // bands touch the top row
        image.fill(x - 10, y - 6, 20, 6, 200);
        image.fill(x - 10, y - 12, 20, 6, 80);
        int32_t feature = 0;
        ASSERT_TRUE(measure(image, x, y, 10, &feature)) << c.width;
        EXPECT_EQ(feature, 120) << c.width;
    }
    grey_image narrow(19, 40, 0);
    int32_t feature = 0;
    EXPECT_FALSE(measure(narrow, 9, 30, 10, &feature)) << "a frame narrower than the bands";
}
