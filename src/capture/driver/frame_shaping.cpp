#include "capture/driver/frame_shaping.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <opencv2/imgproc.hpp>

// Turns any frame into 8-bit BGR: 16-bit and floating-point pixels are scaled
// to 0..255 (16-bit by 1/257, so 65535 gives 255; floats from 0..1), grey is
// repeated into the three channels, and alpha is laid over black (a transparent
// pixel is black, half-transparent half as bright). False for pixel types no
// picture or camera gives.
bool frame_type_taken(int type)
{
    const int depth = CV_MAT_DEPTH(type), channels = CV_MAT_CN(type);
    return (depth == CV_8U || depth == CV_16U || depth == CV_32F || depth == CV_64F) && channels >= 1 &&
           channels <= 4;
}

bool to_8bit_bgr(const cv::Mat& frame, cv::Mat* scratch, const cv::Mat** bgr)
{
    if (!frame_type_taken(frame.type()))
        return false;
    const cv::Mat* in = &frame;
    cv::Mat eight_bit;
    switch (frame.depth()) {
    case CV_8U:
        break;
    case CV_16U:
        frame.convertTo(eight_bit, CV_8U, 1.0 / 257.0);
        in = &eight_bit;
        break;
    case CV_32F:
    case CV_64F:
        frame.convertTo(eight_bit, CV_8U, 255.0);
        in = &eight_bit;
        break;
    default:
        return false;
    }
    switch (in->channels()) {
    case 1:
        cv::cvtColor(*in, *scratch, cv::COLOR_GRAY2BGR);
        break;
    case 2:
    case 4: {
        // grey and alpha, or blue, green, red and alpha
        const int channels = in->channels();
        scratch->create(in->rows, in->cols, CV_8UC3);
        for (int r = 0; r < in->rows; r++) {
            const uint8_t* from = in->ptr<uint8_t>(r);
            uint8_t* to = scratch->ptr<uint8_t>(r);
            for (int c = 0; c < in->cols; c++, from += channels, to += 3) {
                const unsigned alpha = from[channels - 1];
                for (int k = 0; k < 3; k++) {
                    const unsigned value = from[channels == 2 ? 0 : k];
                    to[k] = uint8_t((value * alpha + 127) / 255);
                }
            }
        }
        break;
    }
    case 3:
        if (in == &frame) {
            *bgr = &frame;
            return true;
        }
        *scratch = eight_bit;
        break;
    default:
        return false;
    }
    *bgr = scratch;
    return true;
}

// Fits an 8-bit BGR frame of any size into the 320 x 240 frame without changing
// its proportions. A frame wider than 4:3 gives its 4:3 middle: the sides are
// cut off. A frame taller than 4:3 is shown whole, in the middle of the frame,
// with black bands at its left and right. Then it is scaled to 320 x 240.
void fit_to_frame(const cv::Mat& bgr, cv::Mat* out)
{
    const int width = bgr.cols, height = bgr.rows;
    const cv::Size frame_size(CAPTURE_FRAME_WIDTH, CAPTURE_FRAME_HEIGHT);
    const int64_t wide = int64_t(width) * CAPTURE_FRAME_HEIGHT, tall = int64_t(height) * CAPTURE_FRAME_WIDTH;
    if (wide > tall) {
        int middle = std::max(1, int(std::lround(double(height) * CAPTURE_FRAME_WIDTH / CAPTURE_FRAME_HEIGHT)));
        middle = std::min(middle, width);
        cv::Mat part = bgr(cv::Rect((width - middle) / 2, 0, middle, height));
        int interpolation = middle >= CAPTURE_FRAME_WIDTH ? cv::INTER_AREA : cv::INTER_LINEAR;
        cv::resize(part, *out, frame_size, 0, 0, interpolation);
    } else if (wide < tall) {
        int shown = std::max(1, int(std::lround(double(width) * CAPTURE_FRAME_HEIGHT / height)));
        shown = std::min(shown, int(CAPTURE_FRAME_WIDTH));
        out->create(frame_size, CV_8UC3);
        out->setTo(cv::Scalar::all(0));
        cv::Mat middle = (*out)(cv::Rect((CAPTURE_FRAME_WIDTH - shown) / 2, 0, shown, CAPTURE_FRAME_HEIGHT));
        int interpolation = height >= CAPTURE_FRAME_HEIGHT ? cv::INTER_AREA : cv::INTER_LINEAR;
        cv::resize(bgr, middle, middle.size(), 0, 0, interpolation);
    } else {
        int interpolation = width >= CAPTURE_FRAME_WIDTH ? cv::INTER_AREA : cv::INTER_LINEAR;
        cv::resize(bgr, *out, frame_size, 0, 0, interpolation);
    }
}
