// Little-endian reads of device, network and file bytes (the device's byte
// order, whatever the host's), bounded by the bytes actually there.
//
// CKoLeCursor is the reader every decoder uses: a read position over the
// bytes received, whose every read first checks that enough bytes remain and
// fails, reading nothing, when they do not. The plain loads below it are
// what the cursor reads with; a decoder calls them itself only on bytes a
// cursor (or an equivalent length check next to the call) has already
// bounded, such as the records of an array after Holds(count, size).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline uint16_t KoReadLE16(void const* at)
{
    unsigned char const* p = static_cast<unsigned char const*>(at);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t KoReadLE32(void const* at)
{
    unsigned char const* p = static_cast<unsigned char const*>(at);
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline int32_t KoReadLEInt32(void const* at)
{
    return static_cast<int32_t>(KoReadLE32(at));
}

inline float KoReadLEFloat(void const* at)
{
    const uint32_t bits = KoReadLE32(at);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

inline double KoReadLEDouble(void const* at)
{
    unsigned char const* p = static_cast<unsigned char const*>(at);
    const uint64_t bits = static_cast<uint64_t>(KoReadLE32(p)) | (static_cast<uint64_t>(KoReadLE32(p + 4)) << 32);
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// A bounded read position in received bytes. Reads move the position;
// the At reads look at an offset from the position without moving it.
class CKoLeCursor {
public:
    CKoLeCursor(void const* data, size_t length)
        : m_pData(static_cast<unsigned char const*>(data)), m_nLeft(data == nullptr ? 0 : length), m_nLength(m_nLeft)
    {
    }

    size_t Left() const { return m_nLeft; }
    unsigned char const* Position() const { return m_pData; }
    // Bytes read or skipped since the start: where the position lies in the
    // caller's own (possibly writable) pointer to the bytes.
    size_t Offset() const { return m_nLength - m_nLeft; }

    // Whether count records of size bytes remain (computed without overflow).
    bool Holds(uint64_t count, uint64_t size) const { return size == 0 || count <= m_nLeft / size; }

    // Takes count records of size bytes: records points at the first, and
    // the position moves past the last. False, moving nothing and leaving
    // records alone, when fewer remain. The records are then read with the
    // plain loads at their fields' offsets.
    bool TakeRecords(uint64_t count, uint64_t size, unsigned char const*& records)
    {
        if (!Holds(count, size)) {
            return false;
        }
        records = m_pData;
        return Skip(static_cast<size_t>(count * size));
    }

    bool Skip(size_t bytes)
    {
        if (bytes > m_nLeft) {
            return false;
        }
        m_pData += bytes;
        m_nLeft -= bytes;
        return true;
    }

    bool ReadU16(uint16_t& value) { return Take(value, KoReadLE16); }
    bool ReadU32(uint32_t& value) { return Take(value, KoReadLE32); }
    bool ReadI32(int32_t& value) { return Take(value, KoReadLEInt32); }
    bool ReadFloat(float& value) { return Take(value, KoReadLEFloat); }
    bool ReadDouble(double& value) { return Take(value, KoReadLEDouble); }

    bool U32At(size_t offset, uint32_t& value) const { return Look(offset, value, KoReadLE32); }
    bool I32At(size_t offset, int32_t& value) const { return Look(offset, value, KoReadLEInt32); }
    bool DoubleAt(size_t offset, double& value) const { return Look(offset, value, KoReadLEDouble); }

private:
    template <typename T>
    bool Look(size_t offset, T& value, T (*load)(void const*)) const
    {
        if (offset > m_nLeft || m_nLeft - offset < sizeof(T)) {
            return false;
        }
        value = load(m_pData + offset);
        return true;
    }

    template <typename T>
    bool Take(T& value, T (*load)(void const*))
    {
        return Look(0, value, load) && Skip(sizeof(T));
    }

    unsigned char const* m_pData;
    size_t m_nLeft;
    size_t m_nLength;
};
