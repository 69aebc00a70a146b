// A file written through one large buffer of our own (the stdio buffer is
// turned off, so every byte is copied once before the write). A sink that is
// not committed removes its file: a failed export leaves nothing half-written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tarsa/io/io_types.h"

namespace tarsa_io {

class FileSink {
public:
    FileSink() = default;
    FileSink(FileSink const&) = delete;
    FileSink& operator=(FileSink const&) = delete;
    ~FileSink();

    // Creates (truncates) the file; KoIoOpenFailed with the reason in error.
    // The buffer is sized for about sizeHint bytes (within 64 KiB and 4 MiB),
    // so that many small files do not each pay for a large buffer.
    int32_t Open(char const* path, SKoIoError* error, uint64_t sizeHint = kBufferSize);

    // Room for at least n more bytes (n at most the buffer size); Commit
    // takes the bytes written there.
    char* Room(size_t n)
    {
        if (m_buffer.size() - m_used < n) {
            _Flush();
        }
        return m_buffer.data() + m_used;
    }
    void Commit(size_t n) { m_used += n; }
    void Write(void const* data, size_t n);
    void Text(std::string const& text) { Write(text.data(), text.size()); }

    // Flushes and closes; on any failure removes the file and fills error.
    int32_t Close(SKoIoError* error);

    static constexpr size_t kBufferSize = size_t(1) << 22;
    static constexpr size_t kSmallestBuffer = size_t(1) << 16;

private:
    void _Flush();

    std::FILE* m_file = nullptr;
    std::string m_path;
    std::vector<char> m_buffer;
    size_t m_used = 0;
    bool m_failed = false;
    int m_errno = 0;
};

// Little-endian stores of 32-bit words into a byte buffer.
inline void PutLe32(char* out, uint32_t v)
{
    out[0] = static_cast<char>(v & 0xFFu);
    out[1] = static_cast<char>((v >> 8) & 0xFFu);
    out[2] = static_cast<char>((v >> 16) & 0xFFu);
    out[3] = static_cast<char>((v >> 24) & 0xFFu);
}

}  // namespace tarsa_io
