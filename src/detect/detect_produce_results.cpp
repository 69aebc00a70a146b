/*
 * Decodes the results of the three produce detections from fixed-size little-endian records with
 * an optional image behind them. Red dates and asparagus read a single record into plain fields;
 * cow teats read two counts and a run of records into parallel 2D and 3D lists. In each case the
 * records are checked before the held values change, so a payload refused with -1 leaves the
 * previous result as it was. The image is optional and has no influence on the returned status.
 */
#include "detect/detect_produce_results.h"

#include "detect/result_helpers.h"
#include "foundation/shape_convert.h"
#include "foundation/le_read.h"
#include "tarsa/base/image_utils.h"

namespace {

// Red dates and asparagus records are 104 bytes; a cow teat point record 128.
const unsigned int c_nProduceRecordSize = 104;
const unsigned int c_nTeatRecordSize = 128;

// Replaces the held image by the one in the bytes the cursor has left (data
// is the start of the cursor's bytes), if any.
void DecodeTrailingImage(unsigned char* data, CKoLeCursor const& rest, IKoSurfacePool* pool, IKoSurface** image)
{
    // Released before anything else, so a payload without an image, or a call without a pool,
    // cannot leave the previous image beside new values.
    KoSafeRelease(image);
    // The decoder's outcome is ignored on purpose of the status: the numbers are already stored
    // and count as a result without a picture.
    if (pool != nullptr && rest.Left() > 0) {
        const SKoNL2DPoint origin{0, 0};
        (void)KoImageUtils::CompressData2Surface(data + rest.Offset(), static_cast<unsigned int>(rest.Left()), origin,
                                                 pool, image);
    }
}

}  // namespace

// ---- red dates ----------------------------------------------------------------

CKoDetectRedDatesResult::~CKoDetectRedDatesResult()
{
    ClearResource();
}

// Drops the image only; the sizes, area and box keep their values until the next payload is
// decoded.
void CKoDetectRedDatesResult::ClearResource()
{
    KoSafeRelease(&m_pSurface);
}

bool CKoDetectRedDatesResult::GetSurface(IKoSurface** left, IKoSurface** right)
{
    (void)right;
    return KoHandOutSurface(m_pSurface, left);
}

void CKoDetectRedDatesResult::GetDesc(char* desc)
{
    KoWriteDesc(desc, "RedDates");
}

void CKoDetectRedDatesResult::GetRedDateSize(double& first, double& second, double& third)
{
    first = m_dSize[0];
    second = m_dSize[1];
    third = m_dSize[2];
}

int CKoDetectRedDatesResult::SetResultData(unsigned char* data, unsigned int length, IKoSurfacePool* pool)
{
    CKoLeCursor cursor(data, length);
    unsigned char const* r = nullptr;
    // The whole 104 bytes must be present although only part of them is read, because the image
    // starts right behind the record.
    if (!cursor.TakeRecords(1, c_nProduceRecordSize, r)) {
        return -1;
    }
    // Bytes 8 to 15 and those from 56 on are left unread. The box takes four integers in the order
    // in which SKoNLROIRect declares its members.
    m_dArea = KoReadLEDouble(r);
    m_dSize[0] = KoReadLEDouble(r + 16);
    m_dSize[1] = KoReadLEDouble(r + 24);
    m_dSize[2] = KoReadLEDouble(r + 32);
    m_objectBox =
        SKoNLROIRect{KoReadLEInt32(r + 40), KoReadLEInt32(r + 44), KoReadLEInt32(r + 48), KoReadLEInt32(r + 52)};
    DecodeTrailingImage(data, cursor, pool, &m_pSurface);
    return 0;
}

// ---- asparagus ----------------------------------------------------------------

CKoDetectAsparagusResult::~CKoDetectAsparagusResult()
{
    ClearResource();
}

void CKoDetectAsparagusResult::ClearResource()
{
    KoSafeRelease(&m_pSurface);
}

bool CKoDetectAsparagusResult::GetSurface(IKoSurface** left, IKoSurface** right)
{
    (void)right;
    return KoHandOutSurface(m_pSurface, left);
}

void CKoDetectAsparagusResult::GetDesc(char* desc)
{
    KoWriteDesc(desc, "Asparagus");
}

void CKoDetectAsparagusResult::GetObjectPos(int& x, int& y)
{
    x = m_nPosX;
    y = m_nPosY;
}

int CKoDetectAsparagusResult::SetResultData(unsigned char* data, unsigned int length, IKoSurfacePool* pool)
{
    CKoLeCursor cursor(data, length);
    unsigned char const* r = nullptr;
    if (!cursor.TakeRecords(1, c_nProduceRecordSize, r)) {
        return -1;
    }
    // The two coordinates are encoded differently: y is a double at byte 0 that has to be
    // converted to a pixel, while x is already an integer at byte 16. The length lies between them
    // at byte 8.
    m_nPosY = KoTruncToPixel(KoReadLEDouble(r));
    m_dLength = KoReadLEDouble(r + 8);
    m_nPosX = KoReadLEInt32(r + 16);
    DecodeTrailingImage(data, cursor, pool, &m_pSurface);
    return 0;
}

// ---- cow teats ----------------------------------------------------------------

CKoDetectCowNippleResult::~CKoDetectCowNippleResult()
{
    ClearResource();
}

