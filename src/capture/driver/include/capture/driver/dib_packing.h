// Packs a frame into the bitmap block that the driver leaves on the clipboard.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

// Packs a BGR picture into a bitmap block: 40-byte header, bottom row first.
std::vector<uint8_t> make_dib_block(const cv::Mat& bgr);
size_t dib_block_size(const cv::Mat& bgr);
void write_dib_block(const cv::Mat& bgr, uint8_t* out);
