// CKoRecordingWriter: writes one recording file (docs/recording-format.md).
//
// The head is written by Open; frames are gathered into a chunk that is
// written (compressed when that pays) and flushed to the file once it holds
// the chunk size or spans the chunk time, so that a writer killed at any
// moment leaves a file that plays up to its last flushed chunk. Close writes
// the last chunk, the index and the closing record. Not thread-safe: one
// thread writes (the recorder's writer thread).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "record/recording_head.h"

struct ZSTD_CCtx_s;

class CKoRecordingWriter {
public:
    struct SKoOptions {
        bool bCompress = true;        // zstd per chunk, kept only where it saves
        int nLevel = 1;               // zstd level
        uint32_t nChunkBytes = 1u << 20;      // raw frame bytes that close a chunk
        int64_t nChunkSpanNs = 250000000;     // receive-time span that closes a chunk
    };
    struct SKoStats {
        uint64_t nFrames = 0;
        uint64_t nChunks = 0;
        uint64_t nCompressedChunks = 0;
        uint64_t nRawBytes = 0;    // frame areas before compression
        uint64_t nStoredBytes = 0; // frame areas as written
        uint64_t nFileBytes = 0;   // everything written so far
    };

    CKoRecordingWriter();
    ~CKoRecordingWriter();  // closes an open file (no frames dropped)
    CKoRecordingWriter(CKoRecordingWriter const&) = delete;
    CKoRecordingWriter& operator=(CKoRecordingWriter const&) = delete;

    // Creates (or replaces) the file and writes the preamble and the head.
    int Open(char const* path, SKoRecordingHeadInfo const& head, SKoOptions const& options);
    int Open(char const* path, SKoRecordingHeadInfo const& head) { return Open(path, head, SKoOptions()); }
    bool IsOpen() const { return m_pFile != nullptr; }
    // Adds one frame as received, with its receive times.
    int AddFrame(int64_t monoNs, int64_t wallNs, uint8_t const* frame, uint32_t length);
    // Writes the gathered frames as a chunk and flushes the file.
    int FlushChunk();
    // Last chunk, index, closing record; the file is closed whatever happens.
    int Close(uint64_t droppedFrames, int64_t endWallNs, int64_t endMonoNs);
    int Close(uint64_t droppedFrames = 0);

    SKoStats const& Stats() const { return m_Stats; }

private:
    int _WriteRecord(uint32_t tag, uint32_t flags, uint8_t const* body, uint32_t stored, uint32_t raw);
    int _WriteBytes(void const* data, size_t length);

    struct SKoFileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    struct SKoCCtxFree {
        void operator()(ZSTD_CCtx_s* c) const;
    };
    std::unique_ptr<std::FILE, SKoFileCloser> m_pFile;
    std::unique_ptr<ZSTD_CCtx_s, SKoCCtxFree> m_pZstd;
    SKoOptions m_Options;
    SKoStats m_Stats;
    uint64_t m_nOffset = 0;
    int m_nError = 0;  // the first write failure; later calls return it
    // The chunk being gathered: summary fields and the frame area.
    std::vector<uint8_t> m_Pending;
    uint32_t m_nPendingFrames = 0;
    int64_t m_nPendingFirstMono = 0;
    int64_t m_nPendingLastMono = 0;
    std::vector<uint8_t> m_Compressed;
    std::vector<SKoRecordingIndexEntry> m_Index;
};
