// Where the two mouth bands lie for a reported face: the one description that the
// mouth feature measures by and that the detector keeps inside the frame. Columns
// and rows of the grey frame, rows bottom-up (row numbers grow upward on screen).
//
// For a face at column x, row y with size s, the bands are w = 2s wide and
// h = (2s) / 3 high. In the face's own directions a band pixel is (u, v) with
// u from -s to s - 1 and v from -2h to -1 (the near band v >= -h, the far band
// v < -h). Upright, that pixel is column x + u, row y + v. A face rolled by at
// least BANDS_TURNED_FROM has its bands turned about (x, y) by its roll: the pixel
// is taken at the nearest whole column and row to
//     (x + (u cos + v sin), y + (-u sin + v cos)),
// with cos and sin held as whole multiples of 1/16384 (BAND_TURN_ONE), so every
// step is integer arithmetic and the same frame gives the same feature anywhere.
#pragma once
#include <cmath>
#include <cstdint>

// Rolls travel as whole tenths of a degree, positive when the eye on the right of
// the screen is lower.
static const int32_t ROLL_TENTHS_PER_DEGREE = 10;
// Below this roll (tenths of a degree) the bands are rows of the frame, exactly
// as for an upright face: the lowest start that leaves upright faces' verdicts
// as they are (docs/mouth_bands.md gives the measurements).
static const int32_t BANDS_TURNED_FROM = 60;
// The fixed-point unit of a band turn's cosine and sine.
static const int32_t BAND_TURN_ONE = 16384;

// The roll the bands are laid at for a face of this roll: 0 (frame rows) below
// BANDS_TURNED_FROM.
inline int32_t bands_laid_roll(int32_t roll_tenths)
{
    return roll_tenths >= BANDS_TURNED_FROM || roll_tenths <= -BANDS_TURNED_FROM ? roll_tenths : 0;
}

// Band height for a face size, truncated toward zero.
inline int32_t band_height(int32_t s)
{
    return (2 * s) / 3;
}

// A band turn: cosine and sine in units of 1/BAND_TURN_ONE.
struct band_turn {
    int32_t cos_q = BAND_TURN_ONE, sin_q = 0;
};

// The turn the bands of a face of this roll are laid at (none below BANDS_TURNED_FROM).
inline band_turn band_turn_for(int32_t roll_tenths)
{
    band_turn turn;
    const int32_t laid = bands_laid_roll(roll_tenths);
    if (laid != 0) {
        const double radians = laid * (M_PI / (180.0 * ROLL_TENTHS_PER_DEGREE));
        turn.cos_q = int32_t(std::lround(std::cos(radians) * BAND_TURN_ONE));
        turn.sin_q = int32_t(std::lround(std::sin(radians) * BAND_TURN_ONE));
    }
    return turn;
}

// Integer division rounding to the nearest, halves upward.
inline int64_t band_round(int64_t value)
{
    const int64_t half = BAND_TURN_ONE / 2;
    const int64_t shifted = value + half;
    return shifted >= 0 ? shifted / BAND_TURN_ONE : -((-shifted + BAND_TURN_ONE - 1) / BAND_TURN_ONE);
}

// The frame pixel of the band pixel (u, v) of a face at (x, y): column *c, row *r.
inline void band_pixel(int64_t x, int64_t y, const band_turn& turn, int64_t u, int64_t v, int64_t* c, int64_t* r)
{
    *c = x + band_round(u * turn.cos_q + v * turn.sin_q);
    *r = y + band_round(v * turn.cos_q - u * turn.sin_q);
}

// The smallest rectangle of frame pixels that holds every pixel of both bands,
// inclusive. Rounding keeps each coordinate between its values at the corners.
struct band_extent {
    int64_t first_column, last_column, first_row, last_row;
};

inline band_extent bands_extent(int64_t x, int64_t y, int32_t s, const band_turn& turn)
{
    const int64_t h = band_height(s);
    const int64_t us[2] = {-int64_t(s), int64_t(s) - 1}, vs[2] = {-2 * h, -1};
    band_extent e = {INT64_MAX, INT64_MIN, INT64_MAX, INT64_MIN};
    for (int64_t u : us)
        for (int64_t v : vs) {
            int64_t c, r;
            band_pixel(x, y, turn, u, v, &c, &r);
            e.first_column = c < e.first_column ? c : e.first_column;
            e.last_column = c > e.last_column ? c : e.last_column;
            e.first_row = r < e.first_row ? r : e.first_row;
            e.last_row = r > e.last_row ? r : e.last_row;
        }
    return e;
}

// Whether both bands of a face of size s >= 2 at (x, y) lie inside a width x height frame.
inline bool bands_inside(int32_t width, int32_t height, int64_t x, int64_t y, int32_t s, const band_turn& turn)
{
    const band_extent e = bands_extent(x, y, s, turn);
    return e.first_column >= 0 && e.last_column < width && e.first_row >= 0 && e.last_row < height;
}
