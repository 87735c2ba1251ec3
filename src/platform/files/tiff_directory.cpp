/*
 * Locates the directory from the offset at byte 4 and trims its entry count to what fits.
 */
#include "platform/files/tiff_directory.h"

#include "platform/files/byte_order.h"

bool read_first_tiff_directory(const uint8_t* data, size_t size, bool little, tiff_directory* directory)
{
    if (size < 8)
        return false;
    // Held in 64 bits, so adding 2 to the largest offset cannot wrap.
    const uint64_t at = u32_of(data + 4, little);
    if (at + 2 > size)
        return false;
    const uint32_t declared = u16_of(data + at, little);
    // With size 40 and offset 8, 30 bytes hold 2 entries; 3 declared gives count 2, cut short.
    const uint64_t room = (size - at - 2) / 12;
    directory->entries = data + at + 2;
    directory->count = declared < room ? declared : uint32_t(room);
    directory->cut_short = declared > room;
    return true;
}