void CKoDetectCowNippleResult::ClearResource()
{
    KoSafeRelease(&m_pSurface);
    m_2DPoints.clear();
    m_3DPoints.clear();
}

bool CKoDetectCowNippleResult::GetSurface(IKoSurface** left, IKoSurface** right)
{
    (void)right;
    return KoHandOutSurface(m_pSurface, left);
}

void CKoDetectCowNippleResult::GetDesc(char* desc)
{
    KoWriteDesc(desc, "Cow Nipple");
}

// Points into the list itself, so the pointer ends with the next clear, trim or decode. An empty
// list gives count 0, and the pointer must then not be read.
SKoNL3DPosition* CKoDetectCowNippleResult::Get3DResult(int& count)
{
    count = static_cast<int>(m_3DPoints.size());
    return m_3DPoints.data();
}

SKoNL2DPosition* CKoDetectCowNippleResult::Get2DResult(int& count)
{
    count = static_cast<int>(m_2DPoints.size());
    return m_2DPoints.data();
}

void CKoDetectCowNippleResult::SetSurface(IKoSurface* surface)
{
    KoReplaceSurface(m_pSurface, surface);
}

int CKoDetectCowNippleResult::SetResultData(unsigned char* data, unsigned int length, IKoSurfacePool* pool)
{
    // The counts, then the valid records; the image follows all the records
    // (valid or not), so it is decoded only when they all lie inside too.
    CKoLeCursor cursor(data, length);
    int32_t total = 0;
    int32_t valid = 0;
    unsigned char const* records = nullptr;
    // At least 16 bytes are required although the counts take only 8; the records start directly
    // behind the counts, at byte 8. The sign tests make the later casts to unsigned harmless.
    if (!cursor.Holds(1, 16) || !cursor.ReadI32(total) || !cursor.ReadI32(valid) || total < 0 || valid < 0 ||
        valid > total) {
        return -1;
    }
    // A second cursor at the first record, kept because the two counts lead to different places.
    // With 3 records in total and 2 valid, the points come from bytes 8 to 263 and the image
    // starts at 8 + 3 * 128 = 392.
    CKoLeCursor tail = cursor;
    if (!cursor.TakeRecords(static_cast<uint32_t>(valid), c_nTeatRecordSize, records)) {
        return -1;
    }
    m_2DPoints.resize(static_cast<size_t>(valid));
    m_3DPoints.resize(static_cast<size_t>(valid));
    for (size_t i = 0; i < m_3DPoints.size(); ++i) {
        unsigned char const* r = records + i * c_nTeatRecordSize;
        // The number goes into both lists, so a 2D entry can be matched with its 3D entry by index
        // as well as by position.
        const uint32_t number = KoReadLE32(r);
        SKoNL3DPosition& space = m_3DPoints[i];
        space.nIndex = number;
        space.nReserved = 0;
        space.x = KoReadLEDouble(r + 56);
        space.y = KoReadLEDouble(r + 64);
        space.z = KoReadLEDouble(r + 72);
        SKoNL2DPosition& image = m_2DPoints[i];
        image.nIndex = number;
        // Left and right pixels are pairs of doubles at 8 and 32; the doubles behind them, at 24
        // and 48, are skipped.
        image.left = KoMakePixel(KoReadLEDouble(r + 8), KoReadLEDouble(r + 16));
        image.right = KoMakePixel(KoReadLEDouble(r + 32), KoReadLEDouble(r + 40));
    }
    // Taking the records only moves the cursor past them to the image. If 2 valid records of 3 fit
    // in 300 bytes, the third does not: the points are kept, the old image is released and the
    // call still returns 0.
    if (tail.TakeRecords(static_cast<uint32_t>(total), c_nTeatRecordSize, records)) {
        DecodeTrailingImage(data, tail, pool, &m_pSurface);
    } else {
        KoSafeRelease(&m_pSurface);
    }
    return 0;
}

// The red dates and asparagus results keep nothing once cleared (their image
// goes back to its pool).
uint64_t CKoDetectRedDatesResult::HeldBytes() const { return 0; }

void CKoDetectRedDatesResult::Trim() {}

uint64_t CKoDetectRedDatesResult::InUseBytes() const { return sizeof(*this) + KoSurfaceBytes(m_pSurface); }

uint64_t CKoDetectAsparagusResult::HeldBytes() const { return 0; }

void CKoDetectAsparagusResult::Trim() {}

uint64_t CKoDetectAsparagusResult::InUseBytes() const { return sizeof(*this) + KoSurfaceBytes(m_pSurface); }

// Unlike the other two results, this one keeps the capacity of its lists after a clear, so it has
// something to report and to trim.
uint64_t CKoDetectCowNippleResult::HeldBytes() const
{
    return KoCapacityBytes(m_2DPoints) + KoCapacityBytes(m_3DPoints);
}

void CKoDetectCowNippleResult::Trim()
{
    KoFreeStorage(m_2DPoints);
    KoFreeStorage(m_3DPoints);
}

// The points need no term of their own, as they lie within the list capacity that HeldBytes
// already counts.
uint64_t CKoDetectCowNippleResult::InUseBytes() const
{
    return sizeof(*this) + HeldBytes() + KoSurfaceBytes(m_pSurface);
}
