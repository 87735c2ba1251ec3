#include "platform/capture_driver.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "platform/clipboard.h"
#include "platform/dib_block.h"

using frame_clock = std::chrono::steady_clock;

struct video_capture_window {
    std::unique_ptr<frame_source> source;
    cv::Mat last_frame;        // 320 x 240 BGR, the last frame grabbed
    cv::Mat incoming;          // the source's frame as read, reused between grabs
    bool has_frame = false;
    bool paced = true;
    frame_clock::time_point next_frame_time;
};

static const double DEFAULT_FILE_FPS = 30.0;

// A camera, video file or image sequence read through OpenCV.
struct opencv_frame_source : frame_source {
    cv::VideoCapture capture;
    bool is_file = false;
    bool ended = false;
    double fps = 0.0;

    bool read_frame(cv::Mat* bgr) override
    {
        if (ended)
            return false;
        if (!capture.read(*bgr) || bgr->empty()) {
            if (is_file)
                ended = true;
            return false;
        }
        return true;
    }
    double frames_per_second() const override { return fps; }
    bool at_end() const override { return ended; }
};

// One still picture: a file source of one frame.
struct still_picture_source : frame_source {
    cv::Mat picture;
    bool delivered = false;

    bool read_frame(cv::Mat* bgr) override
    {
        if (delivered)
            return false;
        delivered = true;
        picture.copyTo(*bgr);
        return true;
    }
    double frames_per_second() const override { return DEFAULT_FILE_FPS; }
    bool at_end() const override { return delivered; }
};

