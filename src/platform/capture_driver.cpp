#include "platform/capture_driver.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "platform/clipboard.h"
#include "platform/dib_block.h"
#include "platform/printable_name.h"
#include "platform/source_reader.h"

using frame_clock = std::chrono::steady_clock;

struct video_capture_window {
    std::shared_ptr<source_reader> reader;  // the source, opened and read on its own thread
    std::string source_name;
    cv::Mat last_frame;        // 320 x 240 BGR, the last frame grabbed
    cv::Mat incoming;          // the source's frame as read, reused between grabs
    cv::Mat converted;         // the incoming frame as 8-bit BGR, when it was not already
    bool has_frame = false;
    bool paced = true;
    bool failed = false;       // the source failed to open, or gave no first frame in time
    frame_clock::time_point next_frame_time;
    frame_clock::time_point connected_at;
};

// How long connecting waits for a source to open, and a paced grab for a frame:
// the window answers its keys and its close button between grabs. A source that
// has given no frame FIRST_FRAME_LIMIT after connecting counts as failed.
static const reader_wait OPEN_WAIT(900);
static const reader_wait GRAB_WAIT(100);
static const std::chrono::seconds FIRST_FRAME_LIMIT(5);

static const double DEFAULT_FILE_FPS = 30.0;

// OpenCV's own log lines (open warnings, the image reader's complaints, a
// backend's exceptions) never reach the user: every open and read of the
// stand-in runs with OpenCV's log silent. The user's own OPENCV_LOG_LEVEL wins.
struct quiet_opencv_log {
    bool changed = false;
    cv::utils::logging::LogLevel saved = cv::utils::logging::LOG_LEVEL_SILENT;
    quiet_opencv_log()
    {
        if (std::getenv("OPENCV_LOG_LEVEL") != nullptr)
            return;
        saved = cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
        changed = true;
    }
    ~quiet_opencv_log()
    {
        if (changed)
            cv::utils::logging::setLogLevel(saved);
    }
};

// FFmpeg's decoder messages ("[mjpeg @ 0x...] error dc" on a damaged stretch) come
// through OpenCV's FFmpeg backend, which reads OPENCV_FFMPEG_LOGLEVEL on every
// open: -8 is FFmpeg's "quiet". A user who asks for FFmpeg's output keeps it.
static void quiet_ffmpeg_log()
{
    if (std::getenv("OPENCV_FFMPEG_DEBUG") == nullptr)
        setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0);
}

// A camera or a video file read through OpenCV.
struct opencv_frame_source : frame_source {
    cv::VideoCapture capture;
    bool is_file = false;
    bool ended = false;
    double fps = 0.0;
    int missed = 0;  // reads in a row that gave no frame

    bool read_frame(cv::Mat* frame) override
    {
        if (ended)
            return false;
        bool got = false;
        {
            quiet_opencv_log quiet;
            got = capture.read(*frame) && !frame->empty();
        }
        if (got) {
            missed = 0;
            return true;
        }
        // A stretch of a file that fails to decode is skipped: the reads after it
        // go on from where the decoder is. The file ends only when about one
        // second of frames has come without one.
        missed++;
        if (is_file && missed >= std::max(1, int(std::lround(fps))))
            ended = true;
        return false;
    }
    double frames_per_second() const override { return fps; }
    bool at_end() const override { return ended; }
};

static std::string lower_case(std::string text)
{
    for (char& c : text)
        c = char(std::tolower((unsigned char)c));
    return text;
}

static bool ends_with(const std::string& text, const char* ending)
{
    size_t n = std::strlen(ending);
    return text.size() >= n && text.compare(text.size() - n, n, ending) == 0;
}

// A JPEG by its first bytes (the start-of-image marker), whatever its name.
static bool holds_jpeg(const std::string& file)
{
    unsigned char start[3] = {};
    const int f = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (f < 0)
        return false;
    const ssize_t got = read(f, start, sizeof start);
    close(f);
    return got == ssize_t(sizeof start) && start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF;
}

// libpng reports a damaged file ("libpng error: Read Error") on standard error
// itself, past OpenCV's log: the file descriptor is pointed at /dev/null while a
// picture is read. The user's OPENCV_LOG_LEVEL lets it through.
struct quiet_standard_error {
    int saved = -1;
    quiet_standard_error()
    {
        if (std::getenv("OPENCV_LOG_LEVEL") != nullptr)
            return;
        int null_device = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_device < 0)
            return;
        std::fflush(stderr);
        saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (saved >= 0)
            dup2(null_device, STDERR_FILENO);
        close(null_device);
    }
    ~quiet_standard_error()
    {
        if (saved < 0)
            return;
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
};

