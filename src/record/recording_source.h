// The bytes a recording reader reads from: a file or a buffer. Every read
// names its range and fails when the range is not all there.
#pragma once

#include <cstddef>
#include <cstdint>

class IKoRecordingSource {
public:
    virtual ~IKoRecordingSource() = default;
    virtual uint64_t Size() const = 0;
    // Copies [offset, offset + length); false (nothing promised about dst)
    // when the range reaches beyond Size() or the read fails.
    virtual bool Read(uint64_t offset, void* dst, size_t length) const = 0;
};

// A file read with pread (the descriptor is closed by the destructor).
class CKoRecordingFileSource : public IKoRecordingSource {
public:
    CKoRecordingFileSource() = default;
    ~CKoRecordingFileSource() override;
    CKoRecordingFileSource(CKoRecordingFileSource const&) = delete;
    CKoRecordingFileSource& operator=(CKoRecordingFileSource const&) = delete;
    bool Open(char const* path);
    uint64_t Size() const override { return m_nSize; }
    bool Read(uint64_t offset, void* dst, size_t length) const override;

private:
    int m_nFd = -1;
    uint64_t m_nSize = 0;
};

// A buffer the caller keeps alive (the fuzz target and tests).
class CKoRecordingMemorySource : public IKoRecordingSource {
public:
    CKoRecordingMemorySource(uint8_t const* data, size_t size) : m_pData(data), m_nSize(size) {}
    uint64_t Size() const override { return m_nSize; }
    bool Read(uint64_t offset, void* dst, size_t length) const override;

private:
    uint8_t const* m_pData;
    size_t m_nSize;
};
