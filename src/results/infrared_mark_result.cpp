#include "results/infrared_mark_result.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "foundation/le_read.h"
#include "results/laser_payload.h"

namespace {

// Orders two keys ascending; NaN sorts after every number and equal to
// another NaN, so that damaged records still give a strict weak order.
int CompareKey(double a, double b)
{
    bool const nanA = std::isnan(a);
    bool const nanB = std::isnan(b);
    if (nanA || nanB) {
        return nanA == nanB ? 0 : (nanA ? 1 : -1);
    }
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Marks are ordered by the double at offset 24, then 16, then 32.
bool MarkBefore(SKoCircleMarkPosInfo const& a, SKoCircleMarkPosInfo const& b)
{
    int order = CompareKey(a.Y, b.Y);
    if (order == 0) {
        order = CompareKey(a.X, b.X);
    }
    if (order == 0) {
        order = CompareKey(a.Z, b.Z);
    }
    return order < 0;
}

// Offset of the mark count: after the marker word, and after the two time
// words when the marker's low 24 bits are zero (the laser payload's rule).
size_t CountOffset(CKoLeCursor const& payload)
{
    uint32_t first = 0;
    if (!payload.U32At(0, first) || (first & 0xFF000000u) == 0) {
        return 0;
    }
    return (first & 0x00FFFFFFu) == 0 ? 12 : 4;
}

}  // namespace

CKoDetectInfraredMarkResult::~CKoDetectInfraredMarkResult()
{
    KoSafeRelease(&m_pLeftImage);
    KoSafeRelease(&m_pRightImage);
}

int CKoDetectInfraredMarkResult::SetResultData(unsigned char* data, unsigned int length, IKoSurfacePool* surfacePool,
                                               SKoNLROIRect const& leftROI, SKoNLROIRect const& rightROI,
                                               unsigned long long timeStamp, unsigned long long frameIndex)
{
    if (data == nullptr || length == 0) {
        return c_nKoInfraredMarkNoPayload;
    }
    // The frame's time is kept even when its marks are refused.
    m_nTimeStamp = timeStamp;
    m_nFrameIndex = frameIndex;

    // The count K (five values per mark), the marks, then the images.
    CKoLeCursor cursor(data, length);
    int32_t k = 0;
    unsigned char const* records = nullptr;
    if (!cursor.Skip(CountOffset(cursor)) || !cursor.ReadI32(k) || k < 0 ||
        !cursor.TakeRecords(static_cast<uint32_t>(k / 5), c_nMarkRecordSize, records)) {
        return _Refuse();
    }
    int32_t const markCount = k / 5;

    m_marks.resize(static_cast<size_t>(markCount));
    if (markCount > 0) {
        std::memcpy(m_marks.data(), records, static_cast<size_t>(markCount) * c_nMarkRecordSize);
    }
    std::sort(m_marks.begin(), m_marks.end(), MarkBefore);

    KoDecodeLaserImages(data, length, static_cast<uint32_t>(cursor.Offset()), leftROI, rightROI, surfacePool,
                        &m_pLeftImage, &m_pRightImage);
    return 0;
}

int CKoDetectInfraredMarkResult::_Refuse()
{
    // Nothing of an earlier frame may be reported under this frame's time.
    m_marks.clear();
    KoSafeRelease(&m_pLeftImage);
    KoSafeRelease(&m_pRightImage);
    return c_nKoInfraredMarkTruncated;
}

void CKoDetectInfraredMarkResult::ClearResource()
{
    KoSafeRelease(&m_pLeftImage);
    KoSafeRelease(&m_pRightImage);
    m_marks.clear();
    m_nTimeStamp = 0;
}

bool CKoDetectInfraredMarkResult::GetSurface(IKoSurface** left, IKoSurface** right)
{
    if (left != nullptr) {
        *left = m_pLeftImage;
        KoSafeAddRef(m_pLeftImage);
    }
    if (right != nullptr) {
        *right = m_pRightImage;
        KoSafeAddRef(m_pRightImage);
    }
    return left != nullptr && m_pLeftImage != nullptr;
}

SKoCircleMarkPosInfo* CKoDetectInfraredMarkResult::GetMarkPos(int& count)
{
    count = static_cast<int>(m_marks.size());
    return m_marks.data();
}

uint64_t CKoDetectInfraredMarkResult::HeldBytes() const { return KoCapacityBytes(m_marks); }

void CKoDetectInfraredMarkResult::Trim() { KoFreeStorage(m_marks); }

uint64_t CKoDetectInfraredMarkResult::InUseBytes() const
{
    return sizeof(*this) + HeldBytes() + KoSurfaceBytes(m_pLeftImage) + KoSurfaceBytes(m_pRightImage);
}
