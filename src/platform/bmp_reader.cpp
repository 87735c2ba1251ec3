/*
 * Answers each request for a picture with an error line on standard error and an empty optional.
 */
#include "platform/bmp_reader.h"

#include <cstdio>

// Placeholder until the full reader lands.
std::optional<bmp_picture> read_bmp_picture(const char* file_name)
{
    std::fprintf(stderr, "Error: Failed to open DIB file %s.\n", file_name);
    return std::nullopt;
}

// The bytes and their count are ignored; file_name only fills the message.
std::optional<bmp_picture> read_bmp_memory(const uint8_t*, size_t, const char* file_name)
{
    std::fprintf(stderr, "Error: Failed to open DIB file %s.\n", file_name);
    return std::nullopt;
}
