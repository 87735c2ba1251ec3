// Opens and reads a frame source on a thread of its own, one read at a time and
// only when asked, so a source that blocks (a FIFO, a stream, a camera slow to
// start) never blocks the main loop beyond the wait its caller chooses.
//
// Who owns what:
//   - A reader is shared by its caller and its thread (shared_ptr): it lives
//     until both have let go. The thread is detached; it ends after
//     stop_source_reader, once the read under way (if any) has returned, and
//     then destroys the source. A thread blocked in a source that never answers
//     keeps its reader and source alive until the process ends.
//   - The frame source belongs to the reader's thread from start_source_reader
//     on: the caller hands it over and never touches it again.
//   - Frames pass by swapping cv::Mat headers: after READ_FRAME the caller owns
//     *frame; the buffer *frame held before the call goes to the thread, which
//     may write into it at its next read. The caller keeps no other header on
//     the pixels it handed in.
//
// Requires, of every call: a reader from start_source_reader, not yet stopped
// (checked by assert), and one calling thread at a time per reader (the
// functions lock, but one read is asked for at a time).
#pragma once
#include <chrono>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "capture/driver/frame_source.h"

struct source_reader;

enum reader_state { READER_OPENING, READER_OPEN, READER_FAILED };
enum read_result { READ_FRAME, READ_NONE, READ_PENDING };

// Negative: wait as long as it takes.
using reader_wait = std::chrono::milliseconds;

// Opens the named source (open_frame_source) on the reader's thread; returns at
// once, in READER_OPENING.
std::shared_ptr<source_reader> start_source_reader(const std::string& name);
// Reads a source that is already open (not null); returns in READER_OPEN.
std::shared_ptr<source_reader> start_source_reader(std::unique_ptr<frame_source> source);
// Waits up to `wait` for the opening to end; the state then.
reader_state wait_until_opened(source_reader* reader, reader_wait wait);
// Asks for the next frame unless a read is already under way, and waits up to
// `wait` for its answer: READ_PENDING when it has not come yet (the same read is
// answered at a later call), READ_NONE when the source gave no frame or failed
// to open, READ_FRAME with the frame in *frame (not null).
read_result read_next_frame(source_reader* reader, cv::Mat* frame, reader_wait wait);
// The source's frame rate (0 while it opens, or for a source that sets none)
// and whether it has ended (a file that delivered its last frame).
double reader_frames_per_second(source_reader* reader);
bool reader_at_end(source_reader* reader);
// The thread lets go of the source after the read under way, if any, and ends.
// No other call may follow on this reader.
void stop_source_reader(source_reader* reader);
