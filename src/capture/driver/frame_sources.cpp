#include "capture/driver/frame_source.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "capture/driver/frame_shaping.h"
#include "capture/driver/picture_file.h"
#include "sequence_pattern.h"
#include "video_decoder.h"

static const double DEFAULT_FILE_FPS = 30.0;

// A camera, a video file or a stream read through OpenCV.
struct opencv_frame_source : frame_source {
    cv::VideoCapture capture;
    // A video or a stream ends once its frames stop; a camera never does.
    bool ends_when_frames_stop = false;
    bool ended = false;
    double fps = 0.0;
    int missed = 0;  // reads in a row that gave no frame

    bool read_frame(cv::Mat* frame) override
    {
        if (ended)
            return false;
        bool got = capture.read(*frame) && !frame->empty();
        // A stream may change its frame size on the way: a frame past the bound
        // is not shaped (nor kept), as a picture past it is not.
        if (got && source_size_too_large(frame->cols, frame->rows)) {
            frame->release();
            got = false;
        }
        if (got) {
            missed = 0;
            return true;
        }
        // A stretch of a video that fails to decode is skipped: the reads after it
        // go on from where the decoder is. The video ends only when about one
        // second of frames has come without one.
        missed++;
        if (ends_when_frames_stop && missed >= std::max(1, int(std::lround(fps))))
            ended = true;
        return false;
    }
    double frames_per_second() const override { return fps; }
    bool at_end() const override { return ended; }
};

// A source's refusal line, said once for each text: a source opened again (every
// 2 s while it fails) repeats none, and the text names the file and its trouble.
static void say_once(const std::string& line)
{
    static std::mutex lock;
    static std::set<std::string> said;
    {
        std::lock_guard<std::mutex> held(lock);
        if (!said.insert(line).second)
            return;
    }
    std::fputs(line.c_str(), stderr);
}

// True, with one line naming the source, when the size the container or the
// device declares is larger than a source may give: it is refused before the
// first frame is decoded; `refused_for_size`, when given, is set.
static bool declares_too_large(int64_t width, int64_t height, const std::string& name, bool* refused_for_size)
{
    if (!source_size_too_large(width, height))
        return false;
    say_once(size_refusal_line("video", name, width, height));
    if (refused_for_size != nullptr)
        *refused_for_size = true;
    return true;
}

// A video's own frame rate when it gives a usable one, else the files' default.
static double usable_rate(double fps)
{
    return (fps > 0.0 && fps < 1000.0) ? fps : DEFAULT_FILE_FPS;
}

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

static std::atomic<unsigned long> pictures_read(0);

unsigned long picture_files_read()
{
    return pictures_read;
}

// One picture file as it is stored: any depth, grey or colour, with its alpha.
// Empty when it cannot be read or is refused: the first refusal of a source
// (too large, a format or pixel type not read; for a still, damaged or no picture)
// says so in one line.
static cv::Mat read_picture(const std::string& file, bool* refusal_said, bool whole_source = false)
{
    pictures_read++;
    picture_read read = read_picture_file(file);
    const std::string refusal = picture_refusal_line(read, file, whole_source);
    if (!refusal.empty() && !*refusal_said) {
        *refusal_said = true;
        say_once(refusal);
    }
    return read.picture;
}

// One still picture, read as that one file whatever digits its name holds: a
// still scene, as a camera looking at it gives. It never ends: every read is a
// new frame of the same picture, shaped to the delivered frame once at opening.
struct still_picture_source : frame_source {
    cv::Mat frame;  // 320 x 240 BGR

    bool read_frame(cv::Mat* out) override
    {
        frame.copyTo(*out);
        return true;
    }
    double frames_per_second() const override { return DEFAULT_FILE_FPS; }
    bool at_end() const override { return false; }
};

// A numbered picture sequence: the files of one folder whose names the pattern
// makes, in the order of their numbers, from the first that exists. Missing
// numbers are skipped, and so is a file that cannot be read.
struct picture_sequence_source : frame_source {
    std::vector<std::string> files;
    size_t next = 0;
    bool ended = false;
    bool refusal_said = false;

