#include "capture/driver/picture_file.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "capture/driver/frame_shaping.h"
#include "capture/driver/library_logs.h"
#include "platform/files/bmp_reader.h"
#include "platform/files/byte_order.h"
#include "platform/files/printable_name.h"
#include "platform/files/regular_file.h"
#include "platform/files/tiff_directory.h"

bool source_size_too_large(int64_t width, int64_t height)
{
    return width > largest_source_side || height > largest_source_side || width * height > largest_source_pixels;
}

// The refusal of a size past the bound: the picture's, or its tiles' (a TIFF's).
static picture_read too_large(int64_t width, int64_t height, bool tiles = false)
{
    picture_read read;
    read.outcome = PICTURE_TOO_LARGE;
    read.width = width;
    read.height = height;
    read.tiles = tiles;
    return read;
}

// --- Formats, known by their first bytes ----------------------------------------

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

struct format_signature {
    const char* bytes;
    size_t length;
    picture_format format;
    const char* name;
};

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

// The signature the bytes start with; a file shorter than a signature matches it
// when it is its start (a picture cut short is still that picture), from two bytes on.
static const format_signature* signature_of(const uint8_t* data, size_t size)
{
    for (const format_signature& s : signatures) {
        const size_t compared = size < s.length ? size : s.length;
        if (compared < 2)
            continue;
        bool same = true;
        for (size_t i = 0; i < compared && same; i++)
            same = (s.format == FORMAT_WEBP && i >= 4 && i < 8) || data[i] == uint8_t(s.bytes[i]);
        const bool netpbm = s.format == FORMAT_NETPBM || s.format == FORMAT_PAM;
        if (same && netpbm && size > 2 && !std::isspace(data[2]))
            same = false;
        if (same)
            return &s;
    }
    return nullptr;
}

// --- Header sizes of the formats OpenCV decodes ---------------------------------

// What a header declares: the picture's size and, for a tiled TIFF, its tiles'
// (OpenCV allocates a whole tile, whatever the picture's size).
struct declared_size {
    int64_t width = 0, height = 0;
    int64_t tile_width = 0, tile_height = 0;  // 0 when not tiled
};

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
        if (type != 3 && type != 4)
            return false;
        const int64_t value = type == 3 ? u16_of(entry + 8, little) : u32_of(entry + 8, little);
        *field = std::max(*field, value);
        got_width = got_width || tag == 256;
        got_height = got_height || tag == 257;
    }
    return !directory.cut_short && got_width && got_height;
}

// The canvas of a lossy ("VP8 "), lossless ("VP8L") or extended ("VP8X") WebP.
static bool webp_size(const uint8_t* data, size_t size, int64_t* width, int64_t* height)
{
    if (size < 30)
        return false;
    const uint8_t* chunk = data + 12;
    if (std::memcmp(chunk, "VP8 ", 4) == 0 && data[23] == 0x9D && data[24] == 0x01 && data[25] == 0x2A) {
        *width = u16_of(data + 26, true) & 0x3FFF;
        *height = u16_of(data + 28, true) & 0x3FFF;
        return true;
    }
    if (std::memcmp(chunk, "VP8L", 4) == 0 && data[20] == 0x2F) {
        const uint32_t bits = u32_of(data + 21, true);
        *width = int64_t(bits & 0x3FFF) + 1;
        *height = int64_t((bits >> 14) & 0x3FFF) + 1;
        return true;
    }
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
    for (; *at < size && std::isdigit(data[*at]); (*at)++)
        *value = *value > largest_source_pixels ? *value : *value * 10 + (data[*at] - '0');
    return true;
}

