/*
 * Reads byte ranges by position from a file or a caller-owned buffer: a read fills the whole range
 * or returns false. A file's size is taken once, at open, and bounds every later read.
 */
#include "record/recording_source.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CKoRecordingFileSource::~CKoRecordingFileSource()
{
    if (m_nFd >= 0) {
        ::close(m_nFd);
    }
}

bool CKoRecordingFileSource::Open(char const* path)
{
    if (m_nFd >= 0) {
        ::close(m_nFd);
        m_nFd = -1;
    }
    if (path == nullptr) {
        return false;
    }
    m_nFd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (m_nFd < 0) {
        return false;
    }
    struct stat st {};
    // Only regular files pass: a pipe or device has no st_size that could bound the reads.
    if (::fstat(m_nFd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(m_nFd);
        m_nFd = -1;
        return false;
    }
    m_nSize = static_cast<uint64_t>(st.st_size);
    return true;
}

bool CKoRecordingFileSource::Read(uint64_t offset, void* dst, size_t length) const
{
    // Tested by subtraction, since offset + length could wrap: with size 100 and offset 90, length
    // 11 fails as 11 > 10.
    if (m_nFd < 0 || offset > m_nSize || length > m_nSize - offset) {
        return false;
    }
    char* out = static_cast<char*>(dst);
    while (length > 0) {
        // pread may return fewer bytes than asked, hence the loop.
        const ssize_t n = ::pread(m_nFd, out, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;  // the file shrank under us, or the read failed
        }
        out += n;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool CKoRecordingMemorySource::Read(uint64_t offset, void* dst, size_t length) const
{
    if (offset > m_nSize || length > m_nSize - offset) {
        return false;
    }
    if (length > 0) {
        std::memcpy(dst, m_pData + offset, length);
    }
    return true;
}
