// Still pictures read from files, for the picture sources: PNG through libpng
// and JPEG through libjpeg, with handlers of their own (no message of theirs
// reaches the console, whatever the file holds), the other formats through OpenCV. A picture larger than the
// bound below is refused by its header, before anything is decoded.
#pragma once
#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

// The largest picture a source may give: what an 8K camera delivers, 7680 x 4320
// pixels in all, no side longer than 7680. The delivered frame is 320 x 240.
constexpr int64_t largest_source_side = 7680;
constexpr int64_t largest_source_pixels = int64_t(7680) * 4320;

bool source_size_too_large(int64_t width, int64_t height);

enum picture_outcome { PICTURE_READ, PICTURE_UNREADABLE, PICTURE_TOO_LARGE };

struct picture_read {
    picture_outcome outcome = PICTURE_UNREADABLE;
    cv::Mat picture;           // as stored: any depth, grey or colour, with its alpha
    int64_t width = 0, height = 0;  // what the header declared, when too large
};

// Reads one picture file. A JPEG is turned upright by its EXIF orientation.
picture_read read_picture_file(const std::string& file);

// The width and height that a PNG, JPEG or BMP file's header declares, read
// without decoding; false when the file is none of these or its header is cut.
bool picture_header_size(const std::string& file, int64_t* width, int64_t* height);
