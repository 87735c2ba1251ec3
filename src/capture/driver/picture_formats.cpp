/*
 * Tells a still picture's format from its first bytes and reads the declared size out of its
 * header, without decoding pixels. signature_of comes first: the format it finds picks the header
 * reader in opencv_format_size, and those readers take the signature as already matched. Sizes
 * travel as 64-bit numbers, so a huge declared value can still be compared with the limits. A
 * reader that returns false may already have written some of its outputs.
 */
#include "picture_formats.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "capture/driver/picture_file.h"
#include "platform/files/byte_order.h"
#include "platform/files/tiff_directory.h"

bool source_size_too_large(int64_t width, int64_t height)
{
    // The sides are compared first, so the product is worked out only when neither exceeds
    // largest_source_side.
    return width > largest_source_side || height > largest_source_side || width * height > largest_source_pixels;
}

// --- Formats, known by their first bytes ----------------------------------------

// WebP's bytes 4 to 7 (the RIFF size) match anything. The Netpbm formats also
// need white space after their two letters (checked below).
static const format_signature signatures[] = {
    {"\x89PNG\r\n\x1A\n", 8, FORMAT_PNG, "PNG"},
    {"\xFF\xD8\xFF", 3, FORMAT_JPEG, "JPEG"},
    {"BM", 2, FORMAT_BMP, "BMP"},
    {"II*\0", 4, FORMAT_TIFF, "TIFF"},
    {"MM\0*", 4, FORMAT_TIFF, "TIFF"},
    {"RIFF\0\0\0\0WEBP", 12, FORMAT_WEBP, "WebP"},
    {"P1", 2, FORMAT_NETPBM, "PBM"},
    {"P2", 2, FORMAT_NETPBM, "PGM"},
    {"P3", 2, FORMAT_NETPBM, "PPM"},
    {"P4", 2, FORMAT_NETPBM, "PBM"},
    {"P5", 2, FORMAT_NETPBM, "PGM"},
    {"P6", 2, FORMAT_NETPBM, "PPM"},
    {"P7", 2, FORMAT_PAM, "PAM"},
    {"PF", 2, FORMAT_NETPBM, "PFM"},
    {"Pf", 2, FORMAT_NETPBM, "PFM"},
    {"II+\0", 4, FORMAT_NOT_READ, "BigTIFF"},
    {"MM\0+", 4, FORMAT_NOT_READ, "BigTIFF"},
    {"\0\0\0\x0CjP  \r\n\x87\n", 12, FORMAT_NOT_READ, "JPEG 2000"},
    {"\xFF\x4F\xFF\x51", 4, FORMAT_NOT_READ, "JPEG 2000"},
    {"v/1\x01", 4, FORMAT_NOT_READ, "OpenEXR"},
    {"#?RADIANCE", 10, FORMAT_NOT_READ, "Radiance HDR"},
    {"#?RGBE", 6, FORMAT_NOT_READ, "Radiance HDR"},
    {"\x59\xA6\x6A\x95", 4, FORMAT_NOT_READ, "Sun raster"},
};

const format_signature* signature_of(const uint8_t* data, size_t size)
{
    // The first match wins, so table order decides when a short file fits several rows: the two
    // bytes "II" alone come out as TIFF, not BigTIFF.
    for (const format_signature& s : signatures) {
        const size_t compared = size < s.length ? size : s.length;
        if (compared < 2)
            continue;
        bool same = true;
        for (size_t i = 0; i < compared && same; i++)
            same = (s.format == FORMAT_WEBP && i >= 4 && i < 8) || data[i] == uint8_t(s.bytes[i]);
        const bool netpbm = s.format == FORMAT_NETPBM || s.format == FORMAT_PAM;
        // "P5 640" passes and "P5x" does not; a file of just the two letters has no third byte to
        // test and still matches.
        if (same && netpbm && size > 2 && !std::isspace(data[2]))
            same = false;
        if (same)
            return &s;
    }
    return nullptr;
}

// --- Header sizes of the formats OpenCV decodes ---------------------------------

// The first directory's width and height (tags 256 and 257) and tile width and
// length (322 and 323). A repeated tag counts at its largest; a size in a type
// other than SHORT or LONG is not trusted.
static bool tiff_size(const uint8_t* data, size_t size, declared_size* header)
{
    const bool little = data[0] == 'I';
    tiff_directory directory;
    if (!read_first_tiff_directory(data, size, little, &directory))
        return false;
    bool got_width = false, got_height = false;
    for (uint32_t i = 0; i < directory.count; i++) {
        const uint8_t* entry = directory.entries + size_t(i) * 12;
        const uint32_t tag = u16_of(entry, little), type = u16_of(entry + 2, little);
        int64_t* field = tag == 256 ? &header->width
                         : tag == 257 ? &header->height
                         : tag == 322 ? &header->tile_width
                         : tag == 323 ? &header->tile_height
                                      : nullptr;
        if (field == nullptr)
            continue;
        // Only the four size tags get this far, so entries with other tags may have any type.
        if (type != 3 && type != 4)
            return false;
        // A SHORT sits in the first two of the four value bytes in either byte order, so both
        // types are read from entry + 8.
        const int64_t value = type == 3 ? u16_of(entry + 8, little) : u32_of(entry + 8, little);
        *field = std::max(*field, value);
        got_width = got_width || tag == 256;
        got_height = got_height || tag == 257;
    }
    // A directory cut short fails even when both sizes were found, since a lost entry could repeat
    // a tag with a larger value.
    return !directory.cut_short && got_width && got_height;
}

