// The mouth feature: near-band mean minus far-band mean, in the two bands just
// below the face position (lower row numbers), laid as face/mouth_bands.h describes.
#pragma once
#include <cstdint>

// measure_mouth_feature(grey_frame, width, height, x, y, s, feature)
//   requires
//     - grey_frame holds width x height bytes, one per pixel, rows back to back in
//       the frame's own (bottom-up) order; width, height >= 0 (width is the row length)
//     - feature points at writable storage
//   ensures
//     - with w = 2s and h = (2s) / 3 (truncated), the bands are the columns x - s to
//       x + s - 1 and the rows y - h to y - 1 (near) and y - 2h to y - h - 1 (far)
//     - returns false, leaving *feature alone, when the area w x h is 0 (s = -1, 0, 1),
//       when |s| > 40,000 (the area would not fit 32 bits), or when a band would leave
//       the frame; no pixel outside the frame is ever read
//     - a negative size beyond that gives empty bands: returns true with *feature = 0
//     - otherwise *feature = (near sum / area) - (far sum / area), each quotient rounded
//       down before the difference: from -255 to 255
bool measure_mouth_feature(const uint8_t* grey_frame, int32_t width, int32_t height,
                           int32_t x, int32_t y, int32_t s, int32_t* feature);

// measure_laid_mouth_feature(grey_frame, width, height, x, y, s, roll_tenths, feature)
//   requires
//     - as measure_mouth_feature; roll_tenths is the face's roll in tenths of a
//       degree, positive when the eye on the right of the screen is lower
//   ensures
//     - below BANDS_TURNED_FROM of roll: exactly measure_mouth_feature
//     - otherwise the same bands, means and results, with each band pixel (u, v)
//       taken at the nearest frame pixel of that pixel turned about (x, y) by the
//       roll (band_pixel in face/mouth_bands.h); false, reading nothing, when any
//       such pixel would lie outside the frame
bool measure_laid_mouth_feature(const uint8_t* grey_frame, int32_t width, int32_t height, int32_t x, int32_t y,
                                int32_t s, int32_t roll_tenths, int32_t* feature);
