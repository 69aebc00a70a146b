// A plain frame cutter to check the library's against: the whole stream in
// one buffer, a linear search for each head marker, no state between reads.
// A frame begins at the first full head marker at or after the end of the
// previous frame; its total (from the length field) lies between the header
// and tail lengths together and the bound, and its last bytes are the tail
// marker. A header that fails either check is false: the search goes on from
// its second byte. A frame cut off by the end of the bytes is not delivered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tarsa/net/tcp_client.h"

struct SReferenceCut {
    std::vector<std::vector<uint8_t>> frames;
};

inline SReferenceCut ReferenceCut(uint8_t const* data, size_t size, SKoProtocolInfo const& info,
                                  uint64_t bound = c_nKoTCPMaxFrameLength)
{
    SReferenceCut cut;
    const size_t lengthEnd = static_cast<size_t>(info.nLengthOffset) + info.nLengthSize;
    const size_t header = lengthEnd > info.nHeadLength ? lengthEnd : info.nHeadLength;
    size_t position = 0;
    for (;;) {
        size_t start = position;
        while (start + info.nHeadLength <= size && std::memcmp(data + start, info.szHead, info.nHeadLength) != 0) {
            ++start;
        }
        if (start + header > size) {
            return cut;
        }
        uint64_t value = 0;
        for (uint32_t i = 0; i < info.nLengthSize; ++i) {
            const uint8_t byte = data[start + info.nLengthOffset + i];
            value = info.bNetworkOrder != 0 ? (value << 8) | byte : value | (static_cast<uint64_t>(byte) << (8 * i));
        }
        const uint64_t total = info.bWholeLength != 0 ? value : value + info.nTailLength + header;
        if (total < header + info.nTailLength || total > bound) {
            position = start + 1;
            continue;
        }
        if (start + total > size) {
            return cut;
        }
        if (info.nTailLength > 0 &&
            std::memcmp(data + start + total - info.nTailLength, info.szTail, info.nTailLength) != 0) {
            position = start + 1;
            continue;
        }
        cut.frames.emplace_back(data + start, data + start + total);
        position = start + static_cast<size_t>(total);
    }
}

// The framings the fuzz targets try, chosen by one byte of the input.
inline SKoProtocolInfo FuzzFraming(uint8_t choice)
{
    SKoProtocolInfo info;
    std::memset(&info, 0, sizeof(info));
    std::memcpy(info.szHead, "cmds", 4);
    std::memcpy(info.szTail, "cmde", 4);
    info.nHeadLength = 4;
    info.nTailLength = 4;
    info.nLengthOffset = 16;
    info.nLengthSize = 4;
    switch (choice % 4) {
    case 1:  // the whole frame counted, big-endian
        info.bWholeLength = 1;
        info.bNetworkOrder = 1;
        break;
    case 2:  // a 2-byte length right after a 2-byte marker
        info.nHeadLength = 2;
        info.nLengthOffset = 2;
        info.nLengthSize = 2;
        break;
    case 3:  // a marker longer than the length field's end
        std::memcpy(info.szHead, "cmdsXYZ", 7);
        info.nHeadLength = 7;
        info.nLengthOffset = 4;
        info.nLengthSize = 2;
        break;
    default:  // the command frame
        break;
    }
    return info;
}

// The frame bounds the fuzz targets try, chosen by one byte of the input: the
// largest, and one small enough for inputs to cross.
inline uint32_t FuzzFrameBound(uint8_t choice) { return (choice & 0x80) != 0 ? 64u : c_nKoTCPMaxFrameLength; }
