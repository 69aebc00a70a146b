/*
 * Cuts a byte stream into frames delimited by a head marker, a length field and a tail marker. The
 * caller writes received bytes where WriteArea points and reports them with Commit; header bytes
 * gather in a small buffer, and once the length is known the rest goes straight into a pool block.
 * On KoCut_Frame the caller collects the block with TakeFrame and then calls Next, since bytes of
 * an earlier false frame may still wait in m_replay and come before new input. Adopt is the
 * shortcut for a block that already holds the start of one frame. A failure to get a block stays
 * in m_eFailure and stops the cutting until Reset.
 */
#include "net/frame_cutter.h"

namespace {

const uint32_t c_nProtocolMarkerField = 128;  // size of the head and tail marker fields

// The header reaches to the end of the head marker or of the length field, whichever is later. The
// default protocol has its length at 16 to 19, so its header is 20 bytes although the marker takes
// 4.
uint32_t HeaderLength(SKoProtocolInfo const& info)
{
    const uint32_t lengthEnd = info.nLengthOffset + info.nLengthSize;
    return lengthEnd > info.nHeadLength ? lengthEnd : info.nHeadLength;
}

}  // namespace

SKoProtocolInfo CKoFrameCutter::DefaultProtocol()
{
    SKoProtocolInfo info;
    std::memset(&info, 0, sizeof(info));
    std::memcpy(info.szHead, "cmds", 4);
    std::memcpy(info.szTail, "cmde", 4);
    info.nHeadLength = 4;
    info.nTailLength = 4;
    info.nLengthOffset = 16;
    info.nLengthSize = 4;
    info.bWholeLength = 0;
    info.bNetworkOrder = 0;
    return info;
}

bool CKoFrameCutter::IsUsableProtocol(SKoProtocolInfo const& info)
{
    if (info.nLengthSize != 2 && info.nLengthSize != 4) {
        return false;
    }
    if (info.nHeadLength > c_nKoTCPHeaderBufferSize || info.nTailLength > c_nProtocolMarkerField) {
        return false;
    }
    // The sum is made in 64 bits: an offset of 4294967295 plus 4 would wrap to 3 in 32 bits and
    // pass the test.
    const uint64_t lengthEnd = static_cast<uint64_t>(info.nLengthOffset) + info.nLengthSize;
    return lengthEnd <= c_nKoTCPHeaderBufferSize;
}

// The pool must not be null, as _HeaderDone calls it without a check. Setting the default protocol
// gives m_nHeaderLength its value before the first WriteArea.
CKoFrameCutter::CKoFrameCutter(IKoRandomMemBlockPool* pool) : m_pPool(pool) { SetProtocol(DefaultProtocol()); }

CKoFrameCutter::~CKoFrameCutter() { _DropBlock(); }

// The description is taken unchecked, so it should have passed IsUsableProtocol. Bytes already
// gathered are not cut again under the new protocol, so the change belongs at a frame's start.
void CKoFrameCutter::SetProtocol(SKoProtocolInfo const& info)
{
    m_sProtocol = info;
    m_nHeaderLength = HeaderLength(info);
}

// 0 asks for the largest length allowed, and a larger request is lowered to it.
void CKoFrameCutter::SetMaxFrameLength(uint32_t bytes)
{
    m_nMaxFrame = (bytes == 0 || bytes > c_nKoTCPMaxFrameLength) ? c_nKoTCPMaxFrameLength : bytes;
}

void CKoFrameCutter::_DropBlock()
{
    // The lock goes before the reference to the block it covers, and m_pData is cleared because it
    // points into that block.
    m_locked.UnLock();
    m_pBlock.Reset();
    m_pData = nullptr;
}

// Leaves m_replay and m_eFailure alone, because a frame can end while held-back bytes still wait.
// Reset clears those as well.
void CKoFrameCutter::_StartFrame()
{
    _DropBlock();
    m_bBody = false;
    m_nReceived = 0;
    m_nTotal = 0;
}

void CKoFrameCutter::Reset()
{
    _StartFrame();
    std::vector<unsigned char>().swap(m_replay);
    m_nReplayPos = 0;
    m_eFailure = KoCut_NeedMore;
}

unsigned char* CKoFrameCutter::WriteArea(uint32_t* capacity)
{
    if (m_eFailure != KoCut_NeedMore) {
        *capacity = 0;
        return nullptr;
    }
    // The capacity ends at the frame's last byte, so bytes of the next frame cannot run into this
    // block. In the header phase it likewise stops at the header's end, before the length is
    // known.
    if (m_bBody) {
        *capacity = m_nTotal - m_nReceived;
        return m_pData + m_nReceived;
    }
    *capacity = m_nHeaderLength - m_nReceived;
    return m_header + m_nReceived;
}

// count must not exceed the capacity WriteArea gave; it is not checked here.
CKoFrameCutter::EKoCutEvent CKoFrameCutter::Commit(uint32_t count)
{
    m_nReceived += count;
    const EKoCutEvent event = _Placed();
    // A false frame just ended: its bytes are cut again at once.
    return event == KoCut_NeedMore ? Next() : event;
}

