/// @file
/// Decoding of count-prefixed record arrays in device payloads.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace KoDataParseUtils {

/// Decodes a signed 32-bit count N followed by N records of T, taken over byte
/// for byte. Returns the bytes consumed (4 + N x sizeof(T)), or -1 when the
/// data is null, shorter than the count word, N is below 1, or the data holds
/// fewer than N records (nothing is read past the length). On -1 the vector
/// is left as it was.
template <typename T>
int ParseVectorData(unsigned char const* data, unsigned int length, std::vector<T>& records)
{
    static_assert(std::is_trivially_copyable<T>::value, "records are copied byte for byte");
    if (data == nullptr || length < sizeof(int32_t)) {
        return -1;
    }
    int32_t count = 0;
    std::memcpy(&count, data, sizeof(count));
    if (count < 1) {
        return -1;
    }
    const uint64_t needed = sizeof(int32_t) + static_cast<uint64_t>(count) * sizeof(T);
    if (needed > length || needed > static_cast<uint64_t>(INT32_MAX)) {
        return -1;
    }
    records.resize(static_cast<size_t>(count));
    std::memcpy(records.data(), data + sizeof(int32_t), static_cast<size_t>(count) * sizeof(T));
    return static_cast<int>(needed);
}

}  // namespace KoDataParseUtils
