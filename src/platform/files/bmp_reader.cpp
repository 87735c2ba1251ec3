// Windows BMP reader: core and info headers (and the V2, V3, V4 and V5 ones),
// OS/2 2.x's 16- and 64-byte headers, palettes, direct colour with bit-field
// masks, RLE8 and RLE4, into packed RGB rows. An OS/2 2.x header is an info
// header's first fields (16 bytes: the size, planes and bit count; 64: all 40
// bytes and OS/2's own, ignored), with 4-byte palette entries; its compressions
// 3 and 4 are Huffman 1D and RLE24, not bit fields, and are not read here.
// Bit-field masks follow a 40-byte header; the 52-byte (V2: red, green, blue),
// 56-byte (V3: and alpha), 108-byte (V4) and 124-byte (V5) headers hold them.
// Channels narrower than 8 bits widen by repeating their bits; wider ones round
// to 8 bits (value * 255 / largest value, to the nearest).
//
// Every length, offset, palette index and run is checked against the bytes
// before use; what a failure says is in the header.
#include "platform/files/bmp_reader.h"

#include <unistd.h>

#include <cstdio>
#include <new>

#include "platform/files/byte_order.h"
#include "platform/files/printable_name.h"
#include "platform/files/regular_file.h"

enum bmp_failure {
    bmp_ok,
    bmp_cannot_read,
    bmp_unknown_format,
    bmp_out_of_memory,
    bmp_conversion_error,
};

enum bmp_compression : uint32_t {
    bmp_rgb = 0,
    bmp_rle8 = 1,
    bmp_rle4 = 2,
    bmp_bitfields = 3,  // in an OS/2 2.x header: Huffman 1D
    bmp_os2_rle24 = 4,  // in an OS/2 2.x header; JPEG in a Windows one
};

const size_t bmp_file_header_size = 14;
// Twice what RLE's longest run (255 pixels in two bytes) paints a byte, so a
// picture that skips stretches (deltas, ends of line) still has room.
const uint64_t bmp_rle_pixels_per_byte = 255;

// One colour of a direct-colour pixel: where its bits lie and how many there are.
struct bmp_channel {
    uint32_t mask;
    int shift;
    int bits;
};

// What the headers say about the pixels, already checked against the bytes.
struct bmp_layout {
    int64_t width;
    int64_t rows;
    bool top_down;
    uint32_t bit_count;
    uint32_t compression;
    bool os2;                 // an OS/2 2.x header (16 or 64 bytes)
    bmp_channel channels[3];  // red, green, blue
    size_t palette_at;
    size_t palette_entry_size;  // 3 in core files, 4 otherwise
    uint32_t palette_count;     // entries an index may name
    size_t pixels_at;
};

// Every field of a BMP is little-endian.
static uint32_t read_u16(const uint8_t* p)
{
    return u16_of(p, true);
}

static uint32_t read_u32(const uint8_t* p)
{
    return u32_of(p, true);
}

static int64_t read_i32(const uint8_t* p)
{
    uint32_t u = read_u32(p);
    return u < 0x80000000u ? int64_t(u) : int64_t(u) - 0x100000000ll;
}

static bmp_channel make_channel(uint32_t mask)
{
    bmp_channel c = {mask, 0, 0};
    if (mask == 0)
        return c;
    while (!((mask >> c.shift) & 1))
        c.shift++;
    int top = 31;
    while (!((mask >> top) & 1))
        top--;
    c.bits = top - c.shift + 1;
    return c;
}

// Scales a channel's bits to 0..255: fewer than 8 by repeating them (5 bits
// 11111 -> 255), more than 8 by rounding v * 255 / (2^bits - 1) to the nearest
// (10 bits: 3 -> 1, where dropping the low bits gave 0), in 64 bits so that a
// 32-bit channel cannot overflow.
static uint8_t channel_value(const bmp_channel& c, uint32_t pixel)
{
    if (c.bits == 0)
        return 0;
    uint32_t v = (pixel & c.mask) >> c.shift;
    if (c.bits >= 8) {
        uint64_t largest = (uint64_t(1) << c.bits) - 1;
        return uint8_t((uint64_t(v) * 255 + largest / 2) / largest);
    }
    uint32_t repeated = 0;
    int filled = 0;
    while (filled < 8) {
        repeated = (repeated << c.bits) | v;
        filled += c.bits;
    }
    return uint8_t(repeated >> (filled - 8));
}

