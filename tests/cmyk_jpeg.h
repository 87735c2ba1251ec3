// A CMYK JPEG written through libjpeg, which OpenCV cannot write: for the
// picture tests and the picture fuzz target's seeds.
#pragma once
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

// `row` (width × 4 bytes, C M Y K) repeated on every one of the `height` rows.
inline std::vector<uint8_t> cmyk_jpeg_of_row(int width, int height, std::vector<uint8_t> row, int quality)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    jpeg_mem_dest(&info, &out, &out_size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    row.resize(size_t(width) * 4);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> bytes(out, out + out_size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}
