/*
 * Decodes a workpiece slot payload into line and corner arrays, each in a 2D and a 3D form, plus
 * an optional image. The payload holds an unread word, the line count, the line records, the
 * corner count, the corner records and then the image up to the end. The 2D and 3D arrays of a
 * kind have equal length, and equal indexes describe the same record. The getters lend pointers
 * into these arrays, which a later SetResultData, ClearResource or Trim makes invalid.
 */
#include "detect/detect_workpiece_slot_result.h"

#include "detect/result_helpers.h"
#include "foundation/shape_convert.h"
#include "foundation/le_read.h"
#include "tarsa/base/image_utils.h"

namespace {

// Within a record the side value is at 8, the first end has its space point at 16 and its pixel at
// 40, and the second end has them at 56 and 80, so the last double ends at 96.
const unsigned int c_nLineRecordSize = 96;
// The order is reversed for corners: the pixel comes first, at 0, and the space point follows at
// 16.
const unsigned int c_nCornerRecordSize = 40;

}  // namespace

CKoDetectWorkPieceSlotResult::~CKoDetectWorkPieceSlotResult()
{
    ClearResource();
}

void CKoDetectWorkPieceSlotResult::ClearResource()
{
    m_3DLines.clear();
    m_2DLines.clear();
    m_3DCorners.clear();
    m_2DCorners.clear();
    KoSafeRelease(&m_pSurface);
}

bool CKoDetectWorkPieceSlotResult::GetSurface(IKoSurface** left, IKoSurface** right)
{
    (void)right;
    return KoHandOutSurface(m_pSurface, left);
}

void CKoDetectWorkPieceSlotResult::GetDesc(char* desc)
{
    KoWriteDesc(desc, "WorkPiece Slot");
}

SKoNL3DLineResult* CKoDetectWorkPieceSlotResult::Get3DLineResult(int& count)
{
    count = static_cast<int>(m_3DLines.size());
    return m_3DLines.data();
}

SKoNL2DLineResult* CKoDetectWorkPieceSlotResult::Get2DLineResult(int& count)
{
    count = static_cast<int>(m_2DLines.size());
    return m_2DLines.data();
}

SKoNL3DPosition* CKoDetectWorkPieceSlotResult::Get3DConnerPointResult(int& count)
{
    count = static_cast<int>(m_3DCorners.size());
    return m_3DCorners.data();
}

SKoNL2DPosition* CKoDetectWorkPieceSlotResult::Get2DConnerPointResult(int& count)
{
    count = static_cast<int>(m_2DCorners.size());
    return m_2DCorners.data();
}

void CKoDetectWorkPieceSlotResult::SetSurface(IKoSurface* surface)
{
    KoReplaceSurface(m_pSurface, surface);
}

int CKoDetectWorkPieceSlotResult::SetResultData(unsigned char* data, unsigned int length, IKoSurfacePool* pool)
{
    // Clearing comes before any check, so a refused payload leaves this result empty and does not
    // keep the previous one.
    ClearResource();
    // Both counts and their records must lie inside the payload (the first
    // word is not read).
    CKoLeCursor cursor(data, length);
    uint32_t lines = 0;
    uint32_t corners = 0;
    unsigned char const* lineRecords = nullptr;
    unsigned char const* cornerRecords = nullptr;
    // The order of the steps is the payload layout, as each one moves the cursor on. With 2 lines
    // and 1 corner, the corner count is at 8 + 2 * 96 = 200, the corner record at 204 and the
    // image starts at 244.
    if (!cursor.Skip(4) || !cursor.ReadU32(lines) || !cursor.TakeRecords(lines, c_nLineRecordSize, lineRecords) ||
        !cursor.ReadU32(corners) || !cursor.TakeRecords(corners, c_nCornerRecordSize, cornerRecords)) {
        return -1;
    }

    // The arrays grow only after both record blocks were found inside the payload, so an oversized
    // count is refused before memory is requested for it.
    m_2DLines.resize(lines);
    m_3DLines.resize(lines);
    for (uint32_t i = 0; i < lines; ++i) {
        unsigned char const* r = lineRecords + static_cast<size_t>(i) * c_nLineRecordSize;
        const double value = KoReadLEDouble(r + 8);
        SKoNL2DLineResult& image = m_2DLines[i];
        image.LeftPoint[0] = KoMakePixel(KoReadLEDouble(r + 40), KoReadLEDouble(r + 48));
        image.LeftPoint[1] = KoMakePixel(KoReadLEDouble(r + 80), KoReadLEDouble(r + 88));
        // A record carries one pixel per end, which goes to the left image; the right points are
        // set to zero.
        image.RightPoint[0] = SKoNL2DPoint{0, 0};
        image.RightPoint[1] = SKoNL2DPoint{0, 0};
        image.SideValue = value;
        SKoNL3DLineResult& space = m_3DLines[i];
        space.Point[0] = SKoNL3DPoint{KoReadLEDouble(r + 16), KoReadLEDouble(r + 24), KoReadLEDouble(r + 32)};
        space.Point[1] = SKoNL3DPoint{KoReadLEDouble(r + 56), KoReadLEDouble(r + 64), KoReadLEDouble(r + 72)};
        space.SideValue = value;
    }

    m_3DCorners.resize(corners);
    m_2DCorners.resize(corners);
    for (uint32_t k = 0; k < corners; ++k) {
        unsigned char const* r = cornerRecords + static_cast<size_t>(k) * c_nCornerRecordSize;
        SKoNL3DPosition& space = m_3DCorners[k];
        // The index is the record's position in the payload, and the 2D entry below gets the same
        // one.
        space.nIndex = k;
        space.nReserved = 0;
        space.x = KoReadLEDouble(r + 16);
        space.y = KoReadLEDouble(r + 24);
        space.z = KoReadLEDouble(r + 32);
        SKoNL2DPosition& image = m_2DCorners[k];
        image.nIndex = k;
        image.left = KoMakePixel(KoReadLEDouble(r + 0), KoReadLEDouble(r + 8));
        image.right = SKoNL2DPoint{0, 0};
    }

    // The image is optional: without a pool or remaining bytes the surface stays null, and a
    // failed decompression still returns 0 with the lines and corners kept.
    if (pool != nullptr && cursor.Left() > 0) {
        const SKoNL2DPoint origin{0, 0};
        (void)KoImageUtils::CompressData2Surface(data + cursor.Offset(), static_cast<unsigned int>(cursor.Left()),
                                                 origin, pool, &m_pSurface);
    }
    return 0;
}

uint64_t CKoDetectWorkPieceSlotResult::HeldBytes() const
{
    return KoCapacityBytes(m_3DLines) + KoCapacityBytes(m_2DLines) + KoCapacityBytes(m_3DCorners) +
           KoCapacityBytes(m_2DCorners);
}

void CKoDetectWorkPieceSlotResult::Trim()
{
    // Only the array storage is given up here; the image stays until ClearResource or SetSurface.
    KoFreeStorage(m_3DLines);
    KoFreeStorage(m_2DLines);
    KoFreeStorage(m_3DCorners);
    KoFreeStorage(m_2DCorners);
}

uint64_t CKoDetectWorkPieceSlotResult::InUseBytes() const
{
    return sizeof(*this) + HeldBytes() + KoSurfaceBytes(m_pSurface);
}
