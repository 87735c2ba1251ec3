/*
 * Keeps the standard descriptors occupied from the start and tracks whether output got out. A
 * failed flush or an earlier write error sets one shared flag, which also keeps the message from
 * being repeated; the exit handler runs the same check on one remembered stream.
 */
#include "platform/files/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

bool output_lost = false;

void open_closed_standard_streams()
{
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor is the one closed, so open gives it back.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        // Equal to fd, the new descriptor is already in place and must stay open.
        if (opened > fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

bool output_written(std::FILE* stream, const char* program, const char* what)
{
    errno = 0;
    const bool flushed = std::fflush(stream) == 0;
    // fflush can succeed after an earlier write failed, so the stream's sticky error flag is asked
    // too.
    if (flushed && !std::ferror(stream))
        return true;
    if (!output_lost) {
        // An earlier failed write left its flag but no errno behind.
        if (!flushed && errno != 0)
            std::fprintf(stderr, "%s: write error on %s: %s\n", program, what, std::strerror(errno));
        else
            std::fprintf(stderr, "%s: write error on %s\n", program, what);
    }
    output_lost = true;
    return false;
}

static const char* checked_program = nullptr;
static std::FILE* checked_stream = nullptr;

static void check_output_at_exit()
{
    if (!output_written(checked_stream, checked_program, "standard output")) {
        std::fflush(stderr);
        // exit may not be called again from an exit handler, and _exit flushes no stream, hence
        // the flush of stderr before it.
        _exit(1);
    }
}

void fail_at_exit_when_output_lost(const char* program, std::FILE* stream)
{
    if (checked_program == nullptr)
        std::atexit(check_output_at_exit);
    checked_program = program;
    checked_stream = stream;
}
