// Reader of Windows BMP files (OS/2 1.x and 2.x ones too), delivering 24-bit
// red-green-blue pixels.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct bmp_picture {
    int32_t width;
    int32_t height;
    // height rows of width pixels, red, green, blue; bottom row first, no padding.
    std::vector<uint8_t> pixels;
};

// Largest width and largest height the reader accepts; beyond it says "Out of memory."
const int32_t bmp_max_side = 16384;
// Largest number of pixels: a compressed file can claim a size its bytes don't bound.
const int64_t bmp_max_pixels = int64_t(8192) * 8192;

// Every length, offset, palette index and run is checked against the bytes
// before use. A failed read returns nothing, and the reading that speaks
// (read_bmp_picture, read_bmp_memory) prints one line "Error: <text>" on
// standard error:
//   "Failed to open DIB file %s."  (the name as printable_name shows it) the
//       file cannot be opened or read, or the
//       bytes end before what the headers promise: the headers themselves, the
//       bit-field masks, the palette, the pixel rows, a pixel offset past the
//       end, RLE data that stops before its end-of-bitmap, an RLE picture of
//       more pixels than 255 for each byte of its stream; a name that is not a
//       regular file (a FIFO, a device, a folder), refused without reading.
//   "Unknown DIB file format."     no "BM" signature, a header size other than
//       12, 16, 40, 52, 56, 64, 108 or 124, planes other than 1, a pixel offset
//       into the headers.
//   "Out of memory."               a width or height beyond bmp_max_side (or more
//                                  pixels than bmp_max_pixels), a file larger
//       than the largest picture can take (refused unread, after its first
//       bytes), or the allocation of the file or the picture fails.
//   "Image file conversion error." a bit count or compression not read here,
//       a width below 1 or a height of 0, top-down RLE, a palette index beyond
//       the palette (an error, never painted black), an RLE run or delta that
//       leaves the picture, an end-of-line above the top row.
// Pixels an RLE stream skips (deltas, early end-of-line or end-of-bitmap) are black.

// Reads a BMP file; on failure says why on standard error and returns nothing.
std::optional<bmp_picture> read_bmp_picture(const char* file_name);
// Reads a BMP file's bytes from memory; file_name names it in the messages.
// Keeps no state and never exits: safe to call on any bytes, any number of times.
std::optional<bmp_picture> read_bmp_memory(const uint8_t* data, size_t size, const char* file_name);
// The same reading, saying nothing: for a caller that names the trouble itself.
std::optional<bmp_picture> read_bmp_memory_quietly(const uint8_t* data, size_t size);
// The width and height (rows, whichever way they run) that the headers declare,
// read by the reader's own rules: false when the reader would refuse the headers
// themselves (no "BM", a header kind it does not read, the headers cut short).
bool read_bmp_header_size(const uint8_t* data, size_t size, int64_t* width, int64_t* height);
// The kind of BMP the headers declare when it is one the reader knows of but
// does not decode (an OS/2 2.x bitmap with Huffman 1D or RLE24 compression), as
// a line names it ("an OS/2 2.x BMP with RLE24 compression"); null for any other
// bytes, those it reads or refuses as damaged among them.
const char* bmp_kind_not_read(const uint8_t* data, size_t size);