static void set_masks(bmp_layout* layout, uint32_t red, uint32_t green, uint32_t blue)
{
    layout->channels[0] = make_channel(red);
    layout->channels[1] = make_channel(green);
    layout->channels[2] = make_channel(blue);
}

// OS/2 2.x headers: the 16 bytes of the fields every picture needs, or all 64.
static bool os2_header_size(uint32_t size)
{
    return size == 16 || size == 64;
}

// The bitmap header sizes read here: core, info, V2, V3, V4, V5, and OS/2 2.x's two.
static bool known_header_size(uint32_t size)
{
    return size == 12 || size == 40 || size == 52 || size == 56 || size == 108 || size == 124 || os2_header_size(size);
}

// Reads the file header and the bitmap header, with the masks that follow a
// 40-byte header; leaves the palette and the pixels to check_contents.
static bmp_failure read_headers(const uint8_t* data, size_t size, bmp_layout* layout, uint32_t* colours_used)
{
    if (size < 2)
        return bmp_cannot_read;
    if (data[0] != 'B' || data[1] != 'M')
        return bmp_unknown_format;
    if (size < bmp_file_header_size + 4)
        return bmp_cannot_read;
    const uint8_t* h = data + bmp_file_header_size;
    uint32_t header_size = read_u32(h);
    if (!known_header_size(header_size))
        return bmp_unknown_format;
    if (size < bmp_file_header_size + header_size)
        return bmp_cannot_read;

    int64_t height;
    uint32_t planes;
    if (header_size == 12) {
        layout->width = read_u16(h + 4);
        height = read_u16(h + 6);
        planes = read_u16(h + 8);
        layout->bit_count = read_u16(h + 10);
        layout->compression = bmp_rgb;
        layout->palette_entry_size = 3;
        *colours_used = 0;
    } else {
        layout->width = read_i32(h + 4);
        height = read_i32(h + 8);
        planes = read_u16(h + 12);
        layout->bit_count = read_u16(h + 14);
        layout->palette_entry_size = 4;
        // A 16-byte header ends here: no compression, a full palette.
        layout->compression = header_size >= 40 ? read_u32(h + 16) : uint32_t(bmp_rgb);
        *colours_used = header_size >= 40 ? read_u32(h + 32) : 0;
    }
    layout->os2 = os2_header_size(header_size);
    if (planes != 1)
        return bmp_unknown_format;
    layout->top_down = height < 0;
    layout->rows = height < 0 ? -height : height;

    size_t headers_end = bmp_file_header_size + header_size;
    if (layout->bit_count == 16)
        set_masks(layout, 0x7C00, 0x03E0, 0x001F);
    else
        set_masks(layout, 0x00FF0000, 0x0000FF00, 0x000000FF);
    if (layout->compression == bmp_bitfields && !layout->os2) {
        // Red, green and blue: bytes 40 to 51 of every header from 52 bytes on (the
        // whole header is in the bytes, checked above); after a 40-byte one.
        const uint8_t* masks = h + 40;
        if (header_size == 40) {
            if (size - headers_end < 12)
                return bmp_cannot_read;
            masks = data + headers_end;
            headers_end += 12;
        }
        set_masks(layout, read_u32(masks), read_u32(masks + 4), read_u32(masks + 8));
    }

    uint32_t offset = read_u32(data + 10);
    if (offset < headers_end)
        return bmp_unknown_format;
    if (offset > size)
        return bmp_cannot_read;
    layout->palette_at = headers_end;
    layout->pixels_at = offset;
    return bmp_ok;
}

