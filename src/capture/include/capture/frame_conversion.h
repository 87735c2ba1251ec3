// Turns the locked bitmap's blue-green-red pixels into rgb_frame and the grey frame.
#pragma once
#include <cstdint>

// The luminance of one pixel, evaluated exactly as the detector and the feature expect.
uint8_t grey_level(uint8_t red, uint8_t green, uint8_t blue);
// True when a frame of this size fits rgb_frame; larger frames are skipped whole.
bool frame_fits_buffer(int32_t width, int32_t height);
// The number of pixels of a frame: 0 for an empty or negative size.
int32_t frame_pixel_count(int32_t width, int32_t height);
// Start-up form: fills rgb_frame from dib_pixels.
void convert_frame_copy_only();
// Frame-step form: fills rgb_frame and grey_frame (cmos_width x cmos_height bytes) in one pass.
void convert_frame_full(uint8_t* grey_frame);

// The pixel loops behind both forms. By default the fastest one this processor
// runs is used; all of them write the same bytes.
enum conversion_path { CONVERSION_SCALAR, CONVERSION_SSSE3, CONVERSION_AVX2, CONVERSION_PATH_COUNT };
// True when this processor can run the loop.
bool conversion_path_supported(conversion_path path);
// Makes the conversions that follow use this loop; false, and no change, when it cannot run here.
bool use_conversion_path(conversion_path path);
// The loop the conversions use now.
conversion_path current_conversion_path();
