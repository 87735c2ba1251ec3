#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "analysis/mouth_feature.h"
#include "face/mouth_bands.h"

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

// Each band's mean is rounded down before the difference. Both bands of s = 10
// hold 120 pixels of 10, but for one pixel: 1,199 / 120 is 9 (not 10, rounded),
// 1,201 / 120 is 10 (not 11, rounded up).
TEST(MouthFeature, EachMeanIsRoundedDownFirst)
{
    struct mean_case {
        const char* what;
        uint8_t near_pixel, far_pixel;
        int32_t expected;
    };
    const mean_case cases[] = {
        {"far band 1,199", 10, 9, 10 - 9},
        {"near band 1,199", 9, 10, 9 - 10},
        {"both bands 1,199", 9, 9, 9 - 9},
        {"near band 1,201", 11, 10, 10 - 10},
        {"far band 1,201", 10, 11, 10 - 10},
    };
    for (const mean_case& c : cases) {
        grey_image image(320, 240, 10);
        image.fill(150, 114, 1, 1, c.near_pixel);
        image.fill(150, 108, 1, 1, c.far_pixel);
        int32_t feature = 12345;
        ASSERT_TRUE(measure(image, 160, 120, 10, &feature)) << c.what;
        EXPECT_EQ(feature, c.expected) << c.what;
    }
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

namespace {

bool measure_laid(const grey_image& image, int32_t x, int32_t y, int32_t s, int32_t roll, int32_t* feature)
{
    return measure_laid_mouth_feature(image.pixels.data(), image.width, image.height, x, y, s, roll, feature);
}

// A mouth drawn turned by `degrees` about (x, y): in the face's own directions a
// near band of 200 over a far band of 80 (s wide either side, h high each, as the
// bands of size s), on 140 elsewhere. Each pixel is painted by where its centre falls.
grey_image turned_mouth(int32_t x, int32_t y, int32_t s, double degrees)
{
    grey_image image(320, 240, 140);
    const double radians = degrees * M_PI / 180.0, c = std::cos(radians), sn = std::sin(radians);
    const double h = band_height(s);
    for (int32_t r = 0; r < image.height; r++)
        for (int32_t col = 0; col < image.width; col++) {
            // The face's own (u, v) of this pixel: the inverse of the turn.
            const double dx = col - x, dy = r - y;
            const double u = dx * c - dy * sn, v = dx * sn + dy * c;
            if (u < -s - 0.5 || u >= s - 0.5 || v >= -0.5 || v < -2 * h - 0.5)
                continue;
            image.pixels[size_t(r) * image.width + col] = v >= -h - 0.5 ? 200 : 80;
        }
    return image;
}

}  // namespace

// Below the turning roll the laid feature is the upright one, bit for bit, at any
// position and size; the same bands on a noisy frame tell any difference.
TEST(LaidMouthFeature, BelowTheTurningRollItIsTheUprightFeature)
{
    grey_image noise(320, 240, 0);
    uint32_t state = 12345;
    for (uint8_t& p : noise.pixels) {
        state = state * 1664525u + 1013904223u;
        p = uint8_t(state >> 24);
    }
    const int32_t rolls[] = {0, 1, -1, BANDS_TURNED_FROM - 1, -(BANDS_TURNED_FROM - 1)};
    const int32_t places[][3] = {{160, 120, 10}, {100, 200, 37}, {30, 40, 13}, {10, 12, 10}, {160, 120, 2},
                                 {160, 120, 1}, {160, 120, -5}, {0, 0, 10}, {310, 240, 10}};
    for (int32_t roll : rolls)
        for (const auto& p : places) {
            int32_t upright = -999, laid = -999;
            const bool has_upright = measure(noise, p[0], p[1], p[2], &upright);
            EXPECT_EQ(measure_laid(noise, p[0], p[1], p[2], roll, &laid), has_upright)
                << "roll " << roll << " at " << p[0] << ", " << p[1] << ", " << p[2];
            EXPECT_EQ(laid, upright) << "roll " << roll << " at " << p[0] << ", " << p[1] << ", " << p[2];
        }
}

// A mouth turned with the face: the turned bands give the upright feature (200 - 80
// = 120) within 2. Each sample is the nearest pixel to its turned place, at most
// 0.71 px away, so only samples in a band's outermost rows and columns (9 % of
// them for s = 45) can land across one of the painted edges; flooring each mean
// costs up to 1 more. Measured: 119 at every roll, 120 upright. Bands turned the
// wrong way, or about another point, are off by tens; frame-row bands, for
// comparison, lose a third of the feature at 20 degrees and more at 30.
TEST(LaidMouthFeature, TurnedBandsRecoverTheUprightFeatureOfATurnedMouth)
{
    const int32_t x = 160, y = 150, s = 45;
    struct turn_case {
        double degrees;
        int32_t rows_at_most;  // what frame rows give at most
    };
    const turn_case cases[] = {{0, 120}, {10, 120}, {-10, 120}, {20, 80}, {-20, 80}, {30, 60}, {-30, 60}};
    for (const turn_case& c : cases) {
        const grey_image image = turned_mouth(x, y, s, c.degrees);
        int32_t laid = 0, rows = 0;
        ASSERT_TRUE(measure_laid(image, x, y, s, int32_t(std::lround(c.degrees * 10)), &laid)) << c.degrees;
        EXPECT_NEAR(laid, 120, 2) << c.degrees << " degrees";
        ASSERT_TRUE(measure(image, x, y, s, &rows)) << c.degrees;
        EXPECT_LE(rows, c.rows_at_most) << c.degrees << " degrees, frame rows";
        // Turned the wrong way the bands cross the mouth at twice the angle.
        if (std::fabs(c.degrees) >= 20) {
            int32_t wrong = 0;
            ASSERT_TRUE(measure_laid(image, x, y, s, -int32_t(std::lround(c.degrees * 10)), &wrong));
            EXPECT_LT(wrong, 90) << c.degrees << " degrees turned the wrong way";
        }
    }
}

// Turned bands at and across every edge and corner of the frame: a feature exactly
// when every pixel the bands take lies inside (worked out pixel by pixel), and
// nothing outside the frame is read (an exact-size heap frame; the sanitizer build
// catches any read past it).
TEST(LaidMouthFeature, TurnedBandsAtEveryEdgeAndCorner)
{
    const int32_t width = 64, height = 48, s = 12;
    grey_image image(width, height, 90);
    const int32_t rolls[] = {100, -100, 200, -200, 300, -300, 450, -450, 900, 1800};
    int measured = 0, refused = 0;
    for (int32_t roll : rolls) {
        const band_turn turn = band_turn_for(roll);
        for (int32_t y = -30; y <= height + 30; y++)
            for (int32_t x = -30; x <= width + 30; x++) {
                bool inside = true;
                const int32_t h = band_height(s);
                for (int32_t v = -2 * h; v < 0 && inside; v++)
                    for (int32_t u = -s; u < s && inside; u++) {
                        int64_t c, r;
                        band_pixel(x, y, turn, u, v, &c, &r);
                        inside = c >= 0 && c < width && r >= 0 && r < height;
                    }
                int32_t feature = -1;
                const bool has = measure_laid(image, x, y, s, roll, &feature);
                ASSERT_EQ(has, inside) << "roll " << roll << " at " << x << ", " << y;
                if (has) {
                    EXPECT_EQ(feature, 0) << "roll " << roll << " at " << x << ", " << y;
                    measured++;
                } else {
                    refused++;
                }
            }
    }
    EXPECT_GT(measured, 0);
    EXPECT_GT(refused, 0);
    int32_t feature = 0;
    EXPECT_FALSE(measure_laid(image, INT32_MIN, INT32_MAX, 10, 300, &feature)) << "extreme corner";
    EXPECT_FALSE(measure_laid(image, 32, 24, INT32_MAX, 300, &feature)) << "huge size";
    EXPECT_FALSE(measure_laid(image, 32, 24, 1, 300, &feature)) << "no area";
    EXPECT_TRUE(measure_laid(image, 32, 24, -5, 300, &feature)) << "empty bands";
    EXPECT_EQ(feature, 0);
}
