// CKoRecordingReader: opens a recording (docs/recording-format.md) and reads
// its chunks.
//
// Open reads the preamble and the head and finds the chunks: from the index
// when the file ends in an intact closing record and index, otherwise by
// walking the record headers from the head on (a file whose writer was
// killed). Walking stops at a record cut by the end of the file, whose bytes
// are reported as cut; a record header that fails its checksum is reported
// as damaged and the walk resumes at the next intact record header. A chunk
// whose body fails its checksum or does not decode is reported when it is
// read, and the caller skips it. Every read is bounded by the file's size.
// Thread-safe: the damage list has its own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "record/recording_head.h"
#include "record/recording_source.h"

struct SKoRecordingDamage {
    uint64_t nOffset = 0;  // file offset of the damaged record (or damaged bytes)
    uint64_t nLength = 0;  // bytes skipped
    std::string Reason;
};

// The frames of one chunk, decoded: each frame is a window onto Data.
struct SKoRecordingChunkFrames {
    struct SKoFrame {
        int64_t nMonoNs = 0;
        int64_t nWallNs = 0;
        uint64_t nNumber = 0;  // frame number in the recording
        size_t nOffset = 0;    // into Data
        uint32_t nLength = 0;
    };
    std::vector<uint8_t> Data;
    std::vector<SKoFrame> Frames;
    uint8_t const* FrameBytes(size_t i) const { return Data.data() + Frames[i].nOffset; }
};

class CKoRecordingReader {
public:
    // Largest chunk the reader decodes; the writer's chunks are far smaller.
    static const uint32_t c_nDefaultMaxChunkBytes = 256u << 20;

    CKoRecordingReader() = default;
    CKoRecordingReader(CKoRecordingReader const&) = delete;
    CKoRecordingReader& operator=(CKoRecordingReader const&) = delete;

    // 0, or c_nKoRecordingIoError / NotARecording / NewerVersion / HeadDamaged.
    int Open(char const* path);
    int Open(std::unique_ptr<IKoRecordingSource> source, uint32_t maxChunkBytes = c_nDefaultMaxChunkBytes);

    SKoRecordingHeadInfo const& Head() const { return m_Head; }
    uint16_t FormatMinor() const { return m_nFormatMinor; }
    // The chunks found, in file order.
    std::vector<SKoRecordingIndexEntry> const& Chunks() const { return m_Chunks; }
    uint64_t FrameCount() const { return m_nFrameCount; }
    // Whether the file ended in an intact closing record (and index).
    bool IsClosed() const { return m_bClosed; }
    bool UsedIndex() const { return m_bUsedIndex; }
    SKoRecordingClose const& CloseRecord() const { return m_Close; }
    // Bytes at the end of the file that belong to no whole record.
    uint64_t CutBytes() const { return m_nCutBytes; }
    std::vector<SKoRecordingDamage> Damage() const;

    // Decodes chunk i (0, c_nKoRecordingChunkDamaged with the damage noted,
    // or c_nKoRecordingIoError).
    int ReadChunk(size_t i, SKoRecordingChunkFrames& out);
    // The chunk holding frame number n, or the chunk holding the first frame
    // received at or after monoNs; Chunks().size() when there is none.
    size_t FindChunkByFrame(uint64_t n) const;
    size_t FindChunkByTime(int64_t monoNs) const;

private:
    bool _ReadHeader(uint64_t offset, SKoRecordingRecordHeader& h) const;
    bool _ReadBody(uint64_t offset, SKoRecordingRecordHeader const& h, std::vector<uint8_t>& body) const;
    bool _TryIndex(uint64_t firstRecord);
    void _Walk(uint64_t firstRecord);
    // The next offset after `from` holding an intact record header, or 0.
    uint64_t _Resync(uint64_t from) const;
    void _NoteDamage(uint64_t offset, uint64_t length, std::string reason);

    std::unique_ptr<IKoRecordingSource> m_pSource;
    uint32_t m_nMaxChunkBytes = c_nDefaultMaxChunkBytes;
    SKoRecordingHeadInfo m_Head;
    uint16_t m_nFormatMinor = 0;
    std::vector<SKoRecordingIndexEntry> m_Chunks;
    uint64_t m_nFrameCount = 0;
    bool m_bClosed = false;
    bool m_bUsedIndex = false;
    SKoRecordingClose m_Close{};
    uint64_t m_nCutBytes = 0;
    mutable std::mutex m_DamageLock;
    std::vector<SKoRecordingDamage> m_Damage;
};
