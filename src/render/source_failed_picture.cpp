#include "render/source_failed_picture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <opencv2/imgproc.hpp>

#include "platform/files/printable_name.h"

GLuint source_failed_texture = 0;
static std::string pictured_source;  // the name the texture shows

constexpr int PICTURE_WIDTH = 640, PICTURE_HEIGHT = 480, MARGIN = 24;

// The demo clip as a camera, for a first run without one: the clip the build
// makes beside the program (DIR/demo/%03d.png), or, for an installed program,
// the set-up command that makes and plays it from the source tree.
static std::string demo_camera_option(std::string* program)
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string dir;
    if (length > 0) {
        path[length] = '\0';
        *program = path;
        dir = program->substr(0, program->rfind('/'));
    }
    if (!dir.empty() && access((dir + "/demo/000.png").c_str(), R_OK) == 0)
        return "--camera '" + dir + "/demo/%03d.png'";
    *program = "bash tools/setup.sh run";
    return "--camera build/demo/%03d.png";
}

// One line centred at row baseline, shrunk until it fits between the margins.
static void put_centred_line(cv::Mat* picture, const std::string& text, int baseline, double scale, int thickness)
{
    const int font = cv::FONT_HERSHEY_SIMPLEX;
    int ignored = 0;
    cv::Size size = cv::getTextSize(text, font, scale, thickness, &ignored);
    // 640 less two margins of 24 is 592, so a line measured 740 wide has its scale multiplied by
    // 0.8.
    const int room = PICTURE_WIDTH - 2 * MARGIN;
    if (size.width > room) {
        scale *= double(room) / size.width;
        // Measured again because the centring below needs the width at the new scale.
        size = cv::getTextSize(text, font, scale, thickness, &ignored);
    }
    const cv::Point origin((PICTURE_WIDTH - size.width) / 2, baseline);
    cv::putText(*picture, text, origin, font, scale, cv::Scalar(255, 255, 255), thickness, cv::LINE_AA);
}

// Dark red, white words, top row first as drawn.
static cv::Mat draw_picture(const std::string& source_name)
{
    cv::Mat picture(PICTURE_HEIGHT, PICTURE_WIDTH, CV_8UC3, cv::Scalar(30, 30, 150));
    const std::string shown = picture_name(source_name, 60);
    std::string program;
    const std::string demo = picture_name(demo_camera_option(&program), 56);
    put_centred_line(&picture, "No camera picture", 76, 1.6, 3);
    put_centred_line(&picture, "No picture comes from the video source", 136, 0.8, 2);
    put_centred_line(&picture, "\"" + shown + "\"", 176, 0.8, 2);
    put_centred_line(&picture, "Connect the camera, or end with Esc", 236, 0.8, 2);
    put_centred_line(&picture, "and start again with --camera SOURCE:", 272, 0.8, 2);
    put_centred_line(&picture, "a camera number (1), a device (/dev/video2),", 312, 0.7, 2);
    put_centred_line(&picture, "a video or picture file, or frames/%03d.png", 342, 0.7, 2);
    put_centred_line(&picture, "No camera? The demo clip plays as one:", 400, 0.7, 2);
    put_centred_line(&picture, demo, 436, 0.65, 2);
    return picture;
}

void show_source_failed_picture(const std::string& source_name)
{
    if (source_failed_texture == 0 || !glIsTexture(source_failed_texture) || pictured_source != source_name) {
        // The console says what the picture says about the demo, once.
        if (pictured_source.empty()) {
            std::string program;
            const std::string demo = demo_camera_option(&program);
            std::fprintf(stderr, "smile-detector: no camera? the demo clip plays as one: %s %s\n", program.c_str(),
                         printable_name(demo).c_str());
            std::fflush(stderr);
        }
        pictured_source = source_name;
        cv::Mat picture = draw_picture(source_name);
        // The texture's first row is the picture's bottom row, in red, green, blue.
        cv::flip(picture, picture, 0);
        cv::cvtColor(picture, picture, cv::COLOR_BGR2RGB);
        if (!glIsTexture(source_failed_texture))
            glGenTextures(1, &source_failed_texture);
        glBindTexture(GL_TEXTURE_2D, source_failed_texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, PICTURE_WIDTH, PICTURE_HEIGHT, 0, GL_RGB, GL_UNSIGNED_BYTE,
                     picture.data);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    }
    glBindTexture(GL_TEXTURE_2D, source_failed_texture);
}
