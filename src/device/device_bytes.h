// Little-endian words of device payloads, independent of the host's order.
#pragma once

#include <cstdint>

inline uint32_t KoReadU32LE(void const* p)
{
    unsigned char const* b = static_cast<unsigned char const*>(p);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
}

inline void KoWriteU32LE(void* p, uint32_t value)
{
    unsigned char* b = static_cast<unsigned char*>(p);
    b[0] = static_cast<unsigned char>(value);
    b[1] = static_cast<unsigned char>(value >> 8);
    b[2] = static_cast<unsigned char>(value >> 16);
    b[3] = static_cast<unsigned char>(value >> 24);
}
