// Opens and reads a frame source on a thread of its own, one read at a time and
// only when asked, so a source that blocks (a FIFO, a stream, a camera slow to
// start) never blocks the main loop beyond the wait its caller chooses.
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

// Opens the named source (open_frame_source) on the reader's thread.
std::shared_ptr<source_reader> start_source_reader(const std::string& name);
// Reads a source that is already open.
std::shared_ptr<source_reader> start_source_reader(std::unique_ptr<frame_source> source);
// Waits up to `wait` for the opening to end; the state then.
reader_state wait_until_opened(source_reader* reader, reader_wait wait);
// Asks for the next frame unless a read is already under way, and waits up to
// `wait` for its answer: READ_PENDING when it has not come yet (the same read is
// answered at a later call), READ_NONE when the source gave no frame or failed.
read_result read_next_frame(source_reader* reader, cv::Mat* frame, reader_wait wait);
// The source's frame rate (0 while it opens) and whether it has ended.
double reader_frames_per_second(source_reader* reader);
bool reader_at_end(source_reader* reader);
// The thread lets go of the source after the read under way, if any, and ends.
void stop_source_reader(source_reader* reader);
