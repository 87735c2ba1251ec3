// Writes the picture-reading fuzz target's seeds into the folder it is given:
// one small, valid file of each format and kind the reading takes, and the
// signatures of those it refuses, so the fuzzer starts past every signature.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "cmyk_jpeg.h"

static std::string folder;

static void write_seed(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = folder + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        std::fprintf(stderr, "make_picture_seeds: cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fclose(file);
}

static void encode_seed(const std::string& name, const cv::Mat& picture, const std::vector<int>& options = {})
{
    std::vector<uint8_t> bytes;
    const std::string ending = name.substr(name.rfind('.'));
    if (!cv::imencode(ending, picture, bytes, options)) {
        std::fprintf(stderr, "make_picture_seeds: OpenCV cannot write %s\n", name.c_str());
        std::exit(1);
    }
    write_seed(name, bytes);
}

// A small CMYK JPEG with a pattern along its rows.
static std::vector<uint8_t> cmyk_jpeg(int width, int height)
{
    std::vector<uint8_t> row(size_t(width) * 4);
    for (size_t i = 0; i < row.size(); i++)
        row[i] = uint8_t(i * 37);
    return cmyk_jpeg_of_row(width, height, row, 75);
}

// An OS/2 bitmap (12-byte core header), 24 bits, 4 x 2.
static std::vector<uint8_t> core_bitmap()
{
    std::vector<uint8_t> b = {'B', 'M', 50, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0, 4, 0, 2, 0, 1, 0, 24, 0};
    for (int i = 0; i < 24; i++)
        b.push_back(uint8_t(i * 10));
    return b;
}

// An OS/2 2.x bitmap, 2 x 2 at 24 bits, with the 16- or the 64-byte header (the
// fields past the first 16 zero: no compression), or the 64-byte one declaring
// `compression` (3 and 4, Huffman 1D and RLE24, are named, not decoded).
static std::vector<uint8_t> os2_v2_bitmap(uint8_t header_size, uint8_t compression = 0)
{
    const uint8_t offset = uint8_t(14 + header_size);
    std::vector<uint8_t> b = {'B', 'M', uint8_t(offset + 16), 0, 0, 0, 0, 0, 0, 0, offset, 0, 0, 0,
                              header_size, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0};
    if (header_size == 64) {
        b.insert(b.end(), {compression, 0, 0, 0});
        b.resize(offset, 0);
    }
    for (int i = 0; i < 16; i++)
        b.push_back(uint8_t(i * 15));
    return b;
}

// A tiled TIFF: 16 x 16 grey in one 16 x 16 tile, so the fuzzer starts with the
// tile tags in place.
static std::vector<uint8_t> tiled_tiff()
{
    std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 1, 0, 0};  // its directory at 264, past the samples
    for (int i = 0; i < 256; i++)
        b.push_back(uint8_t(i));
    const uint16_t tags[][2] = {{256, 16}, {257, 16}, {258, 8}, {259, 1}, {262, 1},
                                {277, 1},  {322, 16}, {323, 16}, {324, 8}, {325, 256}};
    b.insert(b.end(), {10, 0});
    for (const auto& tag : tags)  // each a SHORT, its value in place
        b.insert(b.end(), {uint8_t(tag[0]), uint8_t(tag[0] >> 8), 3, 0, 1, 0, 0, 0, uint8_t(tag[1]),
                           uint8_t(tag[1] >> 8), 0, 0});
    b.insert(b.end(), {0, 0, 0, 0});
    return b;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_picture_seeds FOLDER\n");
        return 2;
    }
    folder = argv[1];
    cv::Mat colour(12, 16, CV_8UC3);
    cv::randu(colour, cv::Scalar::all(0), cv::Scalar::all(255));
    cv::Mat grey, deep, alpha, real;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    colour.convertTo(deep, CV_16UC3, 257.0);
    cv::cvtColor(colour, alpha, cv::COLOR_BGR2BGRA);
    grey.convertTo(real, CV_32FC1, 1.0 / 255.0);

    encode_seed("colour.png", colour);
    encode_seed("grey.png", grey);
    encode_seed("deep.png", deep);
    encode_seed("alpha.png", alpha);
    encode_seed("colour.jpg", colour);
    encode_seed("grey.jpg", grey);
    encode_seed("progressive.jpg", colour, {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
    write_seed("cmyk.jpg", cmyk_jpeg(8, 6));
    encode_seed("colour.bmp", colour);
    encode_seed("grey.bmp", grey);
    write_seed("core.bmp", core_bitmap());
    write_seed("os2v2_16.bmp", os2_v2_bitmap(16));
    write_seed("os2v2_64.bmp", os2_v2_bitmap(64));
    write_seed("os2v2_huffman.bmp", os2_v2_bitmap(64, 3));
    encode_seed("colour.tif", colour);
    encode_seed("deep.tif", deep);
    encode_seed("real.tif", real);
    write_seed("tiled.tif", tiled_tiff());
    encode_seed("lossy.webp", colour, {cv::IMWRITE_WEBP_QUALITY, 50});
    encode_seed("lossless.webp", alpha, {cv::IMWRITE_WEBP_QUALITY, 101});
    encode_seed("grey.pgm", grey);
    encode_seed("colour.ppm", colour);
    encode_seed("plain.pgm", grey, {cv::IMWRITE_PXM_BINARY, 0});
    encode_seed("bits.pbm", grey > 128);
    encode_seed("colour.pam", colour);
    encode_seed("real.pfm", real);
    const std::string plain_header = "P6\n# a comment\n4 2\n255\n";
    std::vector<uint8_t> ppm(plain_header.begin(), plain_header.end());
    ppm.resize(ppm.size() + 24, 0x80);
    write_seed("commented.ppm", ppm);
    write_seed("jpeg2000.jp2", {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', '\r', '\n', 0x87, '\n'});
    write_seed("openexr.exr", {'v', '/', '1', 0x01, 2, 0, 0, 0});
    write_seed("radiance.hdr", {'#', '?', 'R', 'A', 'D', 'I', 'A', 'N', 'C', 'E', '\n'});
    write_seed("none.txt", {'n', 'o', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'});
    return 0;
}
