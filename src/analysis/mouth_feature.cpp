#include "analysis/mouth_feature.h"

#include <cassert>

#include "face/mouth_bands.h"

// Sizes the frame could never hold would overflow the band arithmetic:
// beyond 40,000 the area 2s x (2s / 3) no longer fits 32 bits.
static const int32_t LARGEST_SIZE = 40000;

static void check_contract(const uint8_t* grey_frame, int32_t width, int32_t height, const int32_t* feature)
{
    assert(width >= 0 && height >= 0);
    assert(grey_frame != nullptr || width == 0 || height == 0);
    assert(feature != nullptr);
    (void)grey_frame, (void)width, (void)height, (void)feature;
}

// Adds up the grey values of columns [left, left + w) and rows [bottom, top).
static uint32_t band_sum(const uint8_t* grey_frame, int32_t row_length, int32_t left, int32_t w,
                         int32_t bottom, int32_t top)
{
    uint32_t sum = 0;
    for (int32_t r = bottom; r < top; r++) {
        const uint8_t* row = grey_frame + int64_t(r) * row_length + left;
        for (int32_t c = 0; c < w; c++)
            sum += row[c];
    }
    return sum;
}

// Adds up a turned band's pixels: (u, v) for u in [-s, s) and v in [v_first, v_end),
// each read at its nearest frame pixel. The caller has checked the whole extent.
static uint32_t turned_band_sum(const uint8_t* grey_frame, int32_t width, int32_t x, int32_t y, int32_t s,
                                const band_turn& turn, int32_t v_first, int32_t v_end)
{
    uint32_t sum = 0;
    for (int32_t v = v_first; v < v_end; v++)
        for (int32_t u = -s; u < s; u++) {
            int64_t c, r;
            band_pixel(x, y, turn, u, v, &c, &r);
            sum += grey_frame[r * width + c];
        }
    return sum;
}

// Both features: the bands as frame rows when turn is null, else laid by it.
static bool measure_bands(const uint8_t* grey_frame, int32_t width, int32_t height, int32_t x, int32_t y,
                          int32_t s, const band_turn* turn, int32_t* feature)
{
    check_contract(grey_frame, width, height, feature);
    if (s > LARGEST_SIZE || s < -LARGEST_SIZE)
        return false;
    const int32_t w = 2 * s;
    const int32_t h = band_height(s);
    const int32_t area = w * h;
    if (area == 0)
        return false;
    // A negative size leaves both bands empty: both sums are 0.
    if (w <= 0 || h <= 0) {
        *feature = 0;
        return true;
    }
    // Both bands must lie inside the frame; nothing outside it is ever read.
    if (!bands_inside(width, height, x, y, s, turn != nullptr ? *turn : band_turn()))
        return false;
    uint32_t near_sum, far_sum;
    if (turn == nullptr) {
        const int32_t left = x - s, far_bottom = y - 2 * h;
        near_sum = band_sum(grey_frame, width, left, w, y - h, y);
        far_sum = band_sum(grey_frame, width, left, w, far_bottom, y - h);
    } else {
        near_sum = turned_band_sum(grey_frame, width, x, y, s, *turn, -h, 0);
        far_sum = turned_band_sum(grey_frame, width, x, y, s, *turn, -2 * h, -h);
    }
    *feature = int32_t(near_sum / uint32_t(area)) - int32_t(far_sum / uint32_t(area));
    return true;
}

bool measure_mouth_feature(const uint8_t* grey_frame, int32_t width, int32_t height,
                           int32_t x, int32_t y, int32_t s, int32_t* feature)
{
    return measure_bands(grey_frame, width, height, x, y, s, nullptr, feature);
}

bool measure_laid_mouth_feature(const uint8_t* grey_frame, int32_t width, int32_t height, int32_t x, int32_t y,
                                int32_t s, int32_t roll_tenths, int32_t* feature)
{
    if (bands_laid_roll(roll_tenths) == 0)
        return measure_mouth_feature(grey_frame, width, height, x, y, s, feature);
    const band_turn turn = band_turn_for(roll_tenths);
    return measure_bands(grey_frame, width, height, x, y, s, &turn, feature);
}
