// The memory file: a byte vector with a position.
#include <cstring>
#include <limits>
#include <new>

#include "tarsa/base/mem_file.h"

// Holds a file's bytes in a vector, with one position shared by reading and writing. Open sets the
// mode and moves the position, to the end for writing and to the start for reading. Write grows
// the vector as needed, while Seek and Read stop at its end, so the position stays within the size
// and GetRemain's unsigned subtraction cannot wrap.
CKoMemFile::CKoMemFile(unsigned int capacity)
{
    try {
        m_data.reserve(capacity);
    } catch (std::bad_alloc const&) {
        // The file still works; it grows on the first write.
    }
}

CKoMemFile::CKoMemFile(unsigned char const* data, unsigned int size) : m_nMode(c_nModeRead)
{
    if (data != nullptr && size > 0) {
        try {
            m_data.assign(data, data + size);
        } catch (std::bad_alloc const&) {
            m_bFailed = true;
        }
    }
}

bool CKoMemFile::Open(unsigned int mode)
{
    if (mode != c_nModeRead && mode != c_nModeWrite) {
        return false;
    }
    m_nMode = mode;
    m_nPos = mode == c_nModeWrite ? GetFileSize() : 0;
    m_bFailed = false;
    return true;
}

void CKoMemFile::Clear()
{
    m_data.clear();
    m_nPos = 0;
    m_bFailed = false;
}

bool CKoMemFile::Write(unsigned char const* data, unsigned int size)
{
    if (m_nMode != c_nModeWrite || (data == nullptr && size > 0)) {
        return false;
    }
    if (size > std::numeric_limits<unsigned int>::max() - m_nPos) {
        return false;  // the file's size must stay within 32 bits
    }
    // Writing overwrites before it extends: at position 10 of a 12-byte file, 1 byte gives end 11
    // and keeps the size, while 5 bytes give end 15 and grow it. The resize comes before the copy,
    // so a failed allocation leaves position and contents unchanged.
    const size_t end = size_t{m_nPos} + size;
    try {
        if (end > m_data.size()) {
            m_data.resize(end);
        }
    } catch (std::bad_alloc const&) {
        return false;
    }
    if (size > 0) {
        std::memcpy(m_data.data() + m_nPos, data, size);
    }
    m_nPos += size;
    return true;
}

bool CKoMemFile::Read(unsigned char* data, unsigned int& size)
{
    const unsigned int asked = size;
    // A short read still delivers what is left: asking for 8 with 3 remaining copies 3, sets size
    // to 3 and returns false. The failed flag then stays set until Open or Clear.
    unsigned int count = asked < GetRemain() ? asked : GetRemain();
    if (data == nullptr) {
        count = 0;
    }
    if (count > 0) {
        std::memcpy(data, m_data.data() + m_nPos, count);
    }
    m_nPos += count;
    size = count;
    if (count < asked) {
        m_bFailed = true;
        return false;
    }
    return true;
}

void CKoMemFile::Seek(unsigned int position) { m_nPos = position < GetFileSize() ? position : GetFileSize(); }

unsigned char* CKoMemFile::GetBuffer(unsigned int offset)
{
    if (offset < m_data.size()) {
        return m_data.data() + offset;
    }
    return (m_data.empty() && offset == 0) ? m_data.data() : nullptr;
}

unsigned int CKoMemFile::GetFileSize() const { return static_cast<unsigned int>(m_data.size()); }

unsigned int CKoMemFile::GetPos() const { return m_nPos; }

unsigned int CKoMemFile::GetRemain() const { return GetFileSize() - m_nPos; }

bool CKoMemFile::IsFailed() const { return m_bFailed; }
