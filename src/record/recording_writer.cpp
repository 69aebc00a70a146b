/*
 * Writes a recording as a preamble followed by checksummed records: the head, the chunks, the
 * index and the closing record. AddFrame packs frame headers and bytes into m_Pending; FlushChunk
 * puts a summary before them, compresses where it pays and notes the record's offset in m_Index,
 * which Close writes out. All bytes pass through _WriteBytes, which keeps m_nOffset at the file
 * position and holds on to a failure, so that nothing is appended after it. Open comes first and
 * resets the state of an earlier recording.
 */
#include "record/recording_writer.h"

#include <cstring>
#include <ctime>

#include <zstd.h>

#include "record/crc32c.h"
#include "tarsa/base/log.h"
#include "tarsa/status.h"

namespace {

int64_t ClockNs(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

void CKoRecordingWriter::SKoCCtxFree::operator()(ZSTD_CCtx_s* c) const
{
    ZSTD_freeCCtx(c);
}

CKoRecordingWriter::CKoRecordingWriter() = default;

CKoRecordingWriter::~CKoRecordingWriter()
{
    if (m_pFile) {
        Close(0);
    }
}

int CKoRecordingWriter::_WriteBytes(void const* data, size_t length)
{
    if (m_nError != 0) {
        return m_nError;
    }
    // An index without entries arrives here with length 0 and possibly a null pointer, which must
    // not reach fwrite.
    if (length > 0 && std::fwrite(data, 1, length, m_pFile.get()) != length) {
        m_nError = c_nKoRecordingIoError;
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Recording: write failed at offset %llu",
                             static_cast<unsigned long long>(m_nOffset));
        return m_nError;
    }
    m_nOffset += length;
    m_Stats.nFileBytes = m_nOffset;
    return 0;
}

int CKoRecordingWriter::_WriteRecord(uint32_t tag, uint32_t flags, uint8_t const* body, uint32_t stored, uint32_t raw)
{
    SKoRecordingRecordHeader h{tag, flags, stored, raw, KoCrc32c(0, body, stored), 0};
    // Computed last, over every field before it, so the header checksum also covers the body
    // checksum.
    h.nHeaderCrc = KoCrc32c(0, &h, offsetof(SKoRecordingRecordHeader, nHeaderCrc));
    const int r = _WriteBytes(&h, sizeof(h));
    return r != 0 ? r : _WriteBytes(body, stored);
}

int CKoRecordingWriter::Open(char const* path, SKoRecordingHeadInfo const& head, SKoOptions const& options)
{
    // Close still needs the old m_Index, m_Pending and m_nOffset, so it has to run before they are
    // reset.
    if (m_pFile) {
        Close(0);
    }
    m_Options = options;
    m_Stats = SKoStats();
    m_nOffset = 0;
    m_nError = 0;
    m_Pending.clear();
    m_nPendingFrames = 0;
    m_Index.clear();
    if (path == nullptr) {
        return c_nKoRecordingIoError;
    }
    m_pFile.reset(std::fopen(path, "wb"));
    if (!m_pFile) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Recording: cannot create %s", path);
        return c_nKoRecordingIoError;
    }
    // The context is kept for later recordings. Without one the recording still works: FlushChunk
    // then stores its chunks uncompressed.
    if (m_Options.bCompress && !m_pZstd) {
        m_pZstd.reset(ZSTD_createCCtx());
        if (m_pZstd) {
            ZSTD_CCtx_setParameter(m_pZstd.get(), ZSTD_c_compressionLevel, m_Options.nLevel);
            ZSTD_CCtx_setParameter(m_pZstd.get(), ZSTD_c_contentSizeFlag, 1);
        }
    }
    SKoRecordingPreamble pre{};
    std::memcpy(pre.szMagic, c_szKoRecordingMagic, sizeof(pre.szMagic));
    pre.nFormatMajor = c_nKoRecordingFormatMajor;
    pre.nFormatMinor = c_nKoRecordingFormatMinor;
    pre.nPreambleSize = sizeof(pre);
    std::vector<uint8_t> body = KoEncodeRecordingHead(head);
    int r = _WriteBytes(&pre, sizeof(pre));
    if (r == 0) {
        r = _WriteRecord(c_nKoRecordTagHead, 0, body.data(), static_cast<uint32_t>(body.size()),
                         static_cast<uint32_t>(body.size()));
    }
    // Flushed so that a writer killed before its first chunk still leaves a whole head in the
    // file.
    if (r == 0 && std::fflush(m_pFile.get()) != 0) {
        r = c_nKoRecordingIoError;
    }
    if (r != 0) {
        m_pFile.reset();
    }
    return r;
}

