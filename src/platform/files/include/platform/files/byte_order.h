// Unsigned fields of a file's bytes, in either byte order: little-endian
// (BMP, TIFF "II", RIFF) or big-endian (TIFF "MM").
#pragma once
#include <cstdint>

// The 16-bit field at p.
//   requires: p[0] and p[1] are within the bytes
inline uint32_t u16_of(const uint8_t* p, bool little)
{
    return little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 : uint32_t(p[0]) << 8 | uint32_t(p[1]);
}

// The 32-bit field at p.
//   requires: p[0] to p[3] are within the bytes
inline uint32_t u32_of(const uint8_t* p, bool little)
{
    return little ? u16_of(p, true) | u16_of(p + 2, true) << 16 : u16_of(p, false) << 16 | u16_of(p + 2, false);
}
