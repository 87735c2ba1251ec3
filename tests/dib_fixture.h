// Bitmap blocks as the capture driver leaves them, built by hand for tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "capture/driver/dib_block.h"

// A 24-bit block header for width x height, followed by pixel_bytes bytes of `fill`.
inline std::vector<uint8_t> dib_block_with_header(int32_t width, int32_t height, size_t pixel_bytes, uint8_t fill)
{
    std::vector<uint8_t> block(sizeof(bitmap_info_header) + pixel_bytes, fill);
    bitmap_info_header header = {};
    header.size = sizeof(bitmap_info_header);
    header.width = width;
    header.height = height;
    header.planes = 1;
    header.bit_count = 24;
    header.size_image = uint32_t(pixel_bytes);
    std::memcpy(block.data(), &header, sizeof header);
    return block;
}
