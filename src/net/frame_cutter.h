// CKoFrameCutter: cuts a received byte stream into whole frames.
//
// It owns no socket and no thread: the TCP client's receive loop asks it
// where the next bytes go (WriteArea), receives into that place and reports
// how many arrived (Commit); fuzzers, benchmarks and tests feed it bytes from
// memory (Feed). The header of a frame (the head marker and the length
// field, SKoProtocolInfo) is collected in a small buffer; once it is whole
// and believable, the cutter draws a block of the frame's exact size from
// the pool, copies the header into it, and the rest of the frame is received
// straight into the block, so the payload is never copied.
//
// What a frame is (the rule fuzz/reference_cutter.h restates over a whole
// buffer): it begins with the head marker; its length field gives a total
// of at least the header and tail lengths and at most the frame bound
// (SetMaxFrameLength); and, when the framing has a tail marker, the tail
// marker ends it. A header that fails any of these is false: the cutter
// drops its first byte and searches on from the next byte for the head
// marker. So a damaged length costs the frame it belongs to and nothing
// more: a length beyond the bound is refused at once, without waiting for
// the bytes it claims, and the bytes of a frame whose tail is not where its
// length says are cut again (they hold the frames that followed the damaged
// header), after the frames already delivered.
//
// Counted: the bytes dropped (SkippedBytes; every byte received is in a
// frame delivered, skipped, or still held), the false headers
// (FalseFrames), and the episodes (ResyncEpisodes: a run of skips ended by
// the next whole frame).
//
// One cutter serves one stream on one thread at a time; it is not locked.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/ko_ref.h"
#include "tarsa/base/mem_block.h"
#include "tarsa/net/tcp_client.h"

class CKoFrameCutter {
public:
    enum EKoCutEvent {
        KoCut_NeedMore = 0,  // nothing complete yet: receive more
        KoCut_Frame,         // a whole frame is ready: TakeFrame, then Next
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
    // The longest frame believed (0 or more than c_nKoTCPMaxFrameLength:
    // c_nKoTCPMaxFrameLength). Applies from the next header on.
    void SetMaxFrameLength(uint32_t bytes);
    uint32_t MaxFrameLength() const { return m_nMaxFrame; }
    // No byte of a frame is held: a new framing may be set.
    bool AtFrameStart() const { return !m_bBody && m_nReceived == 0 && m_nReplayPos == m_replay.size(); }

    // Where the next received bytes go, and how many at most (never 0 unless
    // a NoBlock was reported and not Reset).
    unsigned char* WriteArea(uint32_t* capacity);
    // count bytes (at most the capacity given) were written at WriteArea.
    // Call it only after Next returned KoCut_NeedMore (or at the start).
    EKoCutEvent Commit(uint32_t count);
    // A frame received in place: at a frame's start, `count` bytes were
    // written at the start of `block` (a pool block the caller drew, of the
    // length it expects the next frame to have). When they begin with a
    // header that holds and gives a frame of exactly the block's length, the
    // block becomes the frame's (the cutter takes a reference; the bytes are
    // not copied), *event is what Commit would have said, and true is
    // returned. Otherwise nothing changes (nothing is counted either) and
    // the caller feeds the bytes through WriteArea/Commit as any others.
    bool Adopt(IKoMemBlock* block, uint32_t count, EKoCutEvent* event);
    // After KoCut_Frame: the frame's block, unlocked, its one reference for
    // the caller; the cutter starts the next frame.
    IKoMemBlock* TakeFrame();
    // After TakeFrame: cuts the bytes held back from a false frame, up to
    // the next frame (KoCut_Frame: take it and call Next again) or until
    // none are left (KoCut_NeedMore: receive more).
    EKoCutEvent Next();
    // Drops a partly received frame, the bytes held back, and a reported
    // failure.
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
            EKoCutEvent event = Commit(count);
            while (event == KoCut_Frame) {
                onFrame(TakeFrame());
                event = Next();
            }
            if (event != KoCut_NeedMore) {
                return event;
            }
        }
        return KoCut_NeedMore;
    }

    // The last length field read, and the frame length it gave (0 again
    // once a frame is taken).
    uint32_t LengthField() const { return m_nLengthField; }
    uint32_t FrameLength() const { return m_nTotal; }
    // Bytes dropped by resynchronisation since creation.
    uint64_t SkippedBytes() const { return m_nSkippedBytes; }
    // False headers skipped (implausible length, or no tail at the end).
    uint64_t FalseFrames() const { return m_nFalseFrames; }
    // Runs of skips, each ended by the next whole frame.
    uint64_t ResyncEpisodes() const { return m_nEpisodes; }

private:
    // The state after count more bytes were placed.
    EKoCutEvent _Placed();
    EKoCutEvent _HeaderDone();
    EKoCutEvent _BodyDone();
    // Keeps the header bytes from the first place at or after from where
    // the head marker (or, at the end of the bytes, the start of it) lies.
    void _SkipTo(uint32_t from);
    void _Skipped(uint64_t bytes);
    uint32_t _ReadLengthField() const;
    void _DropBlock();
    // The next frame begins: nothing of a frame held (the bytes held back stay).
    void _StartFrame();

    IKoRandomMemBlockPool* m_pPool;
    SKoProtocolInfo m_sProtocol;
    uint32_t m_nHeaderLength = 0;  // head marker and length field
    uint32_t m_nMaxFrame = c_nKoTCPMaxFrameLength;
    bool m_bBody = false;          // false: collecting the header; true: receiving into the block
    uint32_t m_nReceived = 0;      // bytes of the frame held (header buffer or block)
    uint32_t m_nTotal = 0;
    uint32_t m_nLengthField = 0;
    KoRef<IKoMemBlock> m_pBlock;  // the frame being received into
    KoLockedMemory m_locked;      // its lock, held while the body is received (ends first)
    unsigned char* m_pData = nullptr;
    EKoCutEvent m_eFailure = KoCut_NeedMore;
    // Bytes of false frames to be cut again (from m_nReplayPos on).
    std::vector<unsigned char> m_replay;
    size_t m_nReplayPos = 0;
    uint64_t m_nSkippedBytes = 0;
    uint64_t m_nFalseFrames = 0;
    uint64_t m_nEpisodes = 0;
    bool m_bInEpisode = false;
    unsigned char m_header[c_nKoTCPHeaderBufferSize] = {};
};
