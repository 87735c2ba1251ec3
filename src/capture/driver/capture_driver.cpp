#include "capture/driver/capture_driver.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "capture/driver/clipboard.h"
#include "capture/driver/dib_packing.h"
#include "capture/driver/frame_shaping.h"
#include "source_reader.h"
#include "platform/files/printable_name.h"

struct video_capture_window {
    std::shared_ptr<source_reader> reader;  // the source, opened and read on its own thread
    std::string source_name;
    cv::Mat last_frame;        // 320 x 240 BGR, the last frame grabbed
    cv::Mat incoming;          // the source's frame as read, reused between grabs
    cv::Mat converted;         // the incoming frame as 8-bit BGR, when it was not already
    bool has_frame = false;
    long frames_grabbed = 0;   // frames handed on since the window was made
    bool paced = true;
    bool failed = false;       // the source failed to open, or gave no first frame in time
    bool retrying = false;     // a source that failed to open is being opened again, quietly
    bool recovered = false;    // frames came from a source that had failed, not yet told
    frame_clock::time_point next_frame_time;
    frame_clock::time_point connected_at;
    frame_clock::time_point retry_at;  // when a source that failed to open is tried again
};

// How long connecting waits for a source to open, and a paced grab for a frame:
// the window answers its keys and its close button between grabs. A source that
// has given no frame FIRST_FRAME_LIMIT after connecting counts as failed; one
// that failed to open is opened again every RETRY_INTERVAL.
constexpr reader_wait OPEN_WAIT(900);
constexpr reader_wait GRAB_WAIT(100);
constexpr std::chrono::seconds FIRST_FRAME_LIMIT(5);
constexpr std::chrono::seconds RETRY_INTERVAL(2);
// A grab that has no source to read, or a source that paces itself and gave
// nothing, waits about one frame of a 30-a-second camera, so the main loop does
// not spin a core.
constexpr std::chrono::milliseconds IDLE_FRAME_TIME(33);
// The longest a paced grab waits for a file's next frame: one frame of a
// 30-a-second camera (rounded up, so a 30-a-second file never waits in two steps).
constexpr std::chrono::microseconds LONGEST_FRAME_WAIT(1000000 / 30 + 1);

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
    // Driver n is the n-th video device, named as the user would look for it.
    return "/dev/video" + std::to_string(driver_index);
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
    window->retrying = false;
    window->recovered = false;
    window->connected_at = frame_clock::now();
    window->next_frame_time = window->connected_at;
}

static void say_source(const video_capture_window* window, const char* what)
{
    std::fprintf(stderr, "capture: %s video source \"%s\"\n", what, printable_name(window->source_name).c_str());
}

// A source that failed to open: the first time one line says so; it is let go
// and opened again RETRY_INTERVAL later (a camera plugged in, frames that arrive).
static void fail_opening(video_capture_window* window)
{
    if (!window->retrying)
        say_source(window, "cannot open");
    window->failed = true;
    drop_source(window);
    window->retry_at = frame_clock::now() + RETRY_INTERVAL;
}

bool capture_driver_connect(video_capture_window* window, int driver_index)
{
    if (window == nullptr)
        return false;
    window->source_name = capture_source_name(driver_index);
    start_reading(window, start_source_reader(window->source_name));
    // A source still opening after the wait may yet come: the grabs look again.
    if (wait_until_opened(window->reader.get(), OPEN_WAIT) == READER_FAILED) {
        fail_opening(window);
        return false;
    }
    return true;
}

bool capture_source_recovered(video_capture_window* window)
{
    if (window == nullptr || !window->recovered)
        return false;
    window->recovered = false;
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

long capture_frame_number(const video_capture_window* window)
{
    return window != nullptr ? window->frames_grabbed - 1 : -1;
}

bool capture_source_connected(const video_capture_window* window)
{
    return window != nullptr && window->reader != nullptr;
}

bool capture_source_failed(const video_capture_window* window)
{
    return window != nullptr && window->failed;
}

frame_clock::time_point pace_frame(frame_clock::time_point* due, frame_clock::time_point now,
                                   frame_clock::duration interval)
{
    // Far behind (a machine slower than the source): start the clock again.
    if (now - *due > PACING_CATCH_UP_LIMIT)
        *due = now;
    const frame_clock::time_point wake = *due > now ? *due : now;
    *due += interval;
    return wake;
}

// Waits until the source's next frame is due, so a file plays like a camera.
// The window waits no longer than a frame of a 30-a-second camera, whatever the
// file's rate (a video of one frame a minute): false, after that wait, when the
// frame is not due yet, so the step goes on without one and the keys are answered.
static bool wait_for_frame_time(video_capture_window* window, double fps)
{
    auto interval = std::chrono::duration_cast<frame_clock::duration>(std::chrono::duration<double>(1.0 / fps));
    const frame_clock::time_point now = frame_clock::now();
    if (window->next_frame_time - now > LONGEST_FRAME_WAIT) {
        std::this_thread::sleep_for(LONGEST_FRAME_WAIT);
        return false;
    }
    const frame_clock::time_point wake = pace_frame(&window->next_frame_time, now, interval);
    if (wake > now)
        std::this_thread::sleep_until(wake);
    return true;
}

// Without a source a grab waits about one frame, so the main loop does not spin a core.
static bool no_frame(const video_capture_window* window)
{
    if (window->paced)
        std::this_thread::sleep_for(IDLE_FRAME_TIME);
    return false;
}

// The read under way has not answered: a paced window goes back to its events.
// A source whose first frame is overdue counts as failed (one line), but is kept:
// a frame that comes later brings it back.
static bool frame_pending(video_capture_window* window)
{
    if (window->paced && !window->has_frame && !window->failed &&
        frame_clock::now() - window->connected_at > FIRST_FRAME_LIMIT) {
        say_source(window, "no frame from");
        window->failed = true;
    }
    return false;
}

// Opens again a named source that failed to open, once its time has come; the
// reader opens it on its own thread, so the window never waits for it.
static void retry_when_due(video_capture_window* window)
{
    if (window->source_name.empty() || frame_clock::now() < window->retry_at)
        return;
    start_reading(window, start_source_reader(window->source_name));
    window->failed = true;
    window->retrying = true;
}

bool capture_grab_frame(video_capture_window* window)
{
    if (window == nullptr)
        return false;
    if (!window->reader && window->failed)
        retry_when_due(window);
    if (!window->reader)
        return no_frame(window);
    source_reader* reader = window->reader.get();
    double fps = reader_frames_per_second(reader);
    if (window->paced && fps > 0.0 && !wait_for_frame_time(window, fps))
        return false;

    cv::Mat& frame = window->incoming;
    const read_result read = read_next_frame(reader, &frame, window->paced ? GRAB_WAIT : reader_wait(-1));
    if (read == READ_PENDING)
        return frame_pending(window);
    if (wait_until_opened(reader, reader_wait(0)) == READER_FAILED) {
        fail_opening(window);
        return no_frame(window);
    }
    if (read == READ_NONE || frame.empty()) {
        // A dead source must not spin the main loop: wait about one frame.
        fps = reader_frames_per_second(reader);
        if (window->paced && !(fps > 0.0))
            std::this_thread::sleep_for(IDLE_FRAME_TIME);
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
    window->frames_grabbed++;
    if (window->failed) {
        // The source that had failed gives frames after all: one line says so.
        say_source(window, "frames now come from");
        window->failed = false;
        window->retrying = false;
        window->recovered = true;
    }
    return true;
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
