// Frame shaping: any frame a source gives becomes the 320 x 240 8-bit BGR frame
// that the driver delivers. Pure functions of their inputs.
#pragma once
#include <opencv2/core.hpp>

// The frame the driver delivers.
constexpr int CAPTURE_FRAME_WIDTH = 320;
constexpr int CAPTURE_FRAME_HEIGHT = 240;

// Turns any frame into 8-bit BGR: *bgr points at the frame itself when it is
// already that, else at *scratch. False for pixel types no picture or camera gives.
// The pixel types to_8bit_bgr takes: 8 or 16 bits unsigned, or floats, with 1 to 4
// channels.
bool frame_type_taken(int type);
bool to_8bit_bgr(const cv::Mat& frame, cv::Mat* scratch, const cv::Mat** bgr);
// Fits an 8-bit BGR frame of any size into the 320 x 240 frame without changing
// its proportions.
void fit_to_frame(const cv::Mat& bgr, cv::Mat* out);
