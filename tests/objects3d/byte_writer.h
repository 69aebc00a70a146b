// Builds little-endian byte fixtures for the decoder tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

class ByteWriter {
public:
    ByteWriter& U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) {
            m_bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        }
        return *this;
    }
    ByteWriter& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    ByteWriter& F32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return U32(bits);
    }
    ByteWriter& F64(double v)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        for (int i = 0; i < 8; ++i) {
            m_bytes.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
        }
        return *this;
    }
    // count bytes of a recognisable pattern starting at seed.
    ByteWriter& Pattern(size_t count, unsigned char seed)
    {
        for (size_t i = 0; i < count; ++i) {
            m_bytes.push_back(static_cast<char>(static_cast<unsigned char>(seed + i)));
        }
        return *this;
    }
    ByteWriter& Zeros(size_t count)
    {
        m_bytes.insert(m_bytes.end(), count, 0);
        return *this;
    }
    ByteWriter& Bytes(std::vector<char> const& b)
    {
        m_bytes.insert(m_bytes.end(), b.begin(), b.end());
        return *this;
    }
    // Overwrites 4 bytes at offset.
    ByteWriter& PutU32(size_t offset, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) {
            m_bytes.at(offset + i) = static_cast<char>((v >> (8 * i)) & 0xFF);
        }
        return *this;
    }
    size_t Size() const { return m_bytes.size(); }
    int Length() const { return static_cast<int>(m_bytes.size()); }
    // A copy on the heap of exactly the written size, so that the sanitizers
    // see any read past its end.
    std::vector<char> Take() const { return m_bytes; }

private:
    std::vector<char> m_bytes;
};