int CKoRecordingWriter::AddFrame(int64_t monoNs, int64_t wallNs, uint8_t const* frame, uint32_t length)
{
    if (!m_pFile) {
        return c_nKoRecordingNotOpen;
    }
    if (m_nError != 0) {
        return m_nError;
    }
    if (frame == nullptr && length > 0) {
        return c_nKoRecordingIoError;
    }
    // A chunk's lengths are 32-bit: a frame that would overflow the chunk
    // starts a new one.
    const uint64_t need = sizeof(SKoRecordingChunkSummary) + m_Pending.size() + sizeof(SKoRecordingFrameHeader) + length;
    // With the default of 1048576 bytes, 1000000 pending and a frame of 100000 flush first. A
    // frame larger than the chunk size is still accepted: it goes in alone, and the check after
    // appending closes its chunk at once.
    if (m_nPendingFrames > 0 && (need > m_Options.nChunkBytes || need > 0xFFFF0000u)) {
        const int r = FlushChunk();
        if (r != 0) {
            return r;
        }
    }
    if (m_nPendingFrames == 0) {
        m_nPendingFirstMono = monoNs;
    }
    SKoRecordingFrameHeader fh{monoNs, wallNs, length, 0};
    const size_t at = m_Pending.size();
    // resize may move the buffer, so the addresses are taken from data() afterwards. memcpy is
    // used because frame lengths vary and a header can land on any alignment.
    m_Pending.resize(at + sizeof(fh) + length);
    std::memcpy(m_Pending.data() + at, &fh, sizeof(fh));
    if (length > 0) {
        std::memcpy(m_Pending.data() + at + sizeof(fh), frame, length);
    }
    ++m_nPendingFrames;
    m_nPendingLastMono = monoNs;
    // No timer runs here; the span is tested when a frame arrives. With the default 250 ms, frames
    // at 0, 100 and 260 ms form one chunk that the third closes, while a lone frame waits for the
    // next one, FlushChunk or Close.
    if (m_Pending.size() >= m_Options.nChunkBytes || monoNs - m_nPendingFirstMono >= m_Options.nChunkSpanNs) {
        return FlushChunk();
    }
    return 0;
}

