// Little-endian reads from unaligned device payload bytes (the device's byte
// order, whatever the host's). Callers bound the reads by the bytes received.
#pragma once

#include <cstdint>
#include <cstring>

inline uint32_t KoReadLE32(void const* at)
{
    unsigned char const* p = static_cast<unsigned char const*>(at);
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline int32_t KoReadLEInt32(void const* at)
{
    return static_cast<int32_t>(KoReadLE32(at));
}

inline float KoReadLEFloat(void const* at)
{
    const uint32_t bits = KoReadLE32(at);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

inline double KoReadLEDouble(void const* at)
{
    unsigned char const* p = static_cast<unsigned char const*>(at);
    const uint64_t bits = static_cast<uint64_t>(KoReadLE32(p)) | (static_cast<uint64_t>(KoReadLE32(p + 4)) << 32);
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}
