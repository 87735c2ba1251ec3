// screen-probe: names the message picture that fills the X screen, by colour
// signature, and finds the red face boxes drawn over it.
//
//   screen-probe PICTURE_DIR
// prints one line: PICTURE DISTANCE RED_PIXELS RED_LEFT
//   PICTURE    the nearest of the message pictures by mean colour, or "unknown"
//   DISTANCE   how far the screen's mean colour is from it (0..255 per channel)
//   RED_LEFT   leftmost column holding red box pixels, as a fraction of the width (-1: none)
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <cstdio>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

static const char* const PICTURES[] = {"neutral_message.bmp", "smile_message.bmp", "training_completed.bmp",
                                       "frown.bmp",           "smile.bmp",         "taking_neutral.bmp",
                                       "taking_smile.bmp",    "training_failed.bmp"};
enum { PICTURE_COUNT = sizeof PICTURES / sizeof PICTURES[0] };
// Farther than this from every picture: something else fills the screen.
static const double MAX_DISTANCE = 25.0;

static bool is_box_red(int r, int g, int b)
{
    return r > 200 && g < 60 && b < 60;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: screen-probe PICTURE_DIR\n");
        return 2;
    }
    cv::Scalar signatures[PICTURE_COUNT];
    for (int i = 0; i < PICTURE_COUNT; i++) {
        cv::Mat picture = cv::imread(std::string(argv[1]) + "/" + PICTURES[i], cv::IMREAD_COLOR);
        if (picture.empty()) {
            std::fprintf(stderr, "screen-probe: cannot read %s/%s\n", argv[1], PICTURES[i]);
            return 2;
        }
        signatures[i] = cv::mean(picture);  // B, G, R
    }

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "screen-probe: no X display\n");
        return 2;
    }
    Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr) {
        std::fprintf(stderr, "screen-probe: cannot read the screen\n");
        return 2;
    }

    double sum[3] = {0, 0, 0};
    long red_pixels = 0, counted = 0;
    int red_left = -1;
    for (int y = 0; y < image->height; y++) {
        for (int x = 0; x < image->width; x++) {
            unsigned long pixel = XGetPixel(image, x, y);
            int r = int((pixel & image->red_mask) >> 16), g = int((pixel & image->green_mask) >> 8),
                b = int(pixel & image->blue_mask);
            if (is_box_red(r, g, b)) {
                red_pixels++;
                if (red_left < 0 || x < red_left)
                    red_left = x;
                continue;
            }
            sum[0] += b;
            sum[1] += g;
            sum[2] += r;
            counted++;
        }
    }
    const char* nearest = "unknown";
    double best = 1e9;
    for (int i = 0; i < PICTURE_COUNT; i++) {
        double d = 0;
        for (int c = 0; c < 3; c++) {
            double diff = sum[c] / double(counted > 0 ? counted : 1) - signatures[i][c];
            d += diff * diff;
        }
        d = std::sqrt(d);
        if (d < best) {
            best = d;
            nearest = PICTURES[i];
        }
    }
    if (best > MAX_DISTANCE)
        nearest = "unknown";
    std::printf("%s %.1f %ld %.3f\n", nearest, best, red_pixels,
                red_left < 0 ? -1.0 : double(red_left) / double(image->width));
    XDestroyImage(image);
    XCloseDisplay(display);
    return 0;
}