    bool read_frame(cv::Mat* frame) override
    {
        while (next < files.size()) {
            cv::Mat picture = read_picture(files[next++], &refusal_said);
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

// The still scene of one picture; null for a pixel type no frame takes.
static std::unique_ptr<frame_source> still_of(const cv::Mat& picture)
{
    cv::Mat scratch;
    const cv::Mat* bgr = nullptr;
    if (picture.empty() || !to_8bit_bgr(picture, &scratch, &bgr))
        return nullptr;
    auto still = std::make_unique<still_picture_source>();
    fit_to_frame(*bgr, &still->frame);
    return still;
}

static std::unique_ptr<frame_source> open_still(const std::string& name)
{
    bool refusal_said = false;
    return still_of(read_picture(name, &refusal_said, true));
}

// A source whose first frames were read at its opening: they come first.
struct read_ahead_source : frame_source {
    std::unique_ptr<frame_source> source;
    std::vector<cv::Mat> ahead;
    size_t next = 0;

    bool read_frame(cv::Mat* frame) override
    {
        if (next < ahead.size()) {
            *frame = ahead[next];
            ahead[next++].release();
            return true;
        }
        return source->read_frame(frame);
    }
    double frames_per_second() const override { return source->frames_per_second(); }
    bool at_end() const override { return next >= ahead.size() && source->at_end(); }
};

// The source's next frame, read past any stretch that gives none; false once it
// has ended without one.
static bool read_ahead(frame_source* source, cv::Mat* frame)
{
    while (!source->at_end())
        if (source->read_frame(frame) && !frame->empty())
            return true;
    return false;
}

// A file source whose whole content is one frame (a one-frame video, a GIF, ICO
// or TGA picture, which FFmpeg opens as one, a sequence of one file) is a still
// scene, as a still picture is: else its frame would be set-up's, and no frame
// step would ever have one. Its first two frames are read to tell.
static std::unique_ptr<frame_source> still_when_one_frame(std::unique_ptr<frame_source> source)
{
    auto ahead = std::make_unique<read_ahead_source>();
    ahead->ahead.resize(2);
    if (!read_ahead(source.get(), &ahead->ahead[0]))
        return source;
    if (!read_ahead(source.get(), &ahead->ahead[1]))
        return still_of(ahead->ahead[0]);
    ahead->source = std::move(source);
    return ahead;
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
    return still_when_one_frame(std::move(sequence));
}

// A video file (or stream address), decoded through FFmpeg's libraries: no camera
// backend goes probing for USB devices. OpenCV's GStreamer backend is tried only
// for a name that is no file (a stream): on a damaged file it prints its own
// criticals.
// `refused_for_size`, when given, is set for a video that opened but declares a
// frame past the bound (its line said so already).
static std::unique_ptr<frame_source> open_video(const std::string& name, bool is_file, bool* refused_for_size)
{
    int64_t width = 0, height = 0;
    std::unique_ptr<frame_source> decoded = open_decoded_video(name, DEFAULT_FILE_FPS, &width, &height);
    if (decoded)
        return declares_too_large(width, height, name, refused_for_size) ? nullptr : std::move(decoded);
    if (is_file)
        return nullptr;
    auto video = std::make_unique<opencv_frame_source>();
    video->ends_when_frames_stop = true;
    try {
        video->capture.open(name, cv::CAP_GSTREAMER);
    } catch (const cv::Exception&) {
        return nullptr;
    }
    if (!video->capture.isOpened())
        return nullptr;
    if (declares_too_large(std::llround(video->capture.get(cv::CAP_PROP_FRAME_WIDTH)),
                           std::llround(video->capture.get(cv::CAP_PROP_FRAME_HEIGHT)), name, refused_for_size))
        return nullptr;
    video->fps = usable_rate(video->capture.get(cv::CAP_PROP_FPS));
    return video;
}

static std::unique_ptr<frame_source> open_camera(const std::string& name)
{
    auto camera = std::make_unique<opencv_frame_source>();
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

// A picture when a regular file's first bytes are a picture's, or its name ends
// as one's (FFmpeg would open it as a picture that gives no frame); a FIFO is
// read only once, as a video. Anything else is a video, or else read as a
// picture, whose refusal names the trouble.
static std::unique_ptr<frame_source> open_file(const std::string& name, bool regular)
{
    const bool picture = regular && (file_starts_as_picture(name) || names_picture(name));
    if (picture)
        return open_still(name);
    bool refused_for_size = false;
    std::unique_ptr<frame_source> video = open_video(name, true, &refused_for_size);
    if (video)
        return regular ? still_when_one_frame(std::move(video)) : std::move(video);
    // A FIFO is not read twice, and a video too large has said so: neither is tried as a picture.
    if (!regular || refused_for_size)
        return nullptr;
    return open_still(name);
}

// A stream address: a URL scheme ("http://", "rtsp://"), letters first, then
// letters, digits, "+", "-" or ".".
static bool names_stream_address(const std::string& name)
{
    const size_t colon = name.find("://");
    if (colon == std::string::npos || colon == 0 || !std::isalpha((unsigned char)name[0]))
        return false;
    for (size_t i = 1; i < colon; i++) {
        const unsigned char c = (unsigned char)name[i];
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

static std::unique_ptr<frame_source> open_named(const std::string& name)
{
    // A bare number stays a camera index (the default camera is "0"): a file of
    // that name is "./0".
    if (is_device_index(name))
        return open_camera(name);
    // A stream address is one whatever else it holds: a "%" of its own escapes
    // (".../demo%2030.mp4"), a picture's ending (an MJPEG stream at ".../stream.jpg").
    if (names_stream_address(name))
        return open_video(name, false, nullptr);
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
    return open_video(name, false, nullptr);
}

// A regular file as it stands: a retry can tell whether it changed.
struct file_version {
    dev_t device;
    ino_t inode;
    off_t size;
    int64_t modified_ns, changed_ns;
};

static bool regular_file_version(const std::string& name, file_version* version)
{
    struct stat status;
    if (stat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    *version = {status.st_dev, status.st_ino, status.st_size,
                int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
                int64_t(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec};
    return true;
}

static bool same_version(const file_version& a, const file_version& b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified_ns == b.modified_ns &&
           a.changed_ns == b.changed_ns;
}

std::unique_ptr<frame_source> open_frame_source(const std::string& name)
{
    // A regular file that could not be opened is read again only once it has
    // changed: a damaged 8K picture costs one decode, not one every retry.
    static std::mutex lock;
    static std::map<std::string, file_version> refused;
    file_version version;
    const bool regular = regular_file_version(name, &version);
    if (regular) {
        std::lock_guard<std::mutex> held(lock);
        auto found = refused.find(name);
        if (found != refused.end() && same_version(found->second, version))
            return nullptr;
    }
    std::unique_ptr<frame_source> source = open_named(name);
    std::lock_guard<std::mutex> held(lock);
    if (regular && !source)
        refused[name] = version;
    else
        refused.erase(name);
    return source;
}
