/*
 * Opens a file and checks its type on the open descriptor, then reads it in bounded chunks.
 */
#include "platform/files/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

int open_regular_file(const char* name, struct stat* status)
{
    if (name == nullptr)
        return -1;
    // O_NONBLOCK makes opening a FIFO without a writer return at once, so fstat can then turn it
    // down.
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (fstat(fd, status) != 0 || !S_ISREG(status->st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool read_more_bytes(int fd, uint64_t wanted, std::vector<uint8_t>* bytes)
{
    uint8_t chunk[65536];
    while (wanted > 0) {
        // With 70000 wanted, a full first read of 65536 leaves 4464 to ask for.
        const size_t asked = size_t(wanted < sizeof chunk ? wanted : sizeof chunk);
        const ssize_t got = read(fd, chunk, asked);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        bytes->insert(bytes->end(), chunk, chunk + got);
        wanted -= uint64_t(got);
    }
    return true;
}
