// Little-endian reads from unaligned device payload bytes.
#pragma once

#include <cstdint>
#include <cstring>

namespace objects3d {

inline uint32_t ReadLeUInt32(void const* at)
{
    unsigned char const* b = static_cast<unsigned char const*>(at);
    // Each byte is widened before its shift: left as a promoted int, a b[3] of 0x80 or more would
    // shift into the sign bit.
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
}

inline int32_t ReadLeInt32(void const* at)
{
    return static_cast<int32_t>(ReadLeUInt32(at));
}

inline double ReadLeDouble(void const* at)
{
    unsigned char const* b = static_cast<unsigned char const*>(at);
    uint64_t bits = 0;
    // Runs from the last byte down, so b[7] ends in the top eight bits and b[0] in the lowest.
    for (int i = 7; i >= 0; --i) {
        bits = (bits << 8) | b[i];
    }
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline float ReadLeFloat(void const* at)
{
    uint32_t bits = ReadLeUInt32(at);
    float value;
    // Copies the bit pattern, where a cast would convert the number: 0x3F800000 becomes 1.0f, not
    // 1065353216.0f.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace objects3d