// PBM, PGM, PPM and PFM: the two letters, then the width and the height.
static bool netpbm_size(const uint8_t* data, size_t size, int64_t* width, int64_t* height)
{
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
        if (left >= 6 && std::memcmp(line, "ENDHDR", 6) == 0)
            break;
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

// The sizes a header of a format OpenCV decodes declares.
static bool opencv_format_size(picture_format format, const uint8_t* data, size_t size, declared_size* declared)
{
    int64_t* width = &declared->width;
    int64_t* height = &declared->height;
    switch (format) {
    case FORMAT_TIFF: return tiff_size(data, size, declared);
    case FORMAT_WEBP: return webp_size(data, size, width, height);
    case FORMAT_NETPBM: return netpbm_size(data, size, width, height);
    case FORMAT_PAM: return pam_size(data, size, width, height);
    default: return false;
    }
}

// --- PNG through libpng ---------------------------------------------------------

// libpng's errors end the read through a jump back into read_png; they and its
// warnings (a damaged ancillary chunk, a known-wrong colour profile) reach the
// console only when the user asked for the libraries' messages.
static void on_png_error(png_structp png, png_const_charp message)
{
    if (capture_library_messages_shown())
        std::fprintf(stderr, "libpng error: %s\n", message);
    png_longjmp(png, 1);
}

static void on_png_warning(png_structp, png_const_charp message)
{
    if (capture_library_messages_shown())
        std::fprintf(stderr, "libpng warning: %s\n", message);
}

struct byte_source {
    const uint8_t* data;
    size_t size;
    size_t at;
};

static void read_png_bytes(png_structp png, png_bytep out, png_size_t length)
{
    byte_source* source = static_cast<byte_source*>(png_get_io_ptr(png));
    if (length > source->size - source->at)
        png_error(png, "the file ends early");
    std::memcpy(out, source->data + source->at, length);
    source->at += length;
}

// The picture as OpenCV's reader would give it unchanged: 8 or 16 bits a
// channel, grey, BGR, or BGRA when the file has alpha or a transparent colour.
static picture_read read_png(const uint8_t* data, size_t size)
{
    picture_read read;
    read.outcome = PICTURE_DAMAGED;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    if (png == nullptr)
        return read;
    png_infop info = png_create_info_struct(png);
    byte_source source = {data, size, 0};
    std::vector<png_bytep> rows;
    cv::Mat picture;
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &source, read_png_bytes);
        png_read_info(png, info);
        const int64_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
        if (source_size_too_large(width, height)) {
            read = too_large(width, height);
        } else {
            const int colour = png_get_color_type(png, info);
            const int depth = png_get_bit_depth(png, info);
            if (colour == PNG_COLOR_TYPE_PALETTE)
                png_set_palette_to_rgb(png);
            if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
                png_set_expand_gray_1_2_4_to_8(png);
            // A transparent colour becomes alpha in colour pictures only, as OpenCV does.
            if (colour != PNG_COLOR_TYPE_GRAY && png_get_valid(png, info, PNG_INFO_tRNS))
                png_set_tRNS_to_alpha(png);
            if (colour == PNG_COLOR_TYPE_GRAY_ALPHA)
                png_set_gray_to_rgb(png);
            if (depth == 16)
                png_set_swap(png);  // the host's byte order
            png_set_bgr(png);
            png_set_interlace_handling(png);
            png_read_update_info(png, info);
            const int channels = png_get_channels(png, info);
            const int out_depth = png_get_bit_depth(png, info) == 16 ? CV_16U : CV_8U;
            picture.create(int(height), int(width), CV_MAKETYPE(out_depth, channels));
            rows.resize(size_t(height));
            for (int r = 0; r < int(height); r++)
                rows[size_t(r)] = picture.ptr(r);
            png_read_image(png, rows.data());
            png_read_end(png, nullptr);
            read.outcome = PICTURE_READ;
            read.picture = picture;
        }
    } else {
        read.outcome = PICTURE_DAMAGED;
        read.picture = cv::Mat();
    }
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    return read;
}

// --- JPEG through libjpeg -------------------------------------------------------

// libjpeg's errors end the read through a jump back into read_jpeg; its
// warnings ("Premature end of JPEG file") reach the console only when the user
// asked for the libraries' messages.
struct jpeg_errors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

static void on_jpeg_error(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<jpeg_errors*>(info->err)->jump, 1);
}

static void on_jpeg_message(j_common_ptr info)
{
    if (!capture_library_messages_shown())
        return;
    char message[JMSG_LENGTH_MAX];
    info->err->format_message(info, message);
    std::fprintf(stderr, "libjpeg: %s\n", message);
}