CKoFrameCutter::EKoCutEvent CKoFrameCutter::_Placed()
{
    if (m_bBody) {
        return m_nReceived == m_nTotal ? _BodyDone() : KoCut_NeedMore;
    }
    if (m_nReceived < m_nHeaderLength) {
        return KoCut_NeedMore;
    }
    if (std::memcmp(m_header, m_sProtocol.szHead, m_sProtocol.nHeadLength) != 0) {
        // Position 0 has just failed, so the search starts at 1. At least one byte goes, which
        // leaves the header incomplete and makes KoCut_NeedMore the right answer.
        _SkipTo(1);
        return KoCut_NeedMore;
    }
    return _HeaderDone();
}

CKoFrameCutter::EKoCutEvent CKoFrameCutter::Next()
{
    // _Placed may replace m_replay when another false frame ends, so size and position are read
    // anew on each pass. Every false frame gives up at least one byte, so the loop comes to an
    // end.
    while (m_nReplayPos < m_replay.size()) {
        uint32_t capacity = 0;
        unsigned char* area = WriteArea(&capacity);
        // A failure gives a null area, and a finished frame not yet taken gives a capacity of 0.
        // Both stop here with the remaining bytes kept.
        if (area == nullptr || capacity == 0) {
            return m_eFailure;
        }
        const size_t left = m_replay.size() - m_nReplayPos;
        const uint32_t count = left < capacity ? static_cast<uint32_t>(left) : capacity;
        std::memcpy(area, m_replay.data() + m_nReplayPos, count);
        // The position moves on before _Placed runs, because _BodyDone keeps what lies behind it
        // as not yet cut.
        m_nReplayPos += count;
        m_nReceived += count;
        const EKoCutEvent event = _Placed();
        if (event != KoCut_NeedMore) {
            return event;
        }
    }
    // All cut again: a long false frame's copy is not kept.
    std::vector<unsigned char>().swap(m_replay);
    m_nReplayPos = 0;
    return KoCut_NeedMore;
}

// Counts every skipped byte, but a run of them as one episode, which lasts until _BodyDone accepts
// a frame.
void CKoFrameCutter::_Skipped(uint64_t bytes)
{
    if (bytes == 0) {
        return;
    }
    m_nSkippedBytes += bytes;
    if (!m_bInEpisode) {
        m_bInEpisode = true;
        ++m_nEpisodes;
    }
}

void CKoFrameCutter::_SkipTo(uint32_t from)
{
    for (uint32_t position = from; position < m_nReceived; ++position) {
        const uint32_t remaining = m_nReceived - position;
        // Near the end only part of the marker may have arrived, so only that part is compared.
        // With head "cmds" and a 20-byte header ending in "cmd", position 17 matches on 3 bytes;
        // they move to the front and 17 bytes count as skipped.
        const uint32_t compared = remaining < m_sProtocol.nHeadLength ? remaining : m_sProtocol.nHeadLength;
        if (std::memcmp(m_header + position, m_sProtocol.szHead, compared) == 0) {
            std::memmove(m_header, m_header + position, remaining);
            _Skipped(position);
            m_nReceived = remaining;
            return;
        }
    }
    _Skipped(m_nReceived);
    m_nReceived = 0;
}

// The bytes 01 02 read as 258 in network order and as 513 otherwise.
uint32_t CKoFrameCutter::_ReadLengthField() const
{
    unsigned char const* field = m_header + m_sProtocol.nLengthOffset;
    uint32_t value = 0;
    if (m_sProtocol.bNetworkOrder != 0) {
        for (uint32_t i = 0; i < m_sProtocol.nLengthSize; ++i) {
            value = (value << 8) | field[i];
        }
    } else {
        for (uint32_t i = 0; i < m_sProtocol.nLengthSize; ++i) {
            value |= static_cast<uint32_t>(field[i]) << (8 * i);
        }
    }
    return value;
}

CKoFrameCutter::EKoCutEvent CKoFrameCutter::_HeaderDone()
{
    m_nLengthField = _ReadLengthField();
    uint64_t total = m_nLengthField;
    if (m_sProtocol.bWholeLength == 0) {
        // Here the field counts only what lies between header and tail. With the default protocol
        // a field of 100 gives 100 + 4 + 20 = 124 bytes. The 64-bit sum keeps a huge field from
        // wrapping to a small total.
        total += static_cast<uint64_t>(m_sProtocol.nTailLength) + m_nHeaderLength;
    }
    // A length the device does not send is a damaged header: it is refused
    // at once instead of waiting for the bytes it claims.
    if (total < static_cast<uint64_t>(m_nHeaderLength) + m_sProtocol.nTailLength || total > m_nMaxFrame) {
        ++m_nFalseFrames;
        _SkipTo(1);
        return KoCut_NeedMore;
    }
    m_nTotal = static_cast<uint32_t>(total);
    if (!m_pPool->Allocate(m_nTotal, m_pBlock.Put()) || !m_pBlock) {
        m_pBlock.Reset();
        m_eFailure = KoCut_NoBlock;
        return m_eFailure;
    }
    // The frame's receiver reads the block by its locked length: it must be
    // the frame's length exactly.
    if (!m_locked.Lock(m_pBlock.Get()) || m_locked.Data() == nullptr || m_locked.Length() != m_nTotal) {
        _DropBlock();
        m_eFailure = KoCut_NoBlock;
        return m_eFailure;
    }
    m_pData = m_locked.Data();
    std::memcpy(m_pData, m_header, m_nHeaderLength);
    m_bBody = true;
    // A frame with nothing after its header is already complete, and no later Commit would report
    // it.
    return m_nReceived == m_nTotal ? _BodyDone() : KoCut_NeedMore;
}

