/// @file
/// A growable byte file, used to build and read binary payloads.
///
/// Opened for writing (mode 5) it appends at its position and grows as needed;
/// opened for reading (mode 2) over given bytes it never reads past them:
/// a read that finds fewer bytes than asked reports the short count and marks
/// the file as failed, which decoders check once at the end.
#pragma once

#include <cstring>
#include <vector>

#include "tarsa/export.h"

/// A growable byte buffer read and written like a file (a position, a size).
/// Not locked: one thread uses it at a time.
class TARSA_BASE_API CKoMemFile {
public:
    enum : unsigned int {
        c_nModeRead = 2,
        c_nModeWrite = 5,
    };

    /// An empty file with the given capacity reserved.
    explicit CKoMemFile(unsigned int capacity = 1024);
    /// A file over a copy of the given bytes, opened for reading at 0.
    CKoMemFile(unsigned char const* data, unsigned int size);

    /// Opens in mode 5 (write: position at the end) or 2 (read: position at 0);
    /// clears the failed mark. False for another mode.
    bool Open(unsigned int mode);
    /// Empties the file (size and position 0) and clears the failed mark.
    void Clear();
    /// Writes at the position (over what is there, then growing the file);
    /// false when not opened for writing or the size would pass 4 GiB.
    bool Write(unsigned char const* data, unsigned int size);
    /// Reads up to size bytes; size becomes the count read. False (and the
    /// failed mark) when fewer than asked were available.
    bool Read(unsigned char* data, unsigned int& size);
    /// Moves the position (clamped to the size).
    void Seek(unsigned int position);
    /// Address of the byte at offset (null past the end of a non-empty file).
    unsigned char* GetBuffer(unsigned int offset);
    /// The number of bytes in the file.
    unsigned int GetFileSize() const;
    /// The position of the next read or write.
    unsigned int GetPos() const;
    /// Bytes from the position to the end.
    unsigned int GetRemain() const;
    /// Whether a read came up short since the last Open or Clear.
    bool IsFailed() const;

    /// Appends the value's bytes.
    template <typename T>
    CKoMemFile& operator<<(T const& value)
    {
        Write(reinterpret_cast<unsigned char const*>(&value), sizeof(T));
        return *this;
    }

    /// Reads sizeof(T) bytes into the value; on a short read the value is
    /// left unchanged and the file is marked failed.
    template <typename T>
    CKoMemFile& operator>>(T& value)
    {
        unsigned char bytes[sizeof(T)];
        unsigned int size = sizeof(T);
        if (Read(bytes, size)) {
            std::memcpy(&value, bytes, sizeof(T));
        }
        return *this;
    }

private:
    std::vector<unsigned char> m_data;
    unsigned int m_nPos = 0;
    unsigned int m_nMode = c_nModeWrite;
    bool m_bFailed = false;
};
