#include "source_reader.h"

#include <pthread.h>

#include <cassert>

#include <condition_variable>
#include <mutex>
#include <thread>

struct source_reader {
    std::mutex lock;
    std::condition_variable changed;
    std::string name;                      // to open, when no source was handed over
    std::unique_ptr<frame_source> source;  // used by the reader's thread only, once open
    reader_state state = READER_OPENING;
    double fps = 0.0;
    bool at_end = false;
    bool asked = false;     // a read is asked for
    bool answered = false;  // its answer waits to be taken
    bool got_frame = false;
    cv::Mat frame;
    bool stopping = false;
};

using reader_lock = std::unique_lock<std::mutex>;

// Returns with the lock held: until a read is asked for, or false when stopping.
static bool wait_for_request(source_reader* reader, reader_lock* held)
{
    reader->changed.wait(*held, [reader] { return reader->asked || reader->stopping; });
    return !reader->stopping;
}

static void run_reader(std::shared_ptr<source_reader> reader)
{
    // Named, so a look at the process's threads tells the capture's work apart.
    pthread_setname_np(pthread_self(), "capture");
    if (!reader->source) {
        std::unique_ptr<frame_source> opened = open_frame_source(reader->name);
        reader_lock held(reader->lock);
        reader->source = std::move(opened);
        reader->state = reader->source ? READER_OPEN : READER_FAILED;
        if (reader->source)
            reader->fps = reader->source->frames_per_second();
        reader->changed.notify_all();
        if (!reader->source)
            return;
    }
    cv::Mat buffer;  // two buffers take turns with the caller's
    for (;;) {
        reader_lock held(reader->lock);
        if (!wait_for_request(reader.get(), &held))
            break;
        held.unlock();
        const bool got = reader->source->read_frame(&buffer) && !buffer.empty();
        const bool ended = reader->source->at_end();
        held.lock();
        cv::swap(buffer, reader->frame);
        reader->got_frame = got;
        reader->at_end = ended;
        reader->asked = false;
        reader->answered = true;
        reader->changed.notify_all();
    }
    reader->source.reset();
}

// The thread is detached: one blocked in a source that never answers must not
// hold up the end of the program.
static std::shared_ptr<source_reader> start(std::shared_ptr<source_reader> reader)
{
    std::thread(run_reader, reader).detach();
    return reader;
}

std::shared_ptr<source_reader> start_source_reader(const std::string& name)
{
    auto reader = std::make_shared<source_reader>();
    reader->name = name;
    return start(reader);
}

std::shared_ptr<source_reader> start_source_reader(std::unique_ptr<frame_source> source)
{
    assert(source != nullptr);
    auto reader = std::make_shared<source_reader>();
    reader->fps = source->frames_per_second();
    reader->at_end = source->at_end();
    reader->source = std::move(source);
    reader->state = READER_OPEN;
    return start(reader);
}

// Waits on the condition up to `wait` (forever when negative); true when it holds.
template <typename condition>
static bool wait_for(source_reader* reader, reader_lock* held, reader_wait wait, condition holds)
{
    if (wait.count() < 0) {
        reader->changed.wait(*held, holds);
        return true;
    }
    return reader->changed.wait_for(*held, wait, holds);
}

// The caller's side of the contract: a live reader, not yet stopped.
static void check_in_use(source_reader* reader, const reader_lock& held)
{
    assert(reader != nullptr && held.owns_lock() && !reader->stopping);
    (void)reader;
    (void)held;
}

reader_state wait_until_opened(source_reader* reader, reader_wait wait)
{
    reader_lock held(reader->lock);
    check_in_use(reader, held);
    wait_for(reader, &held, wait, [reader] { return reader->state != READER_OPENING; });
    return reader->state;
}

read_result read_next_frame(source_reader* reader, cv::Mat* frame, reader_wait wait)
{
    const auto start = std::chrono::steady_clock::now();
    assert(frame != nullptr);
    reader_lock held(reader->lock);
    check_in_use(reader, held);
    if (!wait_for(reader, &held, wait, [reader] { return reader->state != READER_OPENING; }))
        return READ_PENDING;
    if (reader->state == READER_FAILED)
        return READ_NONE;
    if (!reader->asked && !reader->answered) {
        reader->asked = true;
        reader->changed.notify_all();
    }
    reader_wait left = wait;
    if (wait.count() >= 0) {
        left = std::chrono::duration_cast<reader_wait>(wait - (std::chrono::steady_clock::now() - start));
        if (left.count() < 0)
            left = reader_wait(0);
    }
    if (!wait_for(reader, &held, left, [reader] { return reader->answered; }))
        return READ_PENDING;
    reader->answered = false;
    if (!reader->got_frame)
        return READ_NONE;
    cv::swap(*frame, reader->frame);
    return READ_FRAME;
}

double reader_frames_per_second(source_reader* reader)
{
    reader_lock held(reader->lock);
    check_in_use(reader, held);
    return reader->fps;
}

bool reader_at_end(source_reader* reader)
{
    reader_lock held(reader->lock);
    check_in_use(reader, held);
    return reader->at_end;
}

void stop_source_reader(source_reader* reader)
{
    reader_lock held(reader->lock);
    check_in_use(reader, held);
    reader->stopping = true;
    reader->changed.notify_all();
}
