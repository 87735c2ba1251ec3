// The frame block that the capture driver leaves on the clipboard: a 40-byte
// bitmap header followed directly by packed blue-green-red pixels, bottom row first.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct bitmap_info_header {
    uint32_t size;            // 40
    int32_t width;
    int32_t height;           // positive: rows bottom-up
    uint16_t planes;          // 1
    uint16_t bit_count;       // 24
    uint32_t compression;     // 0, uncompressed
    uint32_t size_image;      // bytes of pixels that follow
    int32_t x_pels_per_meter;
    int32_t y_pels_per_meter;
    uint32_t clr_used;
    uint32_t clr_important;
};
#pragma pack(pop)

static_assert(sizeof(bitmap_info_header) == 40, "the header is 40 bytes");
static_assert(offsetof(bitmap_info_header, width) == 4, "width at offset 4");
static_assert(offsetof(bitmap_info_header, height) == 8, "height at offset 8");