// The EXIF orientation (1 to 8) in an APP1 marker's data, or 1 when it has none.
static int exif_orientation(const unsigned char* data, size_t size)
{
    if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0)
        return 1;
    const unsigned char* tiff = data + 6;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
        return 1;
    tiff_directory directory;
    if (!read_first_tiff_directory(tiff, size - 6, little, &directory))
        return 1;
    for (uint32_t i = 0; i < directory.count; i++) {
        const uint8_t* entry = directory.entries + size_t(i) * 12;
        if (u16_of(entry, little) == 0x0112) {
            const uint32_t orientation = u16_of(entry + 8, little);
            return orientation >= 1 && orientation <= 8 ? int(orientation) : 1;
        }
    }
    return 1;
}

// Turns a picture stored with an EXIF orientation upright, as OpenCV's reader does.
static void turn_upright(cv::Mat* picture, int orientation)
{
    switch (orientation) {
    case 2: cv::flip(*picture, *picture, 1); break;
    case 3: cv::flip(*picture, *picture, -1); break;
    case 4: cv::flip(*picture, *picture, 0); break;
    case 5: cv::transpose(*picture, *picture); break;
    case 6: cv::transpose(*picture, *picture); cv::flip(*picture, *picture, 1); break;
    case 7: cv::transpose(*picture, *picture); cv::flip(*picture, *picture, -1); break;
    case 8: cv::transpose(*picture, *picture); cv::flip(*picture, *picture, 0); break;
    default: break;
    }
}

// Adobe's CMYK (and YCCK, which libjpeg turns into it) is stored inverted: 255 is
// no ink. Each colour is its channel scaled by the black one, as OpenCV does.
static void cmyk_row_to_bgr(const uint8_t* cmyk, uint8_t* bgr, int width)
{
    for (int x = 0; x < width; x++, cmyk += 4, bgr += 3) {
        const unsigned k = cmyk[3];
        bgr[0] = uint8_t((cmyk[2] * k + 127) / 255);
        bgr[1] = uint8_t((cmyk[1] * k + 127) / 255);
        bgr[2] = uint8_t((cmyk[0] * k + 127) / 255);
    }
}

// A progressive JPEG may hold any number of scans, and libjpeg walks the whole
// picture for each: 50,000 empty scans of an 8K picture in 550 KB took 83 s. No
// encoder writes more than a few dozen (libjpeg's own progressive script: 10),
// so a JPEG with more than this many is refused as damaged.
constexpr int largest_jpeg_scans = 500;

// Called by libjpeg as it reads the scans: stops a JPEG past the scan limit.
static void on_jpeg_progress(j_common_ptr common)
{
    const j_decompress_ptr info = reinterpret_cast<j_decompress_ptr>(common);
    if (info->input_scan_number > largest_jpeg_scans)
        on_jpeg_error(common);
}

// A JPEG through libjpeg itself: grey stays grey, colour (CMYK too) becomes BGR,
// and the EXIF orientation turns it upright. The size comes from libjpeg's own
// reading of the header, before any room is made for the pixels.
static picture_read read_jpeg(const uint8_t* data, size_t size)
{
    picture_read read;
    jpeg_decompress_struct info;
    jpeg_errors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = on_jpeg_error;
    errors.manager.output_message = on_jpeg_message;
    jpeg_progress_mgr progress = {};
    progress.progress_monitor = on_jpeg_progress;
    cv::Mat picture;
    std::vector<uint8_t> cmyk_row;
    volatile int orientation = 1;  // kept across a jump back
    if (setjmp(errors.jump) == 0) {
        jpeg_create_decompress(&info);
        info.progress = &progress;  // after the create, which clears the rest
        jpeg_mem_src(&info, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
        jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
        jpeg_read_header(&info, TRUE);
        for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr && orientation == 1; m = m->next)
            orientation = exif_orientation(m->data, m->data_length);
        if (source_size_too_large(info.image_width, info.image_height)) {
            read = too_large(info.image_width, info.image_height);
        } else {
            const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
            const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
            info.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGR;
            jpeg_start_decompress(&info);
            picture.create(int(info.output_height), int(info.output_width), grey ? CV_8UC1 : CV_8UC3);
            if (cmyk)
                cmyk_row.resize(size_t(info.output_width) * 4);
            while (info.output_scanline < info.output_height) {
                uint8_t* out = picture.ptr(int(info.output_scanline));
                JSAMPROW row = cmyk ? cmyk_row.data() : out;
                if (jpeg_read_scanlines(&info, &row, 1) != 1)
                    break;
                if (cmyk)
                    cmyk_row_to_bgr(cmyk_row.data(), out, int(info.output_width));
            }
            jpeg_finish_decompress(&info);
            turn_upright(&picture, orientation);
            read.picture = picture;
            read.outcome = PICTURE_READ;
        }
    } else if (source_size_too_large(info.image_width, info.image_height)) {
        // The start of frame was read before the file gave out.
        read = too_large(info.image_width, info.image_height);
    } else {
        read.picture = cv::Mat();
        read.outcome = PICTURE_DAMAGED;
    }
    jpeg_destroy_decompress(&info);
    return read;
}

