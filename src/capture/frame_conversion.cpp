#include "capture/frame_conversion.h"

#include "app/app_state.h"

uint8_t grey_level(uint8_t red, uint8_t green, uint8_t blue)
{
    // The order of the additions and the double evaluation decide the result.
    double luminance = ((blue * 0.11) + (green * 0.59)) + (red * 0.3);
    return uint8_t(luminance);
}

bool frame_fits_buffer(int32_t width, int32_t height)
{
    return int64_t(frame_pixel_count(width, height)) * 3 <= RGB_FRAME_CAPACITY;
}

int32_t frame_pixel_count(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return 0;
    int64_t count = int64_t(width) * height;
    return count > INT32_MAX ? INT32_MAX : int32_t(count);
}

void convert_frame_copy_only()
{
    if (!frame_fits_buffer(cmos_width, cmos_height))
        return;
    const int32_t byte_count = frame_pixel_count(cmos_width, cmos_height) * 3;
    const uint8_t* source = dib_pixels;
    for (int32_t i = 0; i < byte_count; i += 3) {
        rgb_frame[i] = source[i + 2];
        rgb_frame[i + 1] = source[i + 1];
        rgb_frame[i + 2] = source[i];
    }
}

void convert_frame_full(uint8_t* grey_frame)
{
    if (!frame_fits_buffer(cmos_width, cmos_height))
        return;
    static double blue_part[256], green_part[256], red_part[256];
    static bool parts_ready = false;
    if (!parts_ready) {
        // The same products the formula forms, so the sums below round alike.
        for (int v = 0; v < 256; v++) {
            blue_part[v] = v * 0.11;
            green_part[v] = v * 0.59;
            red_part[v] = v * 0.3;
        }
        parts_ready = true;
    }
    const int32_t pixel_count = frame_pixel_count(cmos_width, cmos_height);
    const uint8_t* source = dib_pixels;
    uint8_t* rgb = rgb_frame;
    for (int32_t p = 0; p < pixel_count; p++) {
        const uint8_t blue = source[0], green = source[1], red = source[2];
        rgb[0] = red;
        rgb[1] = green;
        rgb[2] = blue;
        grey_frame[p] = uint8_t((blue_part[blue] + green_part[green]) + red_part[red]);
        source += 3;
        rgb += 3;
    }
}
