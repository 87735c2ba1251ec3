// make-demo-clip: turns the smiling portrait into a demo clip for SMILE_CAMERA,
// an image sequence NNN.png that alternates blocks of neutral and smiling frames.
//
//   make-demo-clip PORTRAIT OUT_DIR
//
// The neutral face is the portrait with its open smile painted over with the
// surrounding skin and a thin closed lip line drawn in. Neutral frames sit to the
// left of the picture and smiling frames to the right, so whoever watches the face
// boxes (the f key) can tell the blocks apart. A handful of distinct frames per
// expression (small shifts, sensor noise) are written once under OUT_DIR/frames/;
// the sequence itself is symbolic links to them.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/files/standard_streams.h"

enum { FRAME_WIDTH = 320, FRAME_HEIGHT = 240, VARIANTS = 8, BLOCK_SHIFT = 20 };

// The open mouth of the portrait, in its own pixel coordinates (top row 0).
static const cv::Point MOUTH_CENTRE(133, 122);
static const cv::Size MOUTH_AXES(19, 8);
// The closed lips: a flat dark-pink ellipse with the dark line between them.
static const cv::Point LIPS_CENTRE(133, 118);
static const cv::Size LIPS_AXES(16, 3);
static const cv::Scalar LIPS_COLOUR(80, 80, 140);

// The clip at the stand-in's 30 frames a second: a long neutral block to train
// on, a long smiling block, then shorter blocks to watch the verdict change.
static const struct {
    bool smiling;
    int frames;
} BLOCKS[] = {
    {false, 250}, {true, 200}, {false, 100}, {true, 100}, {false, 100}, {true, 100}, {false, 100}, {true, 50},
};

// Paints the mouth with the skin on either side of it, row by row, and draws a
// closed lip line across.
static cv::Mat close_mouth(const cv::Mat& portrait)
{
    cv::Mat mask = cv::Mat::zeros(portrait.size(), CV_8UC1);
    cv::ellipse(mask, MOUTH_CENTRE, MOUTH_AXES, 0, 0, 360, cv::Scalar(255), cv::FILLED);
    cv::Mat painted = portrait.clone();
    for (int y = 0; y < mask.rows; y++) {
        int left = -1, right = -1;
        for (int x = 0; x < mask.cols; x++) {
            if (mask.at<uint8_t>(y, x)) {
                if (left < 0)
                    left = x;
                right = x;
            }
        }
        if (left <= 0 || right >= mask.cols - 1)
            continue;
        cv::Vec3f a = portrait.at<cv::Vec3b>(y, left - 1);
        cv::Vec3f b = portrait.at<cv::Vec3b>(y, right + 1);
        for (int x = left; x <= right; x++) {
            float t = float(x - left + 1) / float(right - left + 2);
            painted.at<cv::Vec3b>(y, x) = cv::Vec3b(a * (1.0f - t) + b * t);
        }
    }
    // Soften the seams of the paint, then the lip line on top.
    cv::Mat soft;
    cv::GaussianBlur(painted, soft, cv::Size(5, 5), 0);
    soft.copyTo(painted, mask);
    cv::ellipse(painted, LIPS_CENTRE, LIPS_AXES, 0, 0, 360, LIPS_COLOUR, cv::FILLED, cv::LINE_AA);
    cv::line(painted, cv::Point(LIPS_CENTRE.x - 16, LIPS_CENTRE.y), cv::Point(LIPS_CENTRE.x + 16, LIPS_CENTRE.y),
             cv::Scalar(40, 40, 70), 1, cv::LINE_AA);
    return painted;
}

// One camera frame: the face moved by (dx, dy), edges repeated, plus noise.
static cv::Mat camera_frame(const cv::Mat& face, int dx, int dy, cv::RNG* rng)
{
    cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
    cv::Mat moved;
    cv::warpAffine(face, moved, shift, face.size(), cv::INTER_NEAREST, cv::BORDER_REPLICATE);
    cv::Mat noise(face.size(), CV_16SC3);
    rng->fill(noise, cv::RNG::NORMAL, 0, 1.5);
    cv::Mat noisy;
    moved.convertTo(noisy, CV_16SC3);
    noisy += noise;
    noisy.convertTo(moved, CV_8UC3);
    return moved;
}

static bool make_dir(const std::string& path)
{
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

static std::string variant_name(bool smiling, int index)
{
    char name[32];
    std::snprintf(name, sizeof name, "%s_%02d.png", smiling ? "smile" : "neutral", index);
    return name;
}

static const char USAGE[] = "usage: make-demo-clip PORTRAIT OUT_DIR\n";

int main(int argc, char** argv)
{
    // Closed standard streams are opened on /dev/null before any file is opened.
    open_closed_standard_streams();
    // Output that could not be written ends the tool with status 1, not in silence.
    fail_at_exit_when_output_lost("make-demo-clip", stdout);
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (argc != 3) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    cv::Mat portrait = cv::imread(argv[1], cv::IMREAD_COLOR);
    if (portrait.empty() || portrait.cols != FRAME_WIDTH || portrait.rows != FRAME_HEIGHT) {
        std::fprintf(stderr, "make-demo-clip: %s is not a %dx%d picture\n", argv[1], FRAME_WIDTH, FRAME_HEIGHT);
        return 1;
    }
    std::string out = argv[2];
    if (!make_dir(out) || !make_dir(out + "/frames")) {
        std::fprintf(stderr, "make-demo-clip: cannot make %s/frames: %s\n", out.c_str(), std::strerror(errno));
        return 1;
    }

    const cv::Mat faces[2] = {close_mouth(portrait), portrait};
    cv::RNG rng(20240501);
    for (int smiling = 0; smiling < 2; smiling++) {
        for (int i = 0; i < VARIANTS; i++) {
            int dx = (smiling ? BLOCK_SHIFT : -BLOCK_SHIFT) + rng.uniform(-1, 2);
            int dy = rng.uniform(-1, 2);
            std::string path = out + "/frames/" + variant_name(smiling, i);
            if (!cv::imwrite(path, camera_frame(faces[smiling], dx, dy, &rng))) {
                std::fprintf(stderr, "make-demo-clip: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    }

    int frame = 0;
    for (const auto& block : BLOCKS) {
        for (int i = 0; i < block.frames; i++, frame++) {
            char link_name[32];
            std::snprintf(link_name, sizeof link_name, "/%03d.png", frame);
            std::string link_path = out + link_name;
            std::string target = "frames/" + variant_name(block.smiling, int(rng.uniform(0, VARIANTS)));
            unlink(link_path.c_str());
            if (symlink(target.c_str(), link_path.c_str()) != 0) {
                std::fprintf(stderr, "make-demo-clip: cannot link %s: %s\n", link_path.c_str(), std::strerror(errno));
                return 1;
            }
        }
    }
    std::printf("make-demo-clip: %d frames in %s\n", frame, out.c_str());
    return 0;
}