// --- The rest -------------------------------------------------------------------

// A BMP through the program's own reader, the headers first.
static picture_read read_bmp(const uint8_t* data, size_t size)
{
    picture_read read;
    read.outcome = PICTURE_DAMAGED;
    int64_t width = 0, height = 0;
    if (!read_bmp_header_size(data, size, &width, &height))
        return read;
    if (source_size_too_large(width, height))
        return too_large(width, height);
    std::optional<bmp_picture> bmp = read_bmp_memory_quietly(data, size);
    if (!bmp)
        return read;
    // Bottom row first, red, green, blue: the picture is top row first, BGR.
    cv::Mat picture(bmp->height, bmp->width, CV_8UC3);
    const size_t row_bytes = size_t(bmp->width) * 3;
    for (int r = 0; r < bmp->height; r++) {
        const uint8_t* from = bmp->pixels.data() + size_t(bmp->height - 1 - r) * row_bytes;
        uint8_t* to = picture.ptr(r);
        for (size_t i = 0; i < row_bytes; i += 3) {
            to[i] = from[i + 2];
            to[i + 1] = from[i + 1];
            to[i + 2] = from[i];
        }
    }
    read.picture = picture;
    read.outcome = PICTURE_READ;
    return read;
}

// TIFF, WebP and the Netpbm formats through OpenCV, once their header's size is
// within the bound. OpenCV's complaints about a damaged file go to its log and
// to std::cerr, both kept quiet by quiet_capture_libraries.
static picture_read read_with_opencv(picture_format format, const uint8_t* data, size_t size)
{
    picture_read read;
    read.outcome = PICTURE_DAMAGED;
    declared_size declared;
    if (!opencv_format_size(format, data, size, &declared))
        return read;
    if (source_size_too_large(declared.width, declared.height))
        return too_large(declared.width, declared.height);
    // A tile larger than the largest picture would cost more than any picture
    // within the bound, from a file of a few hundred bytes.
    if (source_size_too_large(declared.tile_width, declared.tile_height))
        return too_large(declared.tile_width, declared.tile_height, true);
    try {
        read.picture = cv::imdecode(cv::Mat(1, int(size), CV_8UC1, const_cast<uint8_t*>(data)), cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception&) {
        read.picture = cv::Mat();
    }
    if (read.picture.empty())
        return read;
    // What was decoded may not be what the header's first look said (another
    // picture of a TIFF): the bound holds for what is delivered.
    if (source_size_too_large(read.picture.cols, read.picture.rows))
        return too_large(read.picture.cols, read.picture.rows);
    read.outcome = PICTURE_READ;
    return read;
}

picture_read read_picture_bytes(const uint8_t* data, size_t size)
{
    picture_read read;
    const format_signature* signature = data != nullptr ? signature_of(data, size) : nullptr;
    if (signature == nullptr) {
        read.outcome = PICTURE_NOT_PICTURE;
        return read;
    }
    const size_t whole = size < signature->length ? 0 : size;  // a file cut inside its signature is damaged
    switch (signature->format) {
    case FORMAT_PNG: read = read_png(data, whole); break;
    case FORMAT_JPEG: read = read_jpeg(data, whole); break;
    case FORMAT_BMP: read = read_bmp(data, whole); break;
    case FORMAT_NOT_READ: read.outcome = PICTURE_FORMAT_NOT_READ; break;
    default: read = read_with_opencv(signature->format, data, whole); break;
    }
    read.format = signature->name;
    if (read.outcome == PICTURE_READ && !frame_type_taken(read.picture.type())) {
        read.outcome = PICTURE_PIXEL_TYPE;
        read.pixel_type = read.picture.type();
        read.picture = cv::Mat();
    }
    return read;
}

// The most bytes a picture within the bound can take: four channels of 32-bit
// floats, with room for headers and metadata. A larger file is read only as far
// as its header.
static const uint64_t largest_picture_file = uint64_t(largest_source_pixels) * 16 + (uint64_t(16) << 20);
static const size_t header_bytes = size_t(64) << 10;

// Up to `most` bytes of the file, fewer when it is shorter (a read error ends
// them as its end would). `expected`: the size the file had when opened, room
// made for it at once.
static std::vector<uint8_t> read_bytes(int fd, uint64_t most, uint64_t expected = 0)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(expected < most ? expected : most));
    read_more_bytes(fd, most, &bytes);
    return bytes;
}

