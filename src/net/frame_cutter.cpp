#include "net/frame_cutter.h"

namespace {

const uint32_t c_nProtocolMarkerField = 128;  // size of the head and tail marker fields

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
    const uint64_t lengthEnd = static_cast<uint64_t>(info.nLengthOffset) + info.nLengthSize;
    return lengthEnd <= c_nKoTCPHeaderBufferSize;
}

CKoFrameCutter::CKoFrameCutter(IKoRandomMemBlockPool* pool) : m_pPool(pool) { SetProtocol(DefaultProtocol()); }

CKoFrameCutter::~CKoFrameCutter() { _DropBlock(); }

void CKoFrameCutter::SetProtocol(SKoProtocolInfo const& info)
{
    m_sProtocol = info;
    m_nHeaderLength = HeaderLength(info);
}

void CKoFrameCutter::_DropBlock()
{
    m_locked.UnLock();
    m_pBlock.Reset();
    m_pData = nullptr;
}

void CKoFrameCutter::Reset()
{
    _DropBlock();
    m_bBody = false;
    m_nReceived = 0;
    m_nTotal = 0;
    m_eFailure = KoCut_NeedMore;
}

unsigned char* CKoFrameCutter::WriteArea(uint32_t* capacity)
{
    if (m_eFailure != KoCut_NeedMore) {
        *capacity = 0;
        return nullptr;
    }
    if (m_bBody) {
        *capacity = m_nTotal - m_nReceived;
        return m_pData + m_nReceived;
    }
    *capacity = m_nHeaderLength - m_nReceived;
    return m_header + m_nReceived;
}

CKoFrameCutter::EKoCutEvent CKoFrameCutter::Commit(uint32_t count)
{
    m_nReceived += count;
    if (m_bBody) {
        return m_nReceived == m_nTotal ? KoCut_Frame : KoCut_NeedMore;
    }
    if (m_nReceived < m_nHeaderLength) {
        return KoCut_NeedMore;
    }
    if (std::memcmp(m_header, m_sProtocol.szHead, m_sProtocol.nHeadLength) != 0) {
        _Resynchronise();
        return KoCut_NeedMore;
    }
    return _HeaderDone();
}

// Keeps the header bytes from the first place where the head marker (or, at
// the end of the bytes, the start of it) lies; drops everything before.
void CKoFrameCutter::_Resynchronise()
{
    for (uint32_t position = 1; position < m_nReceived; ++position) {
        const uint32_t remaining = m_nReceived - position;
        const uint32_t compared = remaining < m_sProtocol.nHeadLength ? remaining : m_sProtocol.nHeadLength;
        if (std::memcmp(m_header + position, m_sProtocol.szHead, compared) == 0) {
            std::memmove(m_header, m_header + position, remaining);
            m_nSkippedBytes += position;
            m_nReceived = remaining;
            return;
        }
    }
    m_nSkippedBytes += m_nReceived;
    m_nReceived = 0;
}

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
        total += static_cast<uint64_t>(m_sProtocol.nTailLength) + m_nHeaderLength;
    }
    if (total < m_nHeaderLength || total > c_nKoTCPMaxFrameLength) {
        m_eFailure = KoCut_BadLength;
        return m_eFailure;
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
    return m_nReceived == m_nTotal ? KoCut_Frame : KoCut_NeedMore;
}

IKoMemBlock* CKoFrameCutter::TakeFrame()
{
    m_locked.UnLock();
    IKoMemBlock* frame = m_pBlock.Detach();
    Reset();
    return frame;
}
