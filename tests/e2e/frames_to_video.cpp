// frames-to-video PATTERN COUNT FILE: the first COUNT pictures of a numbered
// sequence (PATTERN as printf takes it, "demo/%03d.png") as an H.264 video at 30
// frames a second, with OpenCV's writer; the container follows FILE's ending.
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4 || std::atoi(argv[2]) <= 0) {
        std::fprintf(stderr, "usage: frames-to-video PATTERN COUNT FILE\n");
        return 2;
    }
    const int count = std::atoi(argv[2]);
    cv::VideoWriter writer;
    for (int i = 0; i < count; i++) {
        char name[4096];
        std::snprintf(name, sizeof name, argv[1], i);
        const cv::Mat frame = cv::imread(name, cv::IMREAD_COLOR);
        if (frame.empty()) {
            std::fprintf(stderr, "frames-to-video: cannot read %s\n", name);
            return 1;
        }
        if (!writer.isOpened() &&
            !writer.open(argv[3], cv::CAP_FFMPEG, cv::VideoWriter::fourcc('a', 'v', 'c', '1'), 30.0, frame.size())) {
            std::fprintf(stderr, "frames-to-video: cannot write %s\n", argv[3]);
            return 1;
        }
        writer.write(frame);
    }
    return 0;
}
