// Feeds arbitrary bytes to the picture reading of the picture sources: every
// still format it takes (PNG, JPEG, BMP, TIFF, WebP, Netpbm), the formats it
// names and refuses, and the 8K bound read from each header. Any read outside
// the input, any overflow, or an answer that breaks the reading's promises (a
// picture past the bound, of a type the frames cannot take, a refusal with a
// picture) is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <opencv2/core.hpp>

#include "capture/driver/frame_shaping.h"
#include "capture/driver/library_logs.h"
#include "capture/driver/picture_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // As the program starts: the libraries' messages off the console, one thread.
    quiet_capture_libraries();
    cv::setNumThreads(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const picture_read read = read_picture_bytes(data, size);
    if (read.outcome != PICTURE_READ) {
        if (!read.picture.empty())
            std::abort();
        if (read.outcome == PICTURE_TOO_LARGE && !source_size_too_large(read.width, read.height))
            std::abort();
        return 0;
    }
    const cv::Mat& picture = read.picture;
    if (picture.empty() || source_size_too_large(picture.cols, picture.rows) || !frame_type_taken(picture.type()))
        std::abort();
    // What the capture window does with it next: 8-bit BGR, fitted to the frame.
    cv::Mat scratch, frame;
    const cv::Mat* bgr = nullptr;
    if (!to_8bit_bgr(picture, &scratch, &bgr))
        std::abort();
    fit_to_frame(*bgr, &frame);
    if (frame.cols != CAPTURE_FRAME_WIDTH || frame.rows != CAPTURE_FRAME_HEIGHT || frame.type() != CV_8UC3)
        std::abort();
    return 0;
}
