/*
 * Computes CRC-32C eight bytes per step from tables built on first use, then finishes the last
 * zero to seven bytes one at a time.
 */
#include "record/crc32c.h"

#include <array>

namespace {

// Eight tables (slicing by eight): the writer checksums every byte it
// records, so a table per byte would cost more than the compression.
struct SKoCrcTables {
    std::array<std::array<uint32_t, 256>, 8> t;
    SKoCrcTables()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1u) != 0 ? (c >> 1) ^ 0x82F63B78u : c >> 1;
            }
            t[0][i] = c;
        }
        for (uint32_t i = 0; i < 256; ++i) {
            for (size_t s = 1; s < 8; ++s) {
                // t[s][i] is the effect of byte i with s zero bytes after it. It reads arbitrary
                // t[0] entries, so that table must be complete first.
                t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFFu];
            }
        }
    }
};

SKoCrcTables const& Tables()
{
    static const SKoCrcTables tables;
    return tables;
}

}  // namespace

uint32_t KoCrc32c(uint32_t crc, void const* data, size_t length)
{
    auto const& t = Tables().t;
    unsigned char const* p = static_cast<unsigned char const*>(data);
    // Undoes the final inversion of the previous call, so a CRC can be continued; crc 0 gives the
    // all-ones start.
    uint32_t c = ~crc;
    while (length >= 8) {
        // Assembled byte by byte, so data needs no alignment and the host's byte order does not
        // matter.
        const uint32_t lo = c ^ (static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                 (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
        c = t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^ t[4][lo >> 24] ^ t[3][p[4]] ^
            t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        length -= 8;
    }
    while (length-- > 0) {
        c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFFu];
    }
    return ~c;
}