// One picture file as it is stored: any depth, grey or colour, with its alpha.
// A JPEG (which has no alpha) is read so that its EXIF orientation turns it
// upright, as a photograph from a phone expects. Empty when it cannot be read.
static cv::Mat read_picture(const std::string& file)
{
    quiet_opencv_log quiet;
    quiet_standard_error quiet_libpng;
    try {
        if (holds_jpeg(file))
            return cv::imread(file, cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR);
        return cv::imread(file, cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception&) {
        return cv::Mat();
    }
}

// One still picture: a file source of one frame, read as that one file whatever
// digits its name holds.
struct still_picture_source : frame_source {
    cv::Mat picture;
    bool delivered = false;

    bool read_frame(cv::Mat* frame) override
    {
        if (delivered)
            return false;
        delivered = true;
        picture.copyTo(*frame);
        return true;
    }
    double frames_per_second() const override { return DEFAULT_FILE_FPS; }
    bool at_end() const override { return delivered; }
};

// A numbered picture sequence: the files of one folder whose names the pattern
// makes, in the order of their numbers, from the first that exists. Missing
// numbers are skipped, and so is a file that cannot be read.
struct picture_sequence_source : frame_source {
    std::vector<std::string> files;
    size_t next = 0;
    bool ended = false;

    bool read_frame(cv::Mat* frame) override
    {
        while (next < files.size()) {
            cv::Mat picture = read_picture(files[next++]);
            if (!picture.empty()) {
                *frame = picture;
                return true;
            }
        }
        ended = true;
        return false;
    }
    double frames_per_second() const override { return DEFAULT_FILE_FPS; }
    bool at_end() const override { return ended; }
};

// "frames/%03d.png": the folder, the text around the one number, and the number's
// conversion ("%03d"). The number must sit in the file's name, not in its folder.
struct sequence_pattern {
    std::string folder, before, after, conversion;  // folder: as written, with its final slash
};

static bool parse_sequence_pattern(const std::string& name, sequence_pattern* pattern)
{
    size_t slash = name.rfind('/');
    pattern->folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    std::string file = name.substr(pattern->folder.size());
    if (pattern->folder.find('%') != std::string::npos)
        return false;
    bool found = false;
    std::string* text = &pattern->before;
    for (size_t i = 0; i < file.size(); i++) {
        if (file[i] != '%') {
            *text += file[i];
            continue;
        }
        if (i + 1 < file.size() && file[i + 1] == '%') {
            *text += '%';
            i++;
            continue;
        }
        // %d, %i or %u, with an optional zero flag and width.
        size_t end = i + 1;
        if (end < file.size() && file[end] == '0')
            end++;
        while (end < file.size() && std::isdigit((unsigned char)file[end]) && end - i < 4)
            end++;
        if (found || end >= file.size() || std::strchr("diu", file[end]) == nullptr)
            return false;
        pattern->conversion = file.substr(i, end - i) + "d";
        found = true;
        text = &pattern->after;
        i = end;
    }
    return found;
}

// The files that the pattern names, in the order of their numbers. A name counts
// only if the pattern makes exactly it from its number (so %03d takes 007, not 7).
static std::vector<std::string> sequence_files(const sequence_pattern& pattern)
{
    std::vector<std::pair<long, std::string>> numbered;
    std::error_code error;
    const std::string folder = pattern.folder.empty() ? "." : pattern.folder;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string file = entry.path().filename().string();
        size_t fixed = pattern.before.size() + pattern.after.size();
        if (file.size() <= fixed || file.size() > fixed + 9)
            continue;
        if (file.compare(0, pattern.before.size(), pattern.before) != 0 ||
            file.compare(file.size() - pattern.after.size(), pattern.after.size(), pattern.after) != 0)
            continue;
        std::string digits = file.substr(pattern.before.size(), file.size() - fixed);
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        long number = std::strtol(digits.c_str(), nullptr, 10);
        char made[32];
        std::snprintf(made, sizeof made, pattern.conversion.c_str(), int(number));
        if (digits != made)
            continue;
        std::error_code kind_error;
        if (!entry.is_regular_file(kind_error))
            continue;
        numbered.emplace_back(number, pattern.folder + file);
    }
    std::sort(numbered.begin(), numbered.end());
    std::vector<std::string> files;
    for (auto& entry : numbered)
        files.push_back(std::move(entry.second));
    return files;
}

