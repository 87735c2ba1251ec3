#include "analysis/mouth_feature.h"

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

bool measure_mouth_feature(const uint8_t* grey_frame, int32_t width, int32_t height,
                           int32_t x, int32_t y, int32_t s, int32_t* feature)
{
    // Sizes the frame could never hold would overflow the band arithmetic:
    // beyond 40,000 the area 2s x (2s / 3) no longer fits 32 bits.
    if (s > 40000 || s < -40000)
        return false;
    const int32_t w = 2 * s;
    const int32_t h = (2 * s) / 3;
    const int32_t area = w * h;
    if (area == 0)
        return false;
    // A negative size leaves both bands empty: both sums are 0.
    if (w <= 0 || h <= 0) {
        *feature = 0;
        return true;
    }
    // Both bands must lie inside the frame; nothing outside it is ever read.
    const int64_t left = int64_t(x) - s;
    const int64_t right = left + w;
    const int64_t far_bottom = int64_t(y) - 2 * int64_t(h);
    if (left < 0 || right > width || far_bottom < 0 || y > height)
        return false;

    const uint32_t near_sum = band_sum(grey_frame, width, int32_t(left), w, y - h, y);
    const uint32_t far_sum = band_sum(grey_frame, width, int32_t(left), w, int32_t(far_bottom), y - h);
    *feature = int32_t(near_sum / uint32_t(area)) - int32_t(far_sum / uint32_t(area));
    return true;
}
