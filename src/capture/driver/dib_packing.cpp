/*
 * Lays a BGR picture out as one contiguous block; the buffer given to write_dib_block must hold
 * dib_block_size bytes.
 */
#include "capture/driver/dib_packing.h"

#include <cstring>

#include "capture/driver/dib_block.h"

size_t dib_block_size(const cv::Mat& bgr)
{
    // A 320 x 240 frame takes 40 + 320 * 3 * 240 = 230440 bytes.
    return sizeof(bitmap_info_header) + size_t(bgr.cols) * 3 * size_t(bgr.rows);
}

void write_dib_block(const cv::Mat& bgr, uint8_t* out)
{
    const size_t row_bytes = size_t(bgr.cols) * 3;
    bitmap_info_header header = {};
    header.size = sizeof(bitmap_info_header);
    header.width = bgr.cols;
    header.height = bgr.rows;
    header.planes = 1;
    header.bit_count = 24;
    header.size_image = uint32_t(row_bytes * size_t(bgr.rows));
    std::memcpy(out, &header, sizeof header);

    // The picture is stored top row first; the block wants the bottom row first.
    uint8_t* pixels = out + sizeof(bitmap_info_header);
    // With 240 rows, block row 0 is picture row 239. Copying row by row also skips any padding
    // between the matrix's rows.
    for (int row = 0; row < bgr.rows; row++)
        std::memcpy(pixels + size_t(row) * row_bytes, bgr.ptr(bgr.rows - 1 - row), row_bytes);
}

std::vector<uint8_t> make_dib_block(const cv::Mat& bgr)
{
    std::vector<uint8_t> block(dib_block_size(bgr));
    write_dib_block(bgr, block.data());
    return block;
}
