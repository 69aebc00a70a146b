// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78, initial value and
// final xor 0xFFFFFFFF) of the recording format's record headers and bodies.
#pragma once

#include <cstddef>
#include <cstdint>

// Continues a CRC: start with crc 0; KoCrc32c(KoCrc32c(0, a), b) equals the
// CRC of a followed by b.
uint32_t KoCrc32c(uint32_t crc, void const* data, size_t length);
