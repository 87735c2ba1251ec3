#include "capture/driver/picture_file.h"

#include <unistd.h>

#include <algorithm>
#include <new>
#include <vector>

#include <opencv2/core.hpp>

#include "picture_formats.h"
#include "platform/files/printable_name.h"
#include "platform/files/regular_file.h"

// The most bytes a picture within the bound can take: four channels of 32-bit
// floats, with room for headers and metadata. A larger file is read only as far
// as its header.
static const uint64_t largest_picture_file = uint64_t(largest_source_pixels) * 16 + (uint64_t(16) << 20);
static const size_t header_bytes = size_t(64) << 10;
// Enough for the longest signature and the byte after a Netpbm one: what tells
// whether a file is a picture at all.
static const size_t signature_bytes = 16;

// Up to `most` bytes of the file, fewer when it is shorter (a read error ends
// them as its end would).
static std::vector<uint8_t> read_bytes(int fd, uint64_t most)
{
    std::vector<uint8_t> bytes;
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
    const uint64_t most = oversized ? header_bytes : largest_picture_file + 1;
    std::vector<uint8_t> bytes;
    try {
        // The first bytes judge the file: one that is no picture, or a format not
        // read here, is refused before the rest of it is read.
        bytes = read_bytes(fd, signature_bytes);
        const format_signature* signature = signature_of(bytes.data(), bytes.size());
        if (signature != nullptr && signature->format != FORMAT_NOT_READ) {
            // Room for the whole file at once, as it was when opened.
            bytes.reserve(size_t(std::min<uint64_t>(uint64_t(status.st_size), most)));
            read_more_bytes(fd, most - bytes.size(), &bytes);
        }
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
    const std::vector<uint8_t> start = read_bytes(fd, signature_bytes);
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
