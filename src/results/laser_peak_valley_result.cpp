/*
 * Turns a peak/valley payload into four arrays, pixels and 3D points for peaks and for valleys,
 * and hands out pointers into them. SetResultData empties the arrays, has the external decoder
 * build a temporary list, copies both halves through _Fill and then releases the list. The
 * pointers from the four getters refer to the arrays' own storage, so they hold only until the
 * next SetResultData, ClearResource or Trim. The image arrives separately through SetSurface and
 * is independent of the payload.
 */
#include "results/laser_peak_valley_result.h"

#include <climits>
#include <cstring>

#include "foundation/pixel_convert.h"
#include "results/laser_payload.h"
#include "tarsa/objects3d/point_blocks.h"

namespace {

// Offsets inside a 104-byte peak/valley record.
constexpr unsigned int kNumberOffset = 0;
// The coordinates are doubles in pairs: left at 8 and 16, right at 32 and 40, then x, y, z at 56,
// 64 and 72. The eight bytes at 24 and at 48 are not read.
constexpr unsigned int kLeftXOffset = 8;
constexpr unsigned int kLeftYOffset = 16;
constexpr unsigned int kRightXOffset = 32;
constexpr unsigned int kRightYOffset = 40;
constexpr unsigned int kPointXOffset = 56;

// An empty array gives count 0, and its pointer must not be dereferenced.
template <typename T>
T* FirstOf(std::vector<T>& values, int& count)
{
    count = static_cast<int>(values.size());
    return values.data();
}

}  // namespace

CKoDetectLaserPeakValleyResult::~CKoDetectLaserPeakValleyResult() = default;

int CKoDetectLaserPeakValleyResult::SetResultData(unsigned char* data, unsigned int length)
{
    if (data == nullptr || length == 0) {
        return c_nKoPeakValleyNoPayload;
    }
    // Needed before decoding because _Fill returns early on an empty list: a profile without peaks
    // would otherwise keep the previous peaks.
    ClearResource();
    // The decoder takes an int length; reading less of a larger payload is safe.
    int const bounded = length > static_cast<unsigned int>(INT_MAX) ? INT_MAX : static_cast<int>(length);
    KoPeakValleyPoint* decoded = nullptr;
    if (ObjDetectPeakAndValley_MemBlockToObjInfoList(bounded, reinterpret_cast<char*>(data), &decoded) != 0) {
        return c_nKoPeakValleyDecodeFailed;
    }
    if (decoded == nullptr) {
        return c_nKoPeakValleyNoList;
    }
    _Fill(decoded->pPeaks, decoded->PeakCount, m_peaks2D, m_peaks3D);
    _Fill(decoded->pValleys, decoded->ValleyCount, m_valleys2D, m_valleys3D);
    // Must follow both fills, which read the records straight from this list.
    ObjDetectPeakAndValley_DetectedObjInfoList_Release(&decoded);
    return 0;
}

// Slot i of both arrays comes from record i, so a 3D point and its pixels share an index.
void CKoDetectLaserPeakValleyResult::_Fill(SKo3DFeaturePoint const* records, unsigned int count,
                                           std::vector<SKoNL2DPosition>& points2D,
                                           std::vector<SKoNL3DPosition>& points3D)
{
    if (records == nullptr || count == 0) {
        return;
    }
    points2D.resize(count);
    points3D.resize(count);
    for (unsigned int i = 0; i < count; ++i) {
        unsigned char const* record = records[i].PointData;
        // The record's own number goes into both slots, not the loop index.
        uint32_t const number = KoReadLE32(record + kNumberOffset);
        SKoNL3DPosition& point = points3D[i];
        point.nIndex = number;
        point.nReserved = 0;
        point.x = KoReadLEDouble(record + kPointXOffset);
        point.y = KoReadLEDouble(record + kPointXOffset + 8);
        point.z = KoReadLEDouble(record + kPointXOffset + 16);
        SKoNL2DPosition& pixels = points2D[i];
        pixels.nIndex = number;
        pixels.left = SKoNL2DPoint{KoTruncToPixel(KoReadLEDouble(record + kLeftXOffset)),
                                   KoTruncToPixel(KoReadLEDouble(record + kLeftYOffset))};
        pixels.right = SKoNL2DPoint{KoTruncToPixel(KoReadLEDouble(record + kRightXOffset)),
                                    KoTruncToPixel(KoReadLEDouble(record + kRightYOffset))};
    }
}

void CKoDetectLaserPeakValleyResult::ClearResource()
{
    m_peaks2D.clear();
    m_peaks3D.clear();
    m_valleys2D.clear();
    m_valleys3D.clear();
}

// The caller gets a reference of its own, detached from a copy of m_pImage, so the result keeps
// its image. The right slot is not written.
bool CKoDetectLaserPeakValleyResult::GetSurface(IKoSurface** left, IKoSurface** right)
{
    (void)right;
    if (left == nullptr) {
        return false;
    }
    *left = KoRef<IKoSurface>(m_pImage).Detach();
    return *left != nullptr;
}

void CKoDetectLaserPeakValleyResult::GetDesc(char* desc)
{
    if (desc != nullptr) {
        // The size includes the terminating zero, so desc needs room for 6 bytes.
        std::memcpy(desc, "Laser", sizeof "Laser");
    }
}

SKoNL3DPosition* CKoDetectLaserPeakValleyResult::Get3DPeakResult(int& count)
{
    return FirstOf(m_peaks3D, count);
}

SKoNL3DPosition* CKoDetectLaserPeakValleyResult::Get3DValleyResult(int& count)
{
    return FirstOf(m_valleys3D, count);
}

SKoNL2DPosition* CKoDetectLaserPeakValleyResult::Get2DPeakResult(int& count)
{
    return FirstOf(m_peaks2D, count);
}

SKoNL2DPosition* CKoDetectLaserPeakValleyResult::Get2DValleyResult(int& count)
{
    return FirstOf(m_valleys2D, count);
}

void CKoDetectLaserPeakValleyResult::SetSurface(IKoSurface* surface)
{
    m_pImage = KoRef<IKoSurface>::Share(surface);  // shared before the old one goes: it may be the same
}

// The image stays through a clear (the next frame may not bring one), so it
// counts in what an idle result holds; Trim leaves it for the same reason.
uint64_t CKoDetectLaserPeakValleyResult::HeldBytes() const
{
    // Capacities are counted, not sizes, so arrays that were cleared but not trimmed still show up
    // here.
    return KoCapacityBytes(m_peaks2D) + KoCapacityBytes(m_peaks3D) + KoCapacityBytes(m_valleys2D) +
           KoCapacityBytes(m_valleys3D) + KoSurfaceBytes(m_pImage.Get());
}

void CKoDetectLaserPeakValleyResult::Trim()
{
    KoFreeStorage(m_peaks2D);
    KoFreeStorage(m_peaks3D);
    KoFreeStorage(m_valleys2D);
    KoFreeStorage(m_valleys3D);
}

// HeldBytes already includes the image, so only the object itself is added.
uint64_t CKoDetectLaserPeakValleyResult::InUseBytes() const { return sizeof(*this) + HeldBytes(); }
