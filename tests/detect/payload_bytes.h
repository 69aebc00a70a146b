// Little-endian byte builder for hand-written device payloads in the tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace detect_test {

class Bytes {
public:
    Bytes& i32(int32_t v) { return raw(&v, 4); }
    Bytes& u32(uint32_t v) { return raw(&v, 4); }
    Bytes& f32(float v) { return raw(&v, 4); }
    Bytes& f64(double v) { return raw(&v, 8); }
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
    // Writes a double at a byte offset of the data built so far.
    Bytes& putF64(size_t offset, double v)
    {
        std::memcpy(m_data.data() + offset, &v, 8);
        return *this;
    }
    Bytes& putI32(size_t offset, int32_t v)
    {
        std::memcpy(m_data.data() + offset, &v, 4);
        return *this;
    }
    std::vector<unsigned char>& data() { return m_data; }
    unsigned char* ptr() { return m_data.data(); }
    unsigned int size() const { return static_cast<unsigned int>(m_data.size()); }

private:
    Bytes& raw(void const* p, size_t n)
    {
        auto const* b = static_cast<unsigned char const*>(p);
        m_data.insert(m_data.end(), b, b + n);
        return *this;
    }
    std::vector<unsigned char> m_data;
};

}  // namespace detect_test
