#include "capture/driver/picture_file.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "capture/driver/frame_shaping.h"
#include "capture/driver/library_logs.h"
#include "picture_formats.h"
#include "platform/files/bmp_reader.h"
#include "platform/files/byte_order.h"
#include "platform/files/tiff_directory.h"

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

// A BMP through the program's own reader, the headers first: a kind the reader
// knows and does not decode is named as such, not as damaged.
static picture_read read_bmp(const uint8_t* data, size_t size)
{
    picture_read read;
    read.outcome = PICTURE_DAMAGED;
    int64_t width = 0, height = 0;
    if (!read_bmp_header_size(data, size, &width, &height))
        return read;
    if (const char* kind = bmp_kind_not_read(data, size)) {
        read.outcome = PICTURE_FORMAT_NOT_READ;
        read.format = kind;
        return read;
    }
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
    if (*read.format == '\0')
        read.format = signature->name;  // unless the decoder named a kind of its own
    if (read.outcome == PICTURE_READ && !frame_type_taken(read.picture.type())) {
        read.outcome = PICTURE_PIXEL_TYPE;
        read.pixel_type = read.picture.type();
        read.picture = cv::Mat();
    }
    return read;
}
