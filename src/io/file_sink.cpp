/*
 * Collects written bytes in one buffer and passes them to the file in large blocks. A failed write
 * is remembered rather than reported at once, and Close returns it. The file survives only if
 * Close succeeds; otherwise it is removed.
 */
#include "io/file_sink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/io_error.h"

namespace tarsa_io {

FileSink::~FileSink()
{
    // Still open here means Close was never reached, so the file is incomplete.
    if (m_file != nullptr) {
        std::fclose(m_file);
        std::remove(m_path.c_str());
    }
}

int32_t FileSink::Open(char const* path, SKoIoError* error, uint64_t sizeHint)
{
    if (path == nullptr || path[0] == '\0') {
        return Fail(error, KoIoBadArgument, "no file name");
    }
    m_path = path;
    // Sized before the file is created, so a failed allocation leaves no file behind.
    m_buffer.resize(static_cast<size_t>(std::min<uint64_t>(kBufferSize, std::max<uint64_t>(kSmallestBuffer, sizeHint))));
    m_file = std::fopen(path, "wb");
    if (m_file == nullptr) {
        return Fail(error, KoIoOpenFailed, "cannot create %s: %s", path, std::strerror(errno));
    }
    // The sink buffers by itself; stdio would only copy the bytes again.
    std::setvbuf(m_file, nullptr, _IONBF, 0);
    return KoIoOk;
}

void FileSink::_Flush()
{
    if (m_used > 0 && !m_failed && std::fwrite(m_buffer.data(), 1, m_used, m_file) != m_used) {
        m_failed = true;
        m_errno = errno;
    }
    // Reset even after a failure, so that Write finds room again and its loop ends.
    m_used = 0;
}

void FileSink::Write(void const* data, size_t n)
{
    auto const* bytes = static_cast<char const*>(data);
    while (n > 0) {
        if (m_used == m_buffer.size()) {
            _Flush();
        }
        const size_t part = std::min(n, m_buffer.size() - m_used);
        std::memcpy(m_buffer.data() + m_used, bytes, part);
        m_used += part;
        bytes += part;
        n -= part;
    }
}

int32_t FileSink::Close(SKoIoError* error)
{
    _Flush();
    std::FILE* file = m_file;
    // Cleared first so the destructor does not close the file twice.
    m_file = nullptr;
    const bool closed = std::fclose(file) == 0;
    // An earlier write error keeps its own errno, being the first cause.
    if (!closed && !m_failed) {
        m_failed = true;
        m_errno = errno;
    }
    if (m_failed) {
        std::remove(m_path.c_str());
        return Fail(error, KoIoWriteFailed, "cannot write %s: %s", m_path.c_str(), std::strerror(m_errno));
    }
    return Succeed(error);
}

}  // namespace tarsa_io
