// CKoFrameCutter: cuts a received byte stream into whole frames.
//
// It owns no socket and no thread: the TCP client's receive loop asks it
// where the next bytes go (WriteArea), receives into that place and reports
// how many arrived (Commit); fuzzers, benchmarks and tests feed it bytes from
// memory (Feed). The header of a frame (the head marker and the length
// field, SKoProtocolInfo) is collected in a small buffer; once it is whole
// and valid, the cutter draws a block of the frame's exact size from the
// pool, copies the header into it, and the rest of the frame is received
// straight into the block, so the payload is never copied.
//
// Resynchronisation: a header that does not begin with the head marker is
// dropped up to the next place where the marker (or, at the end of the
// collected bytes, the start of it) lies; the stream is searched on from
// there. The skipped bytes are counted.
//
// Length checks: a length field that makes the frame shorter than its header
// or longer than c_nKoTCPMaxFrameLength means the stream cannot be framed any
// further (KoCut_BadLength); the cutter then holds its state until Reset.
//
// One cutter serves one stream on one thread at a time; it is not locked.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/ko_ref.h"
#include "tarsa/base/mem_block.h"
#include "tarsa/net/tcp_client.h"

class CKoFrameCutter {
public:
    enum EKoCutEvent {
        KoCut_NeedMore = 0,  // nothing complete yet: receive more
        KoCut_Frame,         // a whole frame is ready: TakeFrame
        KoCut_BadLength,     // the length field cannot be held (LengthField says what it claimed)
        KoCut_NoBlock,       // the pool gave no block of FrameLength bytes
    };

    // The command frame ("cmds" ... "cmde", 32-bit little-endian payload
    // length at offset 16): the framing a cutter starts with.
    static SKoProtocolInfo DefaultProtocol();
    // Whether a framing fits the header buffer and the marker fields.
    static bool IsUsableProtocol(SKoProtocolInfo const& info);

    // Blocks come from pool (not counted: the pool outlives the cutter).
    explicit CKoFrameCutter(IKoRandomMemBlockPool* pool);
    ~CKoFrameCutter();
    CKoFrameCutter(CKoFrameCutter const&) = delete;
    CKoFrameCutter& operator=(CKoFrameCutter const&) = delete;

    // The framing (IsUsableProtocol must hold). Applies from the
    // next frame on; call it only while AtFrameStart.
    void SetProtocol(SKoProtocolInfo const& info);
    // No byte of a frame is held: a new framing may be set.
    bool AtFrameStart() const { return !m_bBody && m_nReceived == 0; }

    // Where the next received bytes go, and how many at most (never 0 unless
    // a BadLength or NoBlock was reported and not Reset).
    unsigned char* WriteArea(uint32_t* capacity);
    // count bytes (at most the capacity given) were written at WriteArea.
    EKoCutEvent Commit(uint32_t count);
    // After KoCut_Frame: the frame's block, unlocked, its one reference for
    // the caller; the cutter starts the next frame.
    IKoMemBlock* TakeFrame();
    // Drops a partly received frame (and a reported failure).
    void Reset();

    // Copies data through WriteArea/Commit, calling onFrame(IKoMemBlock*)
    // (which must release the block) for each whole frame. Returns the first
    // failure, or KoCut_NeedMore when all bytes were taken.
    template <typename OnFrame>
    EKoCutEvent Feed(unsigned char const* data, uint32_t length, OnFrame&& onFrame)
    {
        while (length > 0) {
            uint32_t capacity = 0;
            unsigned char* area = WriteArea(&capacity);
            if (area == nullptr || capacity == 0) {
                return m_eFailure;
            }
            const uint32_t count = length < capacity ? length : capacity;
            std::memcpy(area, data, count);
            data += count;
            length -= count;
            const EKoCutEvent event = Commit(count);
            if (event == KoCut_Frame) {
                onFrame(TakeFrame());
            } else if (event != KoCut_NeedMore) {
                return event;
            }
        }
        return KoCut_NeedMore;
    }

    // The last length field read, and the frame length it gave.
    uint32_t LengthField() const { return m_nLengthField; }
    uint32_t FrameLength() const { return m_nTotal; }
    // Bytes dropped by resynchronisation since creation.
    uint64_t SkippedBytes() const { return m_nSkippedBytes; }

private:
    EKoCutEvent _HeaderDone();
    void _Resynchronise();
    uint32_t _ReadLengthField() const;
    void _DropBlock();

    IKoRandomMemBlockPool* m_pPool;
    SKoProtocolInfo m_sProtocol;
    uint32_t m_nHeaderLength = 0;  // head marker and length field
    bool m_bBody = false;          // false: collecting the header; true: receiving into the block
    uint32_t m_nReceived = 0;      // bytes of the frame held (header buffer or block)
    uint32_t m_nTotal = 0;
    uint32_t m_nLengthField = 0;
    KoRef<IKoMemBlock> m_pBlock;  // the frame being received into
    KoLockedMemory m_locked;      // its lock, held while the body is received (ends first)
    unsigned char* m_pData = nullptr;
    EKoCutEvent m_eFailure = KoCut_NeedMore;
    uint64_t m_nSkippedBytes = 0;
    unsigned char m_header[c_nKoTCPHeaderBufferSize] = {};
};