CKoFrameCutter::EKoCutEvent CKoFrameCutter::_BodyDone()
{
    // The tail is the last part of the total: for 124 bytes and a 4-byte tail it starts at 120. A
    // protocol without a tail accepts the frame by its length alone.
    const uint32_t tail = m_sProtocol.nTailLength;
    if (tail == 0 || std::memcmp(m_pData + m_nTotal - tail, m_sProtocol.szTail, tail) == 0) {
        m_bInEpisode = false;
        return KoCut_Frame;
    }
    // The length was wrong: everything after the header's first byte is cut
    // again, before the bytes still held back from an earlier false frame.
    ++m_nFalseFrames;
    std::vector<unsigned char> again;
    again.reserve(m_nTotal - 1 + (m_replay.size() - m_nReplayPos));
    // A false frame of 124 bytes with 30 bytes still waiting gives a new replay of 123 + 30 = 153.
    // The copy must come before _StartFrame, which drops the block m_pData points into.
    again.insert(again.end(), m_pData + 1, m_pData + m_nTotal);
    again.insert(again.end(), m_replay.begin() + static_cast<std::ptrdiff_t>(m_nReplayPos), m_replay.end());
    m_replay.swap(again);
    m_nReplayPos = 0;
    _StartFrame();
    // Only the first byte is given up for certain; the others are counted if the new cut skips
    // them too.
    _Skipped(1);
    // The caller's loop (Commit, Next) cuts them: no recursion however deep
    // false frames nest.
    return KoCut_NeedMore;
}

// Takes over a block whose first count bytes are already received, so no copy is made. A refusal
// returns false before the frame state or event is changed, and the caller can still feed the
// bytes through WriteArea and Commit.
bool CKoFrameCutter::Adopt(IKoMemBlock* block, uint32_t count, EKoCutEvent* event)
{
    if (block == nullptr || event == nullptr || !AtFrameStart() || m_eFailure != KoCut_NeedMore ||
        count < m_nHeaderLength) {
        return false;
    }
    KoLockedMemory locked(block);
    if (!locked.Ok() || locked.Data() == nullptr || count > locked.Length()) {
        return false;
    }
    unsigned char const* data = locked.Data();
    if (std::memcmp(data, m_sProtocol.szHead, m_sProtocol.nHeadLength) != 0) {
        return false;
    }
    // The header buffer holds nothing at a frame's start: it may be read
    // into for the length field, and stays as good as empty on refusal.
    std::memcpy(m_header, data, m_nHeaderLength);
    const uint32_t field = _ReadLengthField();
    uint64_t total = field;
    if (m_sProtocol.bWholeLength == 0) {
        total += static_cast<uint64_t>(m_sProtocol.nTailLength) + m_nHeaderLength;
    }
    // The block must be exactly as long as the frame its header announces, the same condition
    // _HeaderDone sets for pool blocks.
    if (total != locked.Length() || total < static_cast<uint64_t>(m_nHeaderLength) + m_sProtocol.nTailLength ||
        total > m_nMaxFrame) {
        return false;
    }
    locked.UnLock();
    if (!m_locked.Lock(block) || m_locked.Data() == nullptr || m_locked.Length() != total) {
        m_locked.UnLock();
        return false;
    }
    m_pBlock = KoRef<IKoMemBlock>::Share(block);
    m_pData = m_locked.Data();
    m_nLengthField = field;
    m_nTotal = static_cast<uint32_t>(total);
    m_bBody = true;
    // count may be less than the total; WriteArea then continues in this block behind the bytes
    // already there.
    m_nReceived = count;
    const EKoCutEvent placed = m_nReceived == m_nTotal ? _BodyDone() : KoCut_NeedMore;
    // As after Commit: the bytes of a false frame are cut again at once.
    *event = placed == KoCut_NeedMore ? Next() : placed;
    return true;
}

IKoMemBlock* CKoFrameCutter::TakeFrame()
{
    m_locked.UnLock();
    // Detach has to come before _StartFrame, which would otherwise reset the reference and leave
    // nothing to return.
    IKoMemBlock* frame = m_pBlock.Detach();
    _StartFrame();
    return frame;
}
