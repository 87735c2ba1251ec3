// Feeds arbitrary bytes to the BMP reader's memory entry. Any read outside the
// input, any overflow in its size arithmetic, or a picture whose pixel count
// disagrees with its size is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/files/bmp_reader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The reader names each fault on stderr; thousands a second would drown the log.
    // Only the program's stderr stream moves: libFuzzer keeps the stream it took at
    // start-up and the sanitizers write to descriptor 2 directly.
    if (std::getenv("FUZZ_SHOW_MESSAGES") == nullptr) {
        FILE* null_stream = std::fopen("/dev/null", "w");
        if (null_stream != nullptr)
            stderr = null_stream;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::optional<bmp_picture> picture = read_bmp_memory(data, size, "fuzz.bmp");
    if (!picture)
        return 0;
    if (picture->width <= 0 || picture->height <= 0)
        std::abort();
    if (picture->pixels.size() != size_t(picture->width) * size_t(picture->height) * 3)
        std::abort();
    // Touch every pixel so an uninitialised or short buffer shows.
    unsigned sum = 0;
    for (uint8_t byte : picture->pixels)
        sum += byte;
    static volatile unsigned sink;
    sink = sum;
    (void)sink;
    return 0;
}
