// Puts an arbitrary bitmap block on the clipboard and drives it through the
// frame step's pieces: grab, size check, conversion, mouth feature, release.
// Input: x, y, s (three little-endian int32), one flags byte (its upper six bits
// the bands' roll), then the block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "analysis/mouth_feature.h"
#include "state/app_state.h"
#include "capture/capture_device.h"
#include "capture/frame_conversion.h"
#include "capture/driver/clipboard.h"

enum { PREFIX_BYTES = 13, FLAG_NO_BLOCK = 1, FLAG_COPY_ONLY_FIRST = 2 };

static int32_t read_int32(const uint8_t* p)
{
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    int32_t out;
    std::memcpy(&out, &v, sizeof out);
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t prefix[PREFIX_BYTES] = {};
    std::memcpy(prefix, data, size < PREFIX_BYTES ? size : PREFIX_BYTES);
    const int32_t x = read_int32(prefix), y = read_int32(prefix + 4), s = read_int32(prefix + 8);
    const uint8_t flags = prefix[12];
    const uint8_t* block = size > PREFIX_BYTES ? data + PREFIX_BYTES : data;
    const size_t block_size = size > PREFIX_BYTES ? size - PREFIX_BYTES : 0;

    // No capture window: grab_frame reads whatever the clipboard holds.
    capture_window = nullptr;
    if (flags & FLAG_NO_BLOCK)
        clipboard_clear();
    else
        clipboard_set_dib(block, block_size);

    if (!grab_frame()) {
        if (dib_header != nullptr || dib_pixels != nullptr)
            std::abort();
        return 0;
    }
    if (!frame_fits_buffer(cmos_width, cmos_height)) {
        release_frame();
        return 0;
    }
    if (flags & FLAG_COPY_ONLY_FIRST)
        convert_frame_copy_only();
    const int32_t pixel_count = frame_pixel_count(cmos_width, cmos_height);
    std::unique_ptr<uint8_t[]> grey_frame(new uint8_t[pixel_count > 0 ? pixel_count : 1]);
    convert_frame_full(grey_frame.get());
    release_frame();

    int32_t feature = 0;
    if (measure_mouth_feature(grey_frame.get(), cmos_width, cmos_height, x, y, s, &feature)) {
        if (s > 1 && (feature < -255 || feature > 255))
            std::abort();
    }
    // The same bands turned: the flags byte's upper six bits give the roll in steps of 6 degrees.
    const int32_t roll_tenths = (int32_t(int8_t(flags)) >> 2) * 60;
    if (measure_laid_mouth_feature(grey_frame.get(), cmos_width, cmos_height, x, y, s, roll_tenths, &feature)) {
        if (s > 1 && (feature < -255 || feature > 255))
            std::abort();
    }
    return 0;
}