static bool known_encoding(const bmp_layout& l)
{
    if (l.os2 && l.compression >= bmp_bitfields)
        return false;  // Huffman 1D, RLE24
    switch (l.compression) {
    case bmp_rgb:
        return l.bit_count == 1 || l.bit_count == 4 || l.bit_count == 8 || l.bit_count == 16
            || l.bit_count == 24 || l.bit_count == 32;
    case bmp_rle8:
        return l.bit_count == 8 && !l.top_down;
    case bmp_rle4:
        return l.bit_count == 4 && !l.top_down;
    case bmp_bitfields:
        return l.bit_count == 16 || l.bit_count == 32;
    default:
        return false;
    }
}

static uint64_t row_stride(const bmp_layout& l)
{
    return (uint64_t(l.width) * l.bit_count + 31) / 32 * 4;
}

// Checks the picture's size, and that the palette and uncompressed rows fit in the bytes.
static bmp_failure check_contents(bmp_layout* l, size_t size, uint32_t colours_used)
{
    if (!known_encoding(*l) || l->width < 1 || l->rows < 1)
        return bmp_conversion_error;
    if (l->width > bmp_max_side || l->rows > bmp_max_side || int64_t(l->width) * l->rows > bmp_max_pixels)
        return bmp_out_of_memory;
    l->palette_count = 0;
    if (l->bit_count <= 8) {
        uint64_t reachable = uint64_t(1) << l->bit_count;
        uint64_t count = colours_used != 0 ? colours_used : reachable;
        if (count * l->palette_entry_size > size - l->palette_at)
            return bmp_cannot_read;
        l->palette_count = uint32_t(count < reachable ? count : reachable);
    }
    if (l->compression == bmp_rgb || l->compression == bmp_bitfields) {
        if (row_stride(*l) * uint64_t(l->rows) > size - l->pixels_at)
            return bmp_cannot_read;
    }
    // An RLE stream paints at most 255 pixels with a run of two bytes: a picture
    // that claims more pixels than bmp_rle_pixels_per_byte for each byte of its
    // stream is refused before room is made for them.
    if (l->compression == bmp_rle8 || l->compression == bmp_rle4) {
        if (l->pixels_at > size || uint64_t(l->width) * uint64_t(l->rows) > bmp_rle_pixels_per_byte * (size - l->pixels_at))
            return bmp_cannot_read;
    }
    return bmp_ok;
}

// Writes palette entry index as red, green, blue; false when the palette has no such entry.
static bool put_index(const bmp_layout& l, const uint8_t* data, uint32_t index, uint8_t* out)
{
    if (index >= l.palette_count)
        return false;
    const uint8_t* entry = data + l.palette_at + index * l.palette_entry_size;
    out[0] = entry[2];
    out[1] = entry[1];
    out[2] = entry[0];
    return true;
}

static void put_masked(const bmp_layout& l, uint32_t pixel, uint8_t* out)
{
    out[0] = channel_value(l.channels[0], pixel);
    out[1] = channel_value(l.channels[1], pixel);
    out[2] = channel_value(l.channels[2], pixel);
}

