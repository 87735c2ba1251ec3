// The first image file directory of a TIFF stream: a TIFF file's own, or the
// one inside a JPEG's EXIF block. Every offset is checked against the bytes.
#pragma once
#include <cstddef>
#include <cstdint>

// The entries of a directory that lie within the bytes, 12 bytes each: the tag
// (16 bits at 0), the type (16 bits at 2), the count (32 bits at 4) and the
// value or its offset (at 8), in the stream's byte order (platform/files/byte_order.h).
struct tiff_directory {
    const uint8_t* entries;  // the first entry
    uint32_t count;          // the entries wholly within the bytes
    bool cut_short;          // the directory declares more entries than the bytes hold
};

// Finds the first directory of the TIFF stream data[0, size), whose header's
// byte order the caller has read ("II" little, "MM" big).
//   requires: data != nullptr or size == 0; directory != nullptr
//   ensures:  false when the bytes are shorter than a TIFF header (8 bytes) or
//             the directory's offset and entry count lie past their end; else
//             fills *directory, its entries all within the bytes.
bool read_first_tiff_directory(const uint8_t* data, size_t size, bool little, tiff_directory* directory);
