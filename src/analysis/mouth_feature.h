// The mouth feature: near-band mean minus far-band mean, in the rows just below
// the face position (lower row numbers).
#pragma once
#include <cstdint>

// Measures the feature of a width x height grey frame at column x, row y with face
// size s. False (no feature) when the band area is 0 or a band leaves the frame.
bool measure_mouth_feature(const uint8_t* grey_frame, int32_t width, int32_t height,
                           int32_t x, int32_t y, int32_t s, int32_t* feature);
