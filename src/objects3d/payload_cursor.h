// A bounded read position in a device payload: every read first checks that
// enough bytes remain and fails (reading nothing) when they do not.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/le_read.h"

namespace objects3d {

class PayloadCursor {
public:
    PayloadCursor(unsigned char const* data, size_t length) : m_pData(data), m_nLeft(length) {}

    size_t Left() const { return m_nLeft; }
    unsigned char const* Position() const { return m_pData; }

    // Whether count records of size bytes remain (computed without overflow).
    bool Holds(uint64_t count, uint64_t size) const { return size == 0 || count <= m_nLeft / size; }

    bool Skip(size_t bytes)
    {
        if (bytes > m_nLeft) {
            return false;
        }
        m_pData += bytes;
        m_nLeft -= bytes;
        return true;
    }

    bool ReadU32(uint32_t& value)
    {
        if (m_nLeft < 4) {
            return false;
        }
        value = KoReadLE32(m_pData);
        return Skip(4);
    }

    bool ReadDouble(double& value)
    {
        if (m_nLeft < 8) {
            return false;
        }
        value = KoReadLEDouble(m_pData);
        return Skip(8);
    }

private:
    unsigned char const* m_pData;
    size_t m_nLeft;
};

}  // namespace objects3d