// Converts pixel x of a stored row; false on a palette index beyond the palette.
static bool put_pixel(const bmp_layout& l, const uint8_t* data, const uint8_t* row, int64_t x, uint8_t* out)
{
    switch (l.bit_count) {
    case 1:
        return put_index(l, data, (row[x >> 3] >> (7 - (x & 7))) & 1, out);
    case 4:
        return put_index(l, data, (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15, out);
    case 8:
        return put_index(l, data, row[x], out);
    case 16:
        put_masked(l, read_u16(row + 2 * x), out);
        return true;
    case 24:
        out[0] = row[3 * x + 2];
        out[1] = row[3 * x + 1];
        out[2] = row[3 * x];
        return true;
    default:
        put_masked(l, read_u32(row + 4 * x), out);
        return true;
    }
}

static bmp_failure decode_rows(const bmp_layout& l, const uint8_t* data, uint8_t* pixels)
{
    uint64_t stride = row_stride(l);
    for (int64_t r = 0; r < l.rows; r++) {
        const uint8_t* row = data + l.pixels_at + uint64_t(r) * stride;
        int64_t out_row = l.top_down ? l.rows - 1 - r : r;
        uint8_t* out = pixels + out_row * l.width * 3;
        for (int64_t x = 0; x < l.width; x++) {
            if (!put_pixel(l, data, row, x, out + 3 * x))
                return bmp_conversion_error;
        }
    }
    return bmp_ok;
}

// Index i of a run: RLE4 alternates the two nibbles of value, RLE8 repeats value.
static uint32_t run_index(bool four, uint32_t value, uint32_t i)
{
    if (!four)
        return value;
    return (i & 1) ? value & 15 : value >> 4;
}

// Index i of an absolute run starting at p.
static uint32_t absolute_index(bool four, const uint8_t* p, uint32_t i)
{
    if (!four)
        return p[i];
    return (i & 1) ? p[i / 2] & 15 : p[i / 2] >> 4;
}

static bmp_failure decode_rle(const bmp_layout& l, const uint8_t* data, size_t size, uint8_t* pixels)
{
    bool four = l.compression == bmp_rle4;
    size_t at = l.pixels_at;
    int64_t x = 0;
    int64_t y = 0;
    for (;;) {
        if (size - at < 2)
            return bmp_cannot_read;
        uint32_t count = data[at];
        uint32_t value = data[at + 1];
        at += 2;
        if (count > 0) {
            if (y >= l.rows || x + count > l.width)
                return bmp_conversion_error;
            uint8_t* out = pixels + (y * l.width + x) * 3;
            for (uint32_t i = 0; i < count; i++) {
                if (!put_index(l, data, run_index(four, value, i), out + 3 * i))
                    return bmp_conversion_error;
            }
            x += count;
        } else if (value == 0) {
            if (y >= l.rows)
                return bmp_conversion_error;
            x = 0;
            y++;
        } else if (value == 1) {
            return bmp_ok;
        } else if (value == 2) {
            if (size - at < 2)
                return bmp_cannot_read;
            x += data[at];
            y += data[at + 1];
            at += 2;
            if (x > l.width || y > l.rows)
                return bmp_conversion_error;
        } else {
            // Absolute run: value indices, stored in a whole number of 16-bit words.
            size_t bytes = four ? (value + 1) / 2 : value;
            bytes += bytes & 1;
            if (size - at < bytes)
                return bmp_cannot_read;
            if (y >= l.rows || x + value > l.width)
                return bmp_conversion_error;
            uint8_t* out = pixels + (y * l.width + x) * 3;
            for (uint32_t i = 0; i < value; i++) {
                if (!put_index(l, data, absolute_index(four, data + at, i), out + 3 * i))
                    return bmp_conversion_error;
            }
            x += value;
            at += bytes;
        }
    }
}

static bmp_failure allocate_pixels(const bmp_layout& l, bmp_picture* picture)
{
    picture->width = int32_t(l.width);
    picture->height = int32_t(l.rows);
    try {
        picture->pixels.assign(size_t(l.width * l.rows * 3), 0);
    } catch (const std::bad_alloc&) {
        return bmp_out_of_memory;
    }
    return bmp_ok;
}

static bmp_failure decode_bmp(const uint8_t* data, size_t size, bmp_picture* picture)
{
    if (data == nullptr)
        return bmp_cannot_read;
    bmp_layout layout = {};
    uint32_t colours_used = 0;
    bmp_failure failure = read_headers(data, size, &layout, &colours_used);
    if (failure == bmp_ok)
        failure = check_contents(&layout, size, colours_used);
    if (failure == bmp_ok)
        failure = allocate_pixels(layout, picture);
    if (failure != bmp_ok)
        return failure;
    if (layout.compression == bmp_rle8 || layout.compression == bmp_rle4)
        return decode_rle(layout, data, size, picture->pixels.data());
    return decode_rows(layout, data, picture->pixels.data());
}

static void report_failure(bmp_failure failure, const char* file_name)
{
    switch (failure) {
    case bmp_cannot_read:
        std::fprintf(stderr, "Error: Failed to open DIB file %s.\n", printable_name(file_name ? file_name : "").c_str());
        break;
    case bmp_unknown_format:
        std::fprintf(stderr, "Error: Unknown DIB file format.\n");
        break;
    case bmp_out_of_memory:
        std::fprintf(stderr, "Error: Out of memory.\n");
        break;
    default:
        std::fprintf(stderr, "Error: Image file conversion error.\n");
        break;
    }
}

std::optional<bmp_picture> read_bmp_memory_quietly(const uint8_t* data, size_t size)
{
    bmp_picture picture = {};
    if (decode_bmp(data, size, &picture) != bmp_ok)
        return std::nullopt;
    return picture;
}

bool read_bmp_header_size(const uint8_t* data, size_t size, int64_t* width, int64_t* height)
{
    bmp_layout layout = {};
    uint32_t colours_used = 0;
    if (data == nullptr || read_headers(data, size, &layout, &colours_used) != bmp_ok)
        return false;
    *width = layout.width;
    *height = layout.rows;
    return true;
}

const char* bmp_kind_not_read(const uint8_t* data, size_t size)
{
    bmp_layout layout = {};
    uint32_t colours_used = 0;
    if (data == nullptr || read_headers(data, size, &layout, &colours_used) != bmp_ok || !layout.os2)
        return nullptr;
    if (layout.compression == bmp_bitfields)
        return "an OS/2 2.x BMP with Huffman 1D compression";
    if (layout.compression == bmp_os2_rle24)
        return "an OS/2 2.x BMP with RLE24 compression";
    return nullptr;
}

std::optional<bmp_picture> read_bmp_memory(const uint8_t* data, size_t size, const char* file_name)
{
    bmp_picture picture = {};
    bmp_failure failure = decode_bmp(data, size, &picture);
    if (failure != bmp_ok) {
        report_failure(failure, file_name);
        return std::nullopt;
    }
    return picture;
}

// The most bytes a picture the reader accepts can take: the headers with their
// masks, the largest palette, and the pixels of the largest picture at 32 bits
// (the widest rows; an RLE stream of any accepted picture is shorter).
static const uint64_t bmp_max_file_size = bmp_file_header_size + 124 + 12 + 256 * 4 + uint64_t(bmp_max_pixels) * 4;

// Enough for the file header and the largest bitmap header.
const size_t bmp_header_bytes = bmp_file_header_size + 124;

// The headers first: a file that is not a BMP, or is larger than any picture the
// reader takes, is refused before the rest of it is read.
static bmp_failure read_file_checked(int fd, const struct stat& status, std::vector<uint8_t>* bytes)
{
    if (!read_more_bytes(fd, bmp_header_bytes, bytes))
        return bmp_cannot_read;
    if (bytes->size() < 2)
        return bmp_cannot_read;
    if ((*bytes)[0] != 'B' || (*bytes)[1] != 'M')
        return bmp_unknown_format;
    if (uint64_t(status.st_size) > bmp_max_file_size)
        return bmp_out_of_memory;
    // A file that grows while it is read: one byte past the limit at most.
    if (!read_more_bytes(fd, bmp_max_file_size + 1 - bytes->size(), bytes))
        return bmp_cannot_read;
    if (bytes->size() > bmp_max_file_size)
        return bmp_out_of_memory;
    return bmp_ok;
}

// Only a regular file is read (platform/files/regular_file.h).
static bmp_failure read_whole_file(const char* file_name, std::vector<uint8_t>* bytes)
{
    struct stat status;
    const int fd = open_regular_file(file_name, &status);
    if (fd < 0)
        return bmp_cannot_read;
    bmp_failure failure = bmp_ok;
    try {
        failure = read_file_checked(fd, status, bytes);
    } catch (const std::bad_alloc&) {
        failure = bmp_out_of_memory;
    }
    close(fd);
    return failure;
}

std::optional<bmp_picture> read_bmp_picture(const char* file_name)
{
    std::vector<uint8_t> bytes;
    bmp_failure failure = read_whole_file(file_name, &bytes);
    if (failure != bmp_ok) {
        report_failure(failure, file_name);
        return std::nullopt;
    }
    return read_bmp_memory(bytes.data(), bytes.size(), file_name);
}