int CKoRecordingWriter::FlushChunk()
{
    if (!m_pFile) {
        return c_nKoRecordingNotOpen;
    }
    if (m_nPendingFrames == 0) {
        return m_nError;
    }
    // nFrames counts the frames already written, so it is also the number of this chunk's first
    // frame: after 120 written frames the chunk starts at 120.
    SKoRecordingChunkSummary summary{m_Stats.nFrames, m_nPendingFrames, 0, m_nPendingFirstMono, m_nPendingLastMono};
    uint8_t const* area = m_Pending.data();
    size_t areaLength = m_Pending.size();
    uint32_t flags = 0;
    if (m_Options.bCompress && m_pZstd) {
        // The summary stays uncompressed in front, so the output goes right behind the room left
        // for it. ZSTD_compressBound is the worst case for the input size.
        m_Compressed.resize(sizeof(summary) + ZSTD_compressBound(m_Pending.size()));
        const size_t n = ZSTD_compress2(m_pZstd.get(), m_Compressed.data() + sizeof(summary),
                                        m_Compressed.size() - sizeof(summary), m_Pending.data(), m_Pending.size());
        // Kept only where it pays: at least one sixteenth smaller.
        if (!ZSTD_isError(n) && n < m_Pending.size() - m_Pending.size() / 16) {
            // A frame area of 1600 bytes gets here only when it shrinks below 1500 (1600 - 100).
            flags = c_nKoRecordFlagZstd;
            std::memcpy(m_Compressed.data(), &summary, sizeof(summary));
            m_Compressed.resize(sizeof(summary) + n);
        }
    }
    uint8_t const* body;
    size_t bodyLength;
    if (flags != 0) {
        body = m_Compressed.data();
        bodyLength = m_Compressed.size();
        ++m_Stats.nCompressedChunks;
    } else {
        m_Compressed.resize(sizeof(summary) + areaLength);
        std::memcpy(m_Compressed.data(), &summary, sizeof(summary));
        std::memcpy(m_Compressed.data() + sizeof(summary), area, areaLength);
        body = m_Compressed.data();
        bodyLength = m_Compressed.size();
    }
    // Built before the write, because _WriteRecord moves m_nOffset and the index must point at the
    // record's header.
    SKoRecordingIndexEntry entry{m_nOffset, summary.nFirstFrame, summary.nFrameCount, 0, summary.nFirstMonoNs,
                                 summary.nLastMonoNs};
    int r = _WriteRecord(c_nKoRecordTagChunk, flags, body, static_cast<uint32_t>(bodyLength),
                         static_cast<uint32_t>(sizeof(summary) + areaLength));
    if (r == 0 && std::fflush(m_pFile.get()) != 0) {
        // _WriteBytes did not see this failure, so it is put into m_nError here to stop later
        // writes too.
        m_nError = r = c_nKoRecordingIoError;
    }
    if (r != 0) {
        return r;
    }
    // Index and frame counts move only once the chunk is written and flushed, so the index lists
    // no failed chunk.
    m_Index.push_back(entry);
    m_Stats.nFrames += m_nPendingFrames;
    ++m_Stats.nChunks;
    m_Stats.nRawBytes += areaLength;
    m_Stats.nStoredBytes += bodyLength - sizeof(summary);
    m_Pending.clear();
    m_nPendingFrames = 0;
    return 0;
}

int CKoRecordingWriter::Close(uint64_t droppedFrames)
{
    // Read before the other Close flushes the chunk: waiting frames give their last receive time
    // as the end, otherwise the current clock does.
    const int64_t mono = m_nPendingFrames > 0 ? m_nPendingLastMono : ClockNs(CLOCK_MONOTONIC);
    return Close(droppedFrames, ClockNs(CLOCK_REALTIME), mono);
}

int CKoRecordingWriter::Close(uint64_t droppedFrames, int64_t endWallNs, int64_t endMonoNs)
{
    if (!m_pFile) {
        return c_nKoRecordingNotOpen;
    }
    int r = FlushChunk();
    // Taken after FlushChunk, which may add a chunk: the closing record must hold the offset of
    // the index itself.
    const uint64_t indexOffset = m_nOffset;
    if (r == 0) {
        const uint32_t length = static_cast<uint32_t>(m_Index.size() * sizeof(SKoRecordingIndexEntry));
        r = _WriteRecord(c_nKoRecordTagIndex, 0, reinterpret_cast<uint8_t const*>(m_Index.data()), length, length);
    }
    if (r == 0) {
        SKoRecordingClose close{m_Stats.nFrames, droppedFrames, indexOffset, endWallNs, endMonoNs};
        r = _WriteRecord(c_nKoRecordTagClose, 0, reinterpret_cast<uint8_t const*>(&close), sizeof(close),
                         sizeof(close));
    }
    // release() keeps the deleter from closing the file a second time. fclose writes out what is
    // still buffered, so its failure counts as a failed write.
    if (std::fclose(m_pFile.release()) != 0 && r == 0) {
        r = c_nKoRecordingIoError;
    }
    return r;
}