// The canvas of a lossy ("VP8 "), lossless ("VP8L") or extended ("VP8X") WebP.
static bool webp_size(const uint8_t* data, size_t size, int64_t* width, int64_t* height)
{
    // The furthest byte read below is data[29], so this one check covers all three layouts.
    if (size < 30)
        return false;
    const uint8_t* chunk = data + 12;
    // Each side is the low 14 bits of its field; the mask drops the two scaling bits above them.
    if (std::memcmp(chunk, "VP8 ", 4) == 0 && data[23] == 0x9D && data[24] == 0x01 && data[25] == 0x2A) {
        *width = u16_of(data + 26, true) & 0x3FFF;
        *height = u16_of(data + 28, true) & 0x3FFF;
        return true;
    }
    if (std::memcmp(chunk, "VP8L", 4) == 0 && data[20] == 0x2F) {
        // Both sides are packed as 14-bit numbers, width lowest, each stored less one: 639 means
        // 640.
        const uint32_t bits = u32_of(data + 21, true);
        *width = int64_t(bits & 0x3FFF) + 1;
        *height = int64_t((bits >> 14) & 0x3FFF) + 1;
        return true;
    }
    // The sides are 24-bit little-endian numbers, also stored less one: bytes 7F 07 00 give 1919,
    // so a width of 1920.
    if (std::memcmp(chunk, "VP8X", 4) == 0) {
        *width = int64_t(data[24] | data[25] << 8 | data[26] << 16) + 1;
        *height = int64_t(data[27] | data[28] << 8 | data[29] << 16) + 1;
        return true;
    }
    return false;
}

// The next number of a Netpbm header, past white space and comments; a number
// too long for any picture reads as one too large.
static bool netpbm_number(const uint8_t* data, size_t size, size_t* at, int64_t* value)
{
    // Goes round again after a comment, since more white space or another comment may follow it.
    for (;;) {
        while (*at < size && std::isspace(data[*at]))
            (*at)++;
        if (*at < size && data[*at] == '#') {
            while (*at < size && data[*at] != '\n' && data[*at] != '\r')
                (*at)++;
            continue;
        }
        break;
    }
    if (*at >= size || !std::isdigit(data[*at]))
        return false;
    *value = 0;
    // Past largest_source_pixels the value stops growing, so a long run of digits cannot overflow
    // it, but the loop still steps over the remaining digits to leave the position after the
    // number.
    for (; *at < size && std::isdigit(data[*at]); (*at)++)
        *value = *value > largest_source_pixels ? *value : *value * 10 + (data[*at] - '0');
    return true;
}

// PBM, PGM, PPM and PFM: the two letters, then the width and the height.
static bool netpbm_size(const uint8_t* data, size_t size, int64_t* width, int64_t* height)
{
    // One position serves both calls: in "P5 640 480" the first stops at the space after 640 and
    // the second goes on from there.
    size_t at = 2;
    return netpbm_number(data, size, &at, width) && netpbm_number(data, size, &at, height);
}

// PAM: "WIDTH w" and "HEIGHT h" lines before "ENDHDR".
static bool pam_size(const uint8_t* data, size_t size, int64_t* width, int64_t* height)
{
    bool got_width = false, got_height = false;
    size_t at = 2;
    while (at < size) {
        while (at < size && std::isspace(data[at]))
            at++;
        const uint8_t* line = data + at;
        const size_t left = size - at;
        // What follows ENDHDR is pixel data, which must not be searched for keywords.
        if (left >= 6 && std::memcmp(line, "ENDHDR", 6) == 0)
            break;
        // The number is read through a position of its own, so the skip below still starts from
        // this line, even if netpbm_number ran on past its end.
        size_t number_at = at;
        if (left >= 5 && std::memcmp(line, "WIDTH", 5) == 0) {
            number_at += 5;
            got_width = netpbm_number(data, size, &number_at, width);
        } else if (left >= 6 && std::memcmp(line, "HEIGHT", 6) == 0) {
            number_at += 6;
            got_height = netpbm_number(data, size, &number_at, height);
        }
        while (at < size && data[at] != '\n')
            at++;
    }
    return got_width && got_height;
}

bool opencv_format_size(picture_format format, const uint8_t* data, size_t size, declared_size* declared)
{
    int64_t* width = &declared->width;
    int64_t* height = &declared->height;
    switch (format) {
    // TIFF takes the whole struct because it also fills the tile sizes; the other readers leave
    // those as they were.
    case FORMAT_TIFF: return tiff_size(data, size, declared);
    case FORMAT_WEBP: return webp_size(data, size, width, height);
    case FORMAT_NETPBM: return netpbm_size(data, size, width, height);
    case FORMAT_PAM: return pam_size(data, size, width, height);
    default: return false;
    }
}