static bool is_device_index(const std::string& name)
{
    if (name.empty() || name.size() > 4)
        return false;
    for (char c : name)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Names that say "still picture" by their ending.
static bool names_picture(const std::string& name)
{
    static const char* const endings[] = {".png", ".jpg",  ".jpeg", ".jpe", ".jfif", ".bmp", ".dib", ".tif",
                                          ".tiff", ".ppm", ".pgm",  ".pbm", ".pnm",  ".webp", ".sr", ".ras",
                                          ".exr", ".hdr", ".pic", ".pxm", ".pfm"};
    std::string lower = lower_case(name);
    for (const char* ending : endings)
        if (ends_with(lower, ending))
            return true;
    return false;
}

static std::unique_ptr<frame_source> open_still(const std::string& name)
{
    auto still = std::make_unique<still_picture_source>();
    still->picture = read_picture(name);
    if (still->picture.empty())
        return nullptr;
    return still;
}

static std::unique_ptr<frame_source> open_sequence(const std::string& name)
{
    sequence_pattern pattern;
    if (!parse_sequence_pattern(name, &pattern))
        return nullptr;
    auto sequence = std::make_unique<picture_sequence_source>();
    sequence->files = sequence_files(pattern);
    if (sequence->files.empty())
        return nullptr;
    return sequence;
}

// A video file (or stream address), with the backend for files: no camera
// backend goes probing for USB devices. GStreamer is tried only for a name that
// is no file (a stream): on a damaged file it prints its own criticals.
static std::unique_ptr<frame_source> open_video(const std::string& name, bool is_file)
{
    auto video = std::make_unique<opencv_frame_source>();
    video->is_file = true;
    quiet_ffmpeg_log();
    quiet_opencv_log quiet;
    try {
        video->capture.open(name, cv::CAP_FFMPEG);
        if (!video->capture.isOpened() && !is_file)
            video->capture.open(name, cv::CAP_GSTREAMER);
    } catch (const cv::Exception&) {
        return nullptr;
    }
    if (!video->capture.isOpened())
        return nullptr;
    double fps = video->capture.get(cv::CAP_PROP_FPS);
    video->fps = (fps > 0.0 && fps < 1000.0) ? fps : DEFAULT_FILE_FPS;
    return video;
}

static std::unique_ptr<frame_source> open_camera(const std::string& name)
{
    auto camera = std::make_unique<opencv_frame_source>();
    quiet_opencv_log quiet;
    try {
        if (is_device_index(name))
            camera->capture.open(std::atoi(name.c_str()), cv::CAP_V4L2);
        else
            camera->capture.open(name, cv::CAP_V4L2);
    } catch (const cv::Exception&) {
        return nullptr;
    }
    if (!camera->capture.isOpened())
        return nullptr;
    // The driver's format setting: ask the camera for the frame size we work in.
    // A camera that gives another size or shape is fitted on every grab.
    camera->capture.set(cv::CAP_PROP_FRAME_WIDTH, CAPTURE_FRAME_WIDTH);
    camera->capture.set(cv::CAP_PROP_FRAME_HEIGHT, CAPTURE_FRAME_HEIGHT);
    return camera;
}

// A regular file or a FIFO: named so, it is that file, whatever its name holds
// ("%", digits). Devices and directories are not.
static bool names_existing_file(const std::string& name, bool* regular)
{
    struct stat status;
    if (stat(name.c_str(), &status) != 0)
        return false;
    *regular = S_ISREG(status.st_mode);
    return S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode);
}

// A picture by its contents when it is a regular file (a FIFO is read only once,
// as a video); anything else is a video, or else a picture OpenCV's reader knows.
static std::unique_ptr<frame_source> open_file(const std::string& name, bool regular)
{
    bool picture = false;
    if (regular) {
        quiet_opencv_log quiet;
        try {
            picture = cv::haveImageReader(name);
        } catch (const cv::Exception&) {
        }
    }
    if (picture)
        return open_still(name);
    std::unique_ptr<frame_source> video = open_video(name, true);
    return video || !regular ? std::move(video) : open_still(name);
}

std::unique_ptr<frame_source> open_frame_source(const std::string& name)
{
    // A bare number stays a camera index (the default camera is "0"): a file of
    // that name is "./0".
    if (is_device_index(name))
        return open_camera(name);
    bool regular = false;
    if (names_existing_file(name, &regular))
        return open_file(name, regular);
    if (name.rfind("/dev/", 0) == 0)
        return open_camera(name);
    if (name.find('%') != std::string::npos)
        return open_sequence(name);
    if (names_picture(name))
        return open_still(name);
    // Anything else is a video or a stream.
    return open_video(name, false);
}

