// Little-endian words of device payloads, independent of the host's order:
// the reads are foundation's (a bounded cursor and its loads), the write is
// the device's own.
#pragma once

#include <cstdint>

#include "foundation/le_read.h"

inline void KoWriteU32LE(void* p, uint32_t value)
{
    unsigned char* b = static_cast<unsigned char*>(p);
    b[0] = static_cast<unsigned char>(value);
    b[1] = static_cast<unsigned char>(value >> 8);
    b[2] = static_cast<unsigned char>(value >> 16);
    b[3] = static_cast<unsigned char>(value >> 24);
}
