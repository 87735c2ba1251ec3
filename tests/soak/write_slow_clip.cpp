// write-slow-clip FILE: a three-frame MJPEG AVI at one frame every 1000 s, a
// video whose next frame never comes while a test runs. OpenCV's writer takes
// rates down to 0.01 a second: the clip is written at that, and its two rate
// fields (the stream header's scale, the main header's time per frame) are
// then made ten times longer.
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

static bool multiply_field(std::vector<char>* bytes, const char* tag, size_t offset, uint32_t factor)
{
    auto found = std::search(bytes->begin(), bytes->end(), tag, tag + 4);
    if (found == bytes->end() || size_t(bytes->end() - found) < offset + 4)
        return false;
    char* field = &*found + offset;
    uint32_t value;
    std::memcpy(&value, field, 4);  // little-endian, as AVI and this machine are
    value *= factor;
    std::memcpy(field, &value, 4);
    return true;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: write-slow-clip FILE\n");
        return 2;
    }
    const std::string file = argv[1];
    {
        cv::VideoWriter writer(file, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 0.01,
                               cv::Size(320, 240));
        if (!writer.isOpened()) {
            std::fprintf(stderr, "write-slow-clip: cannot write %s\n", file.c_str());
            return 1;
        }
        for (int i = 0; i < 3; i++) {
            cv::Mat frame(240, 320, CV_8UC3, cv::Scalar(200, 200, 200));
            cv::circle(frame, cv::Point(160, 120), 40 + 10 * i, cv::Scalar(40, 40, 40), cv::FILLED);
            writer.write(frame);
        }
    }
    std::vector<char> bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // strh: the stream's scale after its tag, size, type, handler, flags,
    // priority, language and initial frames; avih: the time per frame after its
    // tag and size.
    if (!multiply_field(&bytes, "strh", 28, 10) || !multiply_field(&bytes, "avih", 8, 10)) {
        std::fprintf(stderr, "write-slow-clip: no AVI headers in %s\n", file.c_str());
        return 1;
    }
    std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return 0;
}