static bool is_device_index(const std::string& name)
{
    if (name.empty() || name.size() > 4)
        return false;
    for (char c : name)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Still pictures and numbered sequences of them ("frames/%03d.png").
static bool names_pictures(const std::string& name)
{
    if (name.find('%') != std::string::npos)
        return true;
    static const char* const endings[] = {".png", ".jpg", ".jpeg", ".bmp", ".tif", ".tiff", ".ppm", ".pgm", ".webp"};
    std::string lower = name;
    for (char& c : lower)
        c = char(std::tolower((unsigned char)c));
    for (const char* ending : endings) {
        size_t n = std::strlen(ending);
        if (lower.size() >= n && lower.compare(lower.size() - n, n, ending) == 0)
            return true;
    }
    return false;
}

// Opens a file with the backend for its kind, so OpenCV does not probe every
// backend it has (its camera backends would go looking for USB devices).
static void open_file_source(cv::VideoCapture* capture, const std::string& name)
{
    if (names_pictures(name)) {
        capture->open(name, cv::CAP_IMAGES);
        if (capture->isOpened())
            return;
    }
    capture->open(name, cv::CAP_FFMPEG);
    if (!capture->isOpened())
        capture->open(name, cv::CAP_GSTREAMER);
}

static std::unique_ptr<frame_source> open_frame_source_quietly(const std::string& name);

std::unique_ptr<frame_source> open_frame_source(const std::string& name)
{
    // OpenCV's own warnings would add lines of their own; the caller says what failed.
    cv::utils::logging::LogLevel level = cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    std::unique_ptr<frame_source> source = open_frame_source_quietly(name);
    cv::utils::logging::setLogLevel(level);
    return source;
}

static std::unique_ptr<frame_source> open_frame_source_quietly(const std::string& name)
{
    auto source = std::make_unique<opencv_frame_source>();
    if (is_device_index(name)) {
        source->capture.open(std::atoi(name.c_str()), cv::CAP_V4L2);
    } else if (name.rfind("/dev/", 0) == 0) {
        source->capture.open(name, cv::CAP_V4L2);
    } else {
        source->is_file = true;
        open_file_source(&source->capture, name);
        if (!source->capture.isOpened() && names_pictures(name)) {
            auto still = std::make_unique<still_picture_source>();
            still->picture = cv::imread(name, cv::IMREAD_COLOR);
            if (!still->picture.empty())
                return still;
        }
    }
    if (!source->capture.isOpened())
        return nullptr;
    if (source->is_file) {
        // Picture sequences carry no frame rate (OpenCV reports a placeholder 1).
        double fps = source->capture.getBackendName() == "CV_IMAGES" ? 0.0 : source->capture.get(cv::CAP_PROP_FPS);
        source->fps = (fps > 0.0 && fps < 1000.0) ? fps : DEFAULT_FILE_FPS;
    } else {
        // The driver's format setting: ask the camera for the frame size we work in.
        source->capture.set(cv::CAP_PROP_FRAME_WIDTH, CAPTURE_FRAME_WIDTH);
        source->capture.set(cv::CAP_PROP_FRAME_HEIGHT, CAPTURE_FRAME_HEIGHT);
    }
    return source;
}

// Capture windows live until the process ends, as the driver's windows would.
static std::vector<std::unique_ptr<video_capture_window>> created_windows;

video_capture_window* capture_create_window(const char*, int, int, int, int)
{
    created_windows.push_back(std::make_unique<video_capture_window>());
    return created_windows.back().get();
}

bool capture_is_window(const video_capture_window* window)
{
    return window != nullptr;
}

bool capture_driver_connect(video_capture_window* window, int driver_index)
{
    if (window == nullptr)
        return false;
    const char* chosen = std::getenv("SMILE_CAMERA");
    std::string name = (chosen != nullptr && chosen[0] != '\0') ? chosen : std::to_string(driver_index);
    window->source = open_frame_source(name);
    if (!window->source) {
        std::fprintf(stderr, "capture: cannot open video source \"%s\"\n", name.c_str());
        return false;
    }
    window->next_frame_time = frame_clock::now();
    return true;
}

void capture_use_source(video_capture_window* window, std::unique_ptr<frame_source> source)
{
    window->source = std::move(source);
    window->next_frame_time = frame_clock::now();
}

void capture_set_pacing(video_capture_window* window, bool paced)
{
    if (window != nullptr)
        window->paced = paced;
}

bool capture_source_ended(const video_capture_window* window)
{
    return window != nullptr && window->source && window->source->at_end();
}

// Waits until the source's next frame is due, so a file plays like a camera.
static void wait_for_frame_time(video_capture_window* window, double fps)
{
    auto interval = std::chrono::duration_cast<frame_clock::duration>(std::chrono::duration<double>(1.0 / fps));
    auto now = frame_clock::now();
    if (window->next_frame_time > now)
        std::this_thread::sleep_until(window->next_frame_time);
    else if (now - window->next_frame_time > interval)
        window->next_frame_time = now;  // fell behind: don't rush to catch up
    window->next_frame_time += interval;
}

bool capture_grab_frame(video_capture_window* window)
{
    if (window == nullptr)
        return false;
    if (!window->source) {
        // Not connected: wait about one frame, so the main loop does not spin a core.
        if (window->paced)
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        return false;
    }
    double fps = window->source->frames_per_second();
    if (window->paced && fps > 0.0)
        wait_for_frame_time(window, fps);

    cv::Mat& frame = window->incoming;
    if (!window->source->read_frame(&frame) || frame.empty()) {
        // A dead source must not spin the main loop: wait about one frame.
        if (window->paced && !(fps > 0.0))
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        return false;
    }
    if (frame.type() == CV_8UC1)
        cv::cvtColor(frame, frame, cv::COLOR_GRAY2BGR);
    else if (frame.type() == CV_8UC4)
        cv::cvtColor(frame, frame, cv::COLOR_BGRA2BGR);
    else if (frame.type() != CV_8UC3)
        return false;
    if (frame.cols != CAPTURE_FRAME_WIDTH || frame.rows != CAPTURE_FRAME_HEIGHT)
        cv::resize(frame, window->last_frame, cv::Size(CAPTURE_FRAME_WIDTH, CAPTURE_FRAME_HEIGHT), 0, 0, cv::INTER_AREA);
    else
        cv::swap(frame, window->last_frame);  // no copy: the two buffers take turns
    window->has_frame = true;
    return true;
}

size_t dib_block_size(const cv::Mat& bgr)
{
    return sizeof(bitmap_info_header) + size_t(bgr.cols) * 3 * size_t(bgr.rows);
}

void write_dib_block(const cv::Mat& bgr, uint8_t* out)
{
    const size_t row_bytes = size_t(bgr.cols) * 3;
    bitmap_info_header header = {};
    header.size = sizeof(bitmap_info_header);
    header.width = bgr.cols;
    header.height = bgr.rows;
    header.planes = 1;
    header.bit_count = 24;
    header.size_image = uint32_t(row_bytes * size_t(bgr.rows));
    std::memcpy(out, &header, sizeof header);

    // The picture is stored top row first; the block wants the bottom row first.
    uint8_t* pixels = out + sizeof(bitmap_info_header);
    for (int row = 0; row < bgr.rows; row++)
        std::memcpy(pixels + size_t(row) * row_bytes, bgr.ptr(bgr.rows - 1 - row), row_bytes);
}

std::vector<uint8_t> make_dib_block(const cv::Mat& bgr)
{
    std::vector<uint8_t> block(dib_block_size(bgr));
    write_dib_block(bgr, block.data());
    return block;
}

bool capture_edit_copy(video_capture_window* window)
{
    if (window == nullptr || !window->has_frame)
        return false;
    uint8_t* out = clipboard_reserve_dib(dib_block_size(window->last_frame));
    if (out == nullptr)
        return false;
    write_dib_block(window->last_frame, out);
    return true;
}
