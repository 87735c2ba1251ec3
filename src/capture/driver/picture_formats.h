// The still picture formats, known by their first bytes, and the sizes the
// headers of those OpenCV decodes declare: what the picture reading looks at
// before it decodes anything. Pure functions of the bytes, every length checked.
#pragma once
#include <cstddef>
#include <cstdint>

// What the picture reading does with a format: which decoder reads it, or none.
enum picture_format {
    FORMAT_NONE,
    FORMAT_PNG,
    FORMAT_JPEG,
    FORMAT_BMP,
    FORMAT_TIFF,
    FORMAT_WEBP,
    FORMAT_NETPBM,  // PBM, PGM, PPM (plain and raw), PFM
    FORMAT_PAM,
    FORMAT_NOT_READ,
};

// The first bytes that name a format, and the name its refusal lines give it.
struct format_signature {
    const char* bytes;
    size_t length;
    picture_format format;
    const char* name;  // "PNG", "JPEG 2000"...
};

// The signature the bytes start with, or null. A file shorter than a signature
// matches it when it is its start (a picture cut short is still that picture),
// from two bytes on.
//   requires: data != nullptr or size == 0
const format_signature* signature_of(const uint8_t* data, size_t size);

// What a header declares: the picture's size and, for a tiled TIFF, its tiles'
// (OpenCV allocates a whole tile, whatever the picture's size).
struct declared_size {
    int64_t width = 0, height = 0;
    int64_t tile_width = 0, tile_height = 0;  // 0 when not tiled
};

// The sizes a header of a format OpenCV decodes (TIFF, WebP, the Netpbm formats)
// declares; false when the header is cut short or says no size it can be held to.
//   requires: data's first bytes are format's signature
bool opencv_format_size(picture_format format, const uint8_t* data, size_t size, declared_size* declared);
