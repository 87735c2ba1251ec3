// Still pictures read from files, for the picture sources. PNG goes through
// libpng, JPEG (CMYK too) through libjpeg and BMP through the program's own
// reader, with handlers of their own (no message of theirs reaches the console,
// whatever the file holds); TIFF, WebP and the Netpbm formats (PBM, PGM, PPM,
// PAM, PFM) through OpenCV. A picture larger than the bound below is refused by
// its header, before anything is decoded (a tiled TIFF by its tiles too). Other
// picture formats are named and refused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

// The largest picture a source may give: what an 8K camera delivers, 7680 x 4320
// pixels in all, no side longer than 7680. The delivered frame is 320 x 240.
constexpr int64_t largest_source_side = 7680;
constexpr int64_t largest_source_pixels = int64_t(7680) * 4320;

bool source_size_too_large(int64_t width, int64_t height);

enum picture_outcome {
    PICTURE_READ,
    PICTURE_MISSING,          // no regular file to read: none, a folder, a FIFO, a device
    PICTURE_NOT_PICTURE,      // its first bytes are those of no picture format
    PICTURE_DAMAGED,          // a picture format whose bytes do not decode (cut short, damaged)
    PICTURE_TOO_LARGE,        // its header declares more than the bound
    PICTURE_FORMAT_NOT_READ,  // a picture format this program does not read
    PICTURE_PIXEL_TYPE,       // decoded, with pixels of a type the frames cannot take
};

struct picture_read {
    picture_outcome outcome = PICTURE_MISSING;
    cv::Mat picture;                // as stored: any depth, grey or colour, with its alpha
    const char* format = "";        // the format its first bytes name ("PNG", "JPEG 2000"...), or a
                                    // kind of it not read ("an OS/2 2.x BMP with RLE24 compression")
    int64_t width = 0, height = 0;  // what the header declared, when too large
    bool tiles = false;             // the size too large is a TIFF's tiles', not the picture's
    int pixel_type = 0;             // the decoded type, when it is one not taken
};

// Turns a file's bytes into a picture or a refusal. A JPEG is turned upright by
// its EXIF orientation. Keeps no state, prints nothing: safe on any bytes.
picture_read read_picture_bytes(const uint8_t* data, size_t size);
// Reads one picture file: only a regular file, opened without waiting.
picture_read read_picture_file(const std::string& file);
// True when a regular file's first bytes are those of a picture format (or the
// start of them, in a file cut shorter than its signature).
bool file_starts_as_picture(const std::string& file);
// The one line (with its newline) that refuses a source's picture or frame past
// the bound: `kind` "picture" or "video", `tiles` for a TIFF's tiles.
std::string size_refusal_line(const char* kind, const std::string& name, int64_t width, int64_t height,
                              bool tiles = false);
// The one line (with its newline) that says why the picture was not used; empty
// for one read or missing. A damaged file or one that is no picture has a line
// only when it is a source of its own (`whole_source`), not a sequence's frame.
std::string picture_refusal_line(const picture_read& read, const std::string& file, bool whole_source);
