// Little-endian builder of hand-written device payloads for the decoder tests
// (the device's byte order, whatever the host's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tarsa_test {

class Bytes {
public:
    Bytes& u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) {
            m_data.push_back(static_cast<unsigned char>(v >> (8 * i)));
        }
        return *this;
    }
    Bytes& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    Bytes& f32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    Bytes& f64(double v)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        u32(static_cast<uint32_t>(bits));
        return u32(static_cast<uint32_t>(bits >> 32));
    }
    Bytes& zeros(size_t n)
    {
        m_data.insert(m_data.end(), n, 0);
        return *this;
    }
    Bytes& bytes(std::vector<unsigned char> const& b)
    {
        m_data.insert(m_data.end(), b.begin(), b.end());
        return *this;
    }
    Bytes& bytes(std::vector<char> const& b)
    {
        m_data.insert(m_data.end(), b.begin(), b.end());
        return *this;
    }
    // count bytes of a recognisable pattern starting at seed.
    Bytes& pattern(size_t count, unsigned char seed)
    {
        for (size_t i = 0; i < count; ++i) {
            m_data.push_back(static_cast<unsigned char>(seed + i));
        }
        return *this;
    }
    // One 32-byte laser point record: number, carried word, x, y, z.
    Bytes& point(uint32_t number, uint32_t carried, double x, double y, double z)
    {
        return u32(number).u32(carried).f64(x).f64(y).f64(z);
    }
    // Overwrite values at a byte offset of the data built so far.
    Bytes& putU32(size_t offset, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) {
            m_data.at(offset + i) = static_cast<unsigned char>(v >> (8 * i));
        }
        return *this;
    }
    Bytes& putI32(size_t offset, int32_t v) { return putU32(offset, static_cast<uint32_t>(v)); }
    Bytes& putF64(size_t offset, double v)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        for (int i = 0; i < 8; ++i) {
            m_data.at(offset + i) = static_cast<unsigned char>(bits >> (8 * i));
        }
        return *this;
    }
    std::vector<unsigned char>& data() { return m_data; }
    std::vector<unsigned char> const& data() const { return m_data; }
    unsigned char* ptr() { return m_data.data(); }
    unsigned int size() const { return static_cast<unsigned int>(m_data.size()); }
    // A copy as chars (for the decoders that take char data), on the heap at
    // exactly the written size so that the sanitizers see any read past its
    // end.
    std::vector<char> chars() const { return std::vector<char>(m_data.begin(), m_data.end()); }

private:
    std::vector<unsigned char> m_data;
};

}  // namespace tarsa_test
