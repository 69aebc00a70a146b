// Image fixtures written by hand, independent of the library's encoders and
// of libpng/libjpeg: PNG files with stored (uncompressed) deflate blocks, and
// baseline JPEG files whose 8x8 blocks carry only a DC value. And a buffer
// that ends at a guard page, so that any read past the data faults.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fixtures {

using Bytes = std::vector<unsigned char>;

// Bitwise CRC-32 in reflected form. Because the value is inverted on entry and on return, a
// previous result can be passed as crc to continue over more data, and empty data returns crc
// unchanged.
inline uint32_t Crc32(unsigned char const* data, size_t size, uint32_t crc = 0)
{
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            // The mask is all ones when the lowest bit is set and zero otherwise, so the
            // polynomial is applied only for a set bit.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

inline void PutBig32(Bytes& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<unsigned char>(value >> shift));
    }
}

// The length field counts the body alone, while the CRC covers type and body, hence the joined
// copy. type must have at least four characters.
inline void PngChunk(Bytes& out, char const* type, Bytes const& body)
{
    PutBig32(out, static_cast<uint32_t>(body.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    PutBig32(out, Crc32(typed.data(), typed.size()));
}

// zlib stream of stored blocks holding raw.
inline Bytes StoredZlib(Bytes const& raw)
{
    // Read as a big-endian number, the two header bytes must be a multiple of 31: 0x7801 is 30721
    // = 31 * 991.
    Bytes out = {0x78, 0x01};
    size_t at = 0;
    // The body runs at least once, so empty input still gets its one final block of length 0.
    do {
        // A stored block has a 16-bit length. For 70000 bytes this gives a block of 65535 with
        // flag 0 and a last one of 4465 with flag 1.
        const size_t length = std::min<size_t>(raw.size() - at, 65535);
        out.push_back(at + length == raw.size() ? 1 : 0);
        out.push_back(static_cast<unsigned char>(length));
        out.push_back(static_cast<unsigned char>(length >> 8));
        // The length is followed by its complement, both low byte first, unlike the checksum at
        // the end.
        out.push_back(static_cast<unsigned char>(~length));
        out.push_back(static_cast<unsigned char>(~length >> 8));
        out.insert(out.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + length));
        at += length;
    } while (at < raw.size());
    // Adler-32: a is 1 plus the sum of the bytes, b the sum of all values of a. The single byte 1
    // gives a = 2 and b = 2, stored as 00 02 00 02.
    uint32_t a = 1, b = 0;
    for (unsigned char byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBig32(out, (b << 16) | a);
    return out;
}

// A PNG of the given rows (each without its filter byte, filter 0 is added).
inline Bytes MakePng(uint32_t width, uint32_t height, int bitDepth, int colourType, std::vector<Bytes> const& rows,
                     Bytes const& palette = {}, Bytes const& transparency = {})
{
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes header;
    PutBig32(header, width);
    PutBig32(header, height);
    header.push_back(static_cast<unsigned char>(bitDepth));
    header.push_back(static_cast<unsigned char>(colourType));
    // Compression, filter and interlace method, all 0.
    header.insert(header.end(), {0, 0, 0});
    PngChunk(out, "IHDR", header);
    // PNG wants PLTE before tRNS and both before IDAT. An empty argument leaves its chunk out.
    if (!palette.empty()) {
        PngChunk(out, "PLTE", palette);
    }
    if (!transparency.empty()) {
        PngChunk(out, "tRNS", transparency);
    }
    Bytes raw;
    // Rows must already be packed for the bit depth and colour type, and their number must match
    // height; nothing here compares them.
    for (Bytes const& row : rows) {
        raw.push_back(0);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    PngChunk(out, "IDAT", StoredZlib(raw));
    PngChunk(out, "IEND", {});
    return out;
}

// Writes Huffman codes and values MSB first, stuffing a zero after 0xFF.
class BitWriter {
public:
    // Writes the low count bits and ignores higher ones. A count of 0 writes nothing.
    void Put(uint32_t bits, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            m_byte = static_cast<unsigned char>((m_byte << 1) | ((bits >> i) & 1u));
            if (++m_count == 8) {
                Flush();
            }
        }
    }
    Bytes Finish()
    {
        // Flush resets the count, which ends the loop. Output that already ends on a whole byte
        // gets no padding.
        while (m_count != 0) {
            Put(1, 1);  // pad with ones
        }
        return m_out;
    }

private:
    void Flush()
    {
        m_out.push_back(m_byte);
        // A bare 0xFF in the entropy data would be read as the start of a marker.
        if (m_byte == 0xFF) {
            m_out.push_back(0x00);
        }
        m_byte = 0;
        m_count = 0;
    }
    Bytes m_out;
    unsigned char m_byte = 0;
    int m_count = 0;
};

// A baseline JPEG (4:4:4, all quantisers 1) of blocksWide x 1 blocks of 8x8
// pixels. levels[component][block] is the level of that flat block (0..255,
// multiples of 1/8 are exact). One DC table codes categories 0..11 with
// 4-bit codes; one AC table codes only end-of-block, as "0".
inline Bytes MakeFlatJpeg(int components, int blocksWide, std::vector<std::vector<int>> const& levels)
{
    Bytes out = {0xFF, 0xD8};
    auto segment = [&out](unsigned char marker, Bytes const& body) {
        out.push_back(0xFF);
        out.push_back(marker);
        // A segment's length includes its own two bytes but not the marker.
        const size_t length = body.size() + 2;
        out.push_back(static_cast<unsigned char>(length >> 8));
        out.push_back(static_cast<unsigned char>(length));
        out.insert(out.end(), body.begin(), body.end());
    };
    Bytes quant = {0x00};
    quant.insert(quant.end(), 64, 1);
    segment(0xDB, quant);
    const int width = 8 * blocksWide;
    Bytes frame = {8, 0, 8, static_cast<unsigned char>(width >> 8), static_cast<unsigned char>(width),
                   static_cast<unsigned char>(components)};
    for (int c = 0; c < components; ++c) {
        frame.insert(frame.end(), {static_cast<unsigned char>(c + 1), 0x11, 0});
    }
    segment(0xC0, frame);
    // The 16 counts say how many codes each length has, here twelve of 4 bits. Canonical
    // assignment numbers them from 0000 upwards, so the code for a category is the category
    // itself.
    Bytes dc = {0x00, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (unsigned char category = 0; category < 12; ++category) {
        dc.push_back(category);
    }
    segment(0xC4, dc);
    Bytes ac = {0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00};
    segment(0xC4, ac);
    Bytes scan = {static_cast<unsigned char>(components)};
    for (int c = 0; c < components; ++c) {
        scan.insert(scan.end(), {static_cast<unsigned char>(c + 1), 0x00});
    }
    scan.insert(scan.end(), {0, 63, 0});
    segment(0xDA, scan);
    BitWriter bits;
    // DC values are coded as differences from the previous block of the same component, starting
    // from 0.
    std::vector<int> previous(static_cast<size_t>(components), 0);
    for (int block = 0; block < blocksWide; ++block) {
        for (int c = 0; c < components; ++c) {
            // The DC of a flat block is 8 times its level after subtracting 128. Levels 0 to 255
            // give -1024 to 1016, so a difference is at most 2040, which fits in 11 bits.
            const int dcValue = (levels[static_cast<size_t>(c)][static_cast<size_t>(block)] - 128) * 8;
            const int diff = dcValue - previous[static_cast<size_t>(c)];
            previous[static_cast<size_t>(c)] = dcValue;
            int category = 0;
            for (int magnitude = diff < 0 ? -diff : diff; magnitude != 0; magnitude >>= 1) {
                ++category;
            }
            bits.Put(static_cast<uint32_t>(category), 4);
            if (category > 0) {
                // Negative differences are offset so that their top bit is 0. A first block of
                // level 100 has difference -224 and category 8, and is written as -224 + 255 = 31,
                // or 00011111.
                const int value = diff < 0 ? diff + (1 << category) - 1 : diff;
                bits.Put(static_cast<uint32_t>(value), category);
            }
            bits.Put(0, 1);  // end of block
        }
    }
    Bytes entropy = bits.Finish();
    out.insert(out.end(), entropy.begin(), entropy.end());
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// Bytes placed so that the byte after the last is an inaccessible page.
class GuardedBuffer {
public:
    explicit GuardedBuffer(Bytes const& bytes)
    {
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        // Rounds up to whole pages and adds the guard page. With 4096-byte pages, 5000 bytes map 3
        // pages; the data starts at offset 3192 and ends at 8192, where the guard begins. Empty
        // input maps the guard alone.
        m_nMapped = ((bytes.size() + page - 1) / page + 1) * page;
        void* mapped = ::mmap(nullptr, m_nMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // If the mapping fails both pointers stay null and the destructor has nothing to unmap.
        m_pBase = static_cast<unsigned char*>(mapped == MAP_FAILED ? nullptr : mapped);
        if (m_pBase != nullptr) {
            ::mprotect(m_pBase + m_nMapped - page, page, PROT_NONE);
            m_pData = m_pBase + m_nMapped - page - bytes.size();
            if (!bytes.empty()) {
                std::memcpy(m_pData, bytes.data(), bytes.size());
            }
        }
        m_nSize = static_cast<unsigned int>(bytes.size());
    }
    ~GuardedBuffer()
    {
        if (m_pBase != nullptr) {
            ::munmap(m_pBase, m_nMapped);
        }
    }
    // A copy would unmap the same pages a second time.
    GuardedBuffer(GuardedBuffer const&) = delete;
    GuardedBuffer& operator=(GuardedBuffer const&) = delete;

    unsigned char* data() { return m_pData; }
    unsigned int size() const { return m_nSize; }

private:
    unsigned char* m_pBase = nullptr;
    unsigned char* m_pData = nullptr;
    size_t m_nMapped = 0;
    unsigned int m_nSize = 0;
};

}  // namespace fixtures