// Turns any frame into 8-bit BGR: 16-bit and floating-point pixels are scaled
// to 0..255 (16-bit by 1/257, so 65535 gives 255; floats from 0..1), grey is
// repeated into the three channels, and alpha is laid over black (a transparent
// pixel is black, half-transparent half as bright). False for pixel types no
// picture or camera gives.
static bool to_8bit_bgr(const cv::Mat& frame, cv::Mat* scratch, const cv::Mat** bgr)
{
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
static void fit_to_frame(const cv::Mat& bgr, cv::Mat* out)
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

// The source named on the command line; it wins over SMILE_CAMERA.
static std::string chosen_source;

void capture_choose_source(const std::string& name)
{
    chosen_source = name;
}

std::string capture_source_name(int driver_index)
{
    const char* from_environment = std::getenv("SMILE_CAMERA");
    if (!chosen_source.empty())
        return chosen_source;
    if (from_environment != nullptr && from_environment[0] != '\0')
        return from_environment;
    return std::to_string(driver_index);
}

// Lets go of the window's source: its reader ends after the read under way.
static void drop_source(video_capture_window* window)
{
    if (window->reader)
        stop_source_reader(window->reader.get());
    window->reader.reset();
}

static void start_reading(video_capture_window* window, std::shared_ptr<source_reader> reader)
{
    drop_source(window);
    window->reader = std::move(reader);
    window->has_frame = false;
    window->failed = false;
    window->connected_at = frame_clock::now();
    window->next_frame_time = window->connected_at;
}

bool capture_driver_connect(video_capture_window* window, int driver_index)
{
    if (window == nullptr)
        return false;
    window->source_name = capture_source_name(driver_index);
    start_reading(window, start_source_reader(window->source_name));
    // A source still opening after the wait may yet come: the grabs look again.
    if (wait_until_opened(window->reader.get(), OPEN_WAIT) == READER_FAILED) {
        std::fprintf(stderr, "capture: cannot open video source \"%s\"\n",
                     printable_name(window->source_name).c_str());
        drop_source(window);
        return false;
    }
    return true;
}

void capture_use_source(video_capture_window* window, std::unique_ptr<frame_source> source)
{
    window->source_name.clear();
    start_reading(window, start_source_reader(std::move(source)));
}

void capture_set_pacing(video_capture_window* window, bool paced)
{
    if (window != nullptr)
        window->paced = paced;
}

bool capture_source_ended(const video_capture_window* window)
{
    return window != nullptr && window->reader && reader_at_end(window->reader.get());
}

bool capture_source_failed(const video_capture_window* window)
{
    return window != nullptr && window->failed;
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

// A source that failed after connecting: one line says how, and it is let go.
static void fail_source(video_capture_window* window, const char* how)
{
    std::fprintf(stderr, "capture: %s video source \"%s\"\n", how, printable_name(window->source_name).c_str());
    window->failed = true;
    drop_source(window);
}

// Without a source a grab waits about one frame, so the main loop does not spin a core.
static bool no_frame(const video_capture_window* window)
{
    if (window->paced)
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
    return false;
}

// The read under way has not answered: a paced window goes back to its events,
// and gives up on a source whose first frame is overdue.
static bool frame_pending(video_capture_window* window)
{
    if (window->paced && !window->has_frame && frame_clock::now() - window->connected_at > FIRST_FRAME_LIMIT)
        fail_source(window, "no frame from");
    return false;
}

bool capture_grab_frame(video_capture_window* window)
{
    if (window == nullptr)
        return false;
    if (!window->reader)
        return no_frame(window);
    source_reader* reader = window->reader.get();
    double fps = reader_frames_per_second(reader);
    if (window->paced && fps > 0.0)
        wait_for_frame_time(window, fps);

    cv::Mat& frame = window->incoming;
    const read_result read = read_next_frame(reader, &frame, window->paced ? GRAB_WAIT : reader_wait(-1));
    if (read == READ_PENDING)
        return frame_pending(window);
    if (wait_until_opened(reader, reader_wait(0)) == READER_FAILED) {
        fail_source(window, "cannot open");
        return no_frame(window);
    }
    if (read == READ_NONE || frame.empty()) {
        // A dead source must not spin the main loop: wait about one frame.
        fps = reader_frames_per_second(reader);
        if (window->paced && !(fps > 0.0))
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        return frame_pending(window);
    }
    const cv::Mat* bgr = nullptr;
    if (!to_8bit_bgr(frame, &window->converted, &bgr))
        return false;
    if (bgr->cols == CAPTURE_FRAME_WIDTH && bgr->rows == CAPTURE_FRAME_HEIGHT && bgr == &frame)
        cv::swap(frame, window->last_frame);  // no copy: the two buffers take turns
    else if (bgr->cols == CAPTURE_FRAME_WIDTH && bgr->rows == CAPTURE_FRAME_HEIGHT)
        cv::swap(window->converted, window->last_frame);
    else
        fit_to_frame(*bgr, &window->last_frame);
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