picture_read read_picture_file(const std::string& name)
{
    struct stat status;
    const int fd = open_regular_file(name.c_str(), &status);
    if (fd < 0)
        return picture_read();
    const bool oversized = uint64_t(status.st_size) > largest_picture_file;
    std::vector<uint8_t> bytes;
    try {
        bytes = read_bytes(fd, oversized ? header_bytes : largest_picture_file + 1, uint64_t(status.st_size));
    } catch (const std::bad_alloc&) {
        bytes.clear();
    }
    close(fd);
    if (!oversized && bytes.size() <= largest_picture_file)
        return read_picture_bytes(bytes.data(), bytes.size());
    // Too many bytes for any picture within the bound: its header may say why.
    picture_read read = read_picture_bytes(bytes.data(), bytes.size());
    if (read.outcome != PICTURE_TOO_LARGE && read.outcome != PICTURE_NOT_PICTURE &&
        read.outcome != PICTURE_FORMAT_NOT_READ) {
        read.outcome = PICTURE_DAMAGED;
        read.picture = cv::Mat();
    }
    return read;
}

bool file_starts_as_picture(const std::string& name)
{
    struct stat status;
    const int fd = open_regular_file(name.c_str(), &status);
    if (fd < 0)
        return false;
    const std::vector<uint8_t> start = read_bytes(fd, 16);
    close(fd);
    return signature_of(start.data(), start.size()) != nullptr;
}

// "16-bit signed", "8-bit 5-channel": what a decoded pixel type is.
static std::string pixel_type_name(int type)
{
    static const char* const depths[] = {"8-bit unsigned", "8-bit signed", "16-bit unsigned", "16-bit signed",
                                         "32-bit signed", "32-bit float", "64-bit float", "16-bit float"};
    const int channels = CV_MAT_CN(type);
    std::string name = depths[CV_MAT_DEPTH(type)];
    if (channels > 4)
        name += ", " + std::to_string(channels) + "-channel";
    return name;
}

std::string size_refusal_line(const char* kind, const std::string& name, int64_t width, int64_t height, bool tiles)
{
    return cv::format("capture: %s \"%s\" %s %lld x %lld, larger than %lld x %lld pixels: not used\n", kind,
                      printable_name(name).c_str(), tiles ? "has tiles of" : "is", (long long)width,
                      (long long)height, (long long)largest_source_side,
                      (long long)(largest_source_pixels / largest_source_side));
}

std::string picture_refusal_line(const picture_read& read, const std::string& file, bool whole_source)
{
    const std::string shown = printable_name(file);
    switch (read.outcome) {
    case PICTURE_TOO_LARGE:
        return size_refusal_line("picture", file, read.width, read.height, read.tiles);
    case PICTURE_FORMAT_NOT_READ:
        return cv::format("capture: picture \"%s\" is %s, a format not read here: not used\n", shown.c_str(),
                          read.format);
    case PICTURE_PIXEL_TYPE:
        return cv::format("capture: picture \"%s\" has %s pixels, a pixel type not read here: not used\n",
                          shown.c_str(), pixel_type_name(read.pixel_type).c_str());
    case PICTURE_DAMAGED:
        if (!whole_source)
            return "";
        return cv::format("capture: picture \"%s\" is a %s that cannot be decoded (damaged or cut short)\n",
                          shown.c_str(), read.format);
    case PICTURE_NOT_PICTURE:
        if (!whole_source)
            return "";
        return cv::format("capture: \"%s\" is neither a picture nor a video that can be read\n", shown.c_str());
    default:
        return "";
    }
}
