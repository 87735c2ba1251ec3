// Regular files opened and read without waiting: a FIFO would wait for a
// writer when opened, a device or a pipe for its end when read.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <vector>

// Opens `name` for reading when it is a regular file.
//   requires: status != nullptr
//   ensures:  returns a descriptor (close it with close()) and fills *status;
//             returns -1, opening nothing, when name is null, cannot be opened,
//             or is no regular file (a folder, a FIFO, a device). The opening
//             itself never waits.
int open_regular_file(const char* name, struct stat* status);

// Reads up to `wanted` more bytes from fd onto the end of *bytes.
//   requires: bytes != nullptr
//   ensures:  stops early at the file's end; returns false on a read error,
//             keeping what was read before it. May throw std::bad_alloc.
bool read_more_bytes(int fd, uint64_t wanted, std::vector<uint8_t>* bytes);
