#include "capture/driver/picture_file.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "capture/driver/library_logs.h"

bool source_size_too_large(int64_t width, int64_t height)
{
    return width > largest_source_side || height > largest_source_side || width * height > largest_source_pixels;
}

// Opens a picture file for reading only when it is a regular file now: the open
// never waits (a FIFO put in a sequence's place is no frame, not a hang).
static std::FILE* open_regular_file(const std::string& name)
{
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat status;
    std::FILE* file = nullptr;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && fcntl(fd, F_SETFL, 0) == 0)
        file = fdopen(fd, "rb");
    if (file == nullptr)
        close(fd);
    return file;
}

static const unsigned char png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The first bytes of a file; fewer when it is shorter.
static std::vector<unsigned char> file_start(std::FILE* file, size_t count)
{
    std::vector<unsigned char> bytes(count);
    bytes.resize(std::fread(bytes.data(), 1, count, file));
    return bytes;
}

static uint32_t big_endian_32(const unsigned char* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

static int32_t little_endian_32(const unsigned char* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// A JPEG's size from its first start-of-frame marker.
static bool jpeg_size(std::FILE* file, int64_t* width, int64_t* height)
{
    if (std::fseek(file, 2, SEEK_SET) != 0)
        return false;
    for (;;) {
        int c = std::fgetc(file);
        if (c != 0xFF)
            return false;
        int marker;
        do
            marker = std::fgetc(file);
        while (marker == 0xFF);
        if (marker == EOF || marker == 0xD9 || marker == 0xDA)
            return false;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;  // markers without a length
        unsigned char length_bytes[2];
        if (std::fread(length_bytes, 1, 2, file) != 2)
            return false;
        const int length = length_bytes[0] << 8 | length_bytes[1];
        if (length < 2)
            return false;
        const bool start_of_frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                                    marker != 0xCC;
        if (start_of_frame) {
            unsigned char frame[5];
            if (length < 7 || std::fread(frame, 1, 5, file) != 5)
                return false;
            *height = frame[1] << 8 | frame[2];
            *width = frame[3] << 8 | frame[4];
            return true;
        }
        if (std::fseek(file, length - 2, SEEK_CUR) != 0)
            return false;
    }
}

bool picture_header_size(const std::string& name, int64_t* width, int64_t* height)
{
    std::FILE* file = open_regular_file(name);
    if (file == nullptr)
        return false;
    const std::vector<unsigned char> start = file_start(file, 26);
    bool known = false;
    if (start.size() >= 24 && std::memcmp(start.data(), png_signature, 8) == 0) {
        *width = big_endian_32(&start[16]);
        *height = big_endian_32(&start[20]);
        known = true;
    } else if (start.size() >= 26 && start[0] == 'B' && start[1] == 'M') {
        *width = std::abs(int64_t(little_endian_32(&start[18])));
        *height = std::abs(int64_t(little_endian_32(&start[22])));
        known = true;
    } else if (start.size() >= 3 && start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF) {
        known = jpeg_size(file, width, height);
    }
    std::fclose(file);
    return known;
}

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

// The picture as OpenCV's reader would give it unchanged: 8 or 16 bits a
// channel, grey, BGR, or BGRA when the file has alpha or a transparent colour.
static picture_read read_png(std::FILE* file)
{
    picture_read read;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    if (png == nullptr)
        return read;
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    cv::Mat picture;
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        const int64_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
        if (source_size_too_large(width, height)) {
            read.outcome = PICTURE_TOO_LARGE;
            read.width = width;
            read.height = height;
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
        read = picture_read();
    }
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    return read;
}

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
    const size_t tiff_size = size - 6;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
        return 1;
    auto u16 = [&](size_t at) { return little ? tiff[at] | tiff[at + 1] << 8 : tiff[at] << 8 | tiff[at + 1]; };
    auto u32 = [&](size_t at) {
        return little ? uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16 : uint32_t(u16(at)) << 16 | uint32_t(u16(at + 2));
    };
    const size_t ifd = u32(4);
    if (ifd + 2 > tiff_size)
        return 1;
    const int entries = u16(ifd);
    for (int i = 0; i < entries; i++) {
        const size_t entry = ifd + 2 + size_t(i) * 12;
        if (entry + 12 > tiff_size)
            return 1;
        if (u16(entry) == 0x0112) {
            const int orientation = u16(entry + 8);
            return orientation >= 1 && orientation <= 8 ? orientation : 1;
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

// A JPEG through libjpeg itself: grey stays grey, colour becomes BGR, and the
// EXIF orientation turns it upright. A CMYK one goes to OpenCV (false, unread).
static bool read_jpeg(std::FILE* file, picture_read* read)
{
    jpeg_decompress_struct info;
    jpeg_errors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = on_jpeg_error;
    errors.manager.output_message = on_jpeg_message;
    cv::Mat picture;
    volatile bool handled = true;  // read after a jump back
    int orientation = 1;
    if (setjmp(errors.jump) == 0) {
        jpeg_create_decompress(&info);
        jpeg_stdio_src(&info, file);
        jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
        jpeg_read_header(&info, TRUE);
        for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr && orientation == 1; m = m->next)
            orientation = exif_orientation(m->data, m->data_length);
        if (source_size_too_large(info.image_width, info.image_height)) {
            read->outcome = PICTURE_TOO_LARGE;
            read->width = info.image_width;
            read->height = info.image_height;
        } else if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
            handled = false;
        } else {
            const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
            info.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
            jpeg_start_decompress(&info);
            picture.create(int(info.output_height), int(info.output_width), grey ? CV_8UC1 : CV_8UC3);
            while (info.output_scanline < info.output_height) {
                JSAMPROW row = picture.ptr(int(info.output_scanline));
                jpeg_read_scanlines(&info, &row, 1);
            }
            jpeg_finish_decompress(&info);
            turn_upright(&picture, orientation);
            read->picture = picture;
            read->outcome = PICTURE_READ;
        }
    } else {
        read->picture = cv::Mat();
        read->outcome = PICTURE_UNREADABLE;
    }
    jpeg_destroy_decompress(&info);
    return handled;
}

picture_read read_picture_file(const std::string& name)
{
    picture_read read;
    std::FILE* file = open_regular_file(name);
    if (file == nullptr)
        return read;
    const std::vector<unsigned char> start = file_start(file, 8);
    if (start.size() == 8 && std::memcmp(start.data(), png_signature, 8) == 0) {
        std::rewind(file);
        read = read_png(file);
        std::fclose(file);
        return read;
    }
    int64_t width = 0, height = 0;
    if (picture_header_size(name, &width, &height) && source_size_too_large(width, height)) {
        std::fclose(file);
        read.outcome = PICTURE_TOO_LARGE;
        read.width = width;
        read.height = height;
        return read;
    }
    if (start.size() >= 3 && start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF) {
        std::rewind(file);
        const bool handled = read_jpeg(file, &read);
        std::fclose(file);
        if (handled)
            return read;
        read = picture_read();
    } else {
        std::fclose(file);
    }
    const bool jpeg = start.size() >= 3 && start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF;
    try {
        // A JPEG (which has no alpha) is read so that its EXIF orientation turns it
        // upright, as a photograph from a phone expects.
        read.picture = cv::imread(name, jpeg ? cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR : cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception&) {
        read.picture = cv::Mat();
    }
    read.outcome = read.picture.empty() ? PICTURE_UNREADABLE : PICTURE_READ;
    return read;
}
