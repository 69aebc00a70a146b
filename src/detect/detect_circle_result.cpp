/*
 * Turns one binary circle payload into two parallel object lists, one in 3D as sent and one in 2D
 * computed from it, plus up to two images. SetResultData drives the work: it clears the old
 * result, stores the Q matrix, skips an optional marker, lets _ParseDetectParam read the objects
 * and hands the remaining bytes to _DecodeImages. The object records hold plain pointers to circle
 * and point arrays owned by separate storage vectors, so records and storage must be dropped
 * together. The memory figures at the end count the reusable tables apart from the arrays.
 */
#include "detect/detect_circle_result.h"

#include <cstring>

#include "detect/result_helpers.h"
#include "detect/shape_decode.h"
#include "foundation/le_read.h"
#include "foundation/laser_point_math.h"
#include "tarsa/base/image_utils.h"

namespace {

// Smallest encodings in the detection section: an object header (type, two
// regions, circle count), a circle without points (value, three points, point
// count) and one point pair. A count is believed only if its elements fit.
const unsigned int c_nObjectHeaderSize = 4 + 16 + 16 + 4;
// The sums come to 40 bytes for an object header, 44 for a circle header and 24 for a point pair.
// One object with one circle of two points thus takes 40 + 44 + 2 * 24 = 132 bytes behind the
// object count.
const unsigned int c_nCircleHeaderSize = 4 + 3 * 12 + 4;
const unsigned int c_nPointPairSize = 2 * 12;

// Reads 12 bytes without a bounds check, so the caller must already have claimed them from a
// cursor.
SKoNL3DPointF LoadPointF(unsigned char const* at)
{
    return SKoNL3DPointF{KoReadLEFloat(at), KoReadLEFloat(at + 4), KoReadLEFloat(at + 8)};
}

bool ReadPointF(CKoLeCursor& cursor, SKoNL3DPointF& point)
{
    unsigned char const* at = nullptr;
    // The struct's size serves as the encoded size here, so SKoNL3DPointF has to stay three packed
    // floats, the 12 bytes that c_nCircleHeaderSize counts for each point.
    if (!cursor.TakeRecords(1, sizeof(SKoNL3DPointF), at)) {
        return false;
    }
    point = LoadPointF(at);
    return true;
}

// The encoded order is x, width, y, height, not the usual x, y, width, height. Swapping the middle
// reads would still succeed but give wrong regions.
bool ReadRect(CKoLeCursor& cursor, SKoNLROIRect& rect)
{
    return cursor.ReadI32(rect.nX) && cursor.ReadI32(rect.nWidth) && cursor.ReadI32(rect.nY) &&
           cursor.ReadI32(rect.nHeight);
}

// Allocates a zeroed array of n elements kept in the given storage; null for 0.
template <typename T>
T* NewArray(std::vector<std::unique_ptr<T[]>>& storage, uint32_t n)
{
    if (n == 0) {
        return nullptr;
    }
    // When the storage vector grows it moves the owning pointers, not the arrays, so addresses
    // handed out earlier stay good until the storage is cleared.
    storage.push_back(std::make_unique<T[]>(n));
    return storage.back().get();
}

}  // namespace

CKoDetectCircleResult::~CKoDetectCircleResult()
{
    ClearResource();
}

// Clears the records along with the arrays they point to, so no record is left with a dangling
// pointer. Clearing a vector keeps its capacity, which is the room HeldBytes reports and the next
// payload reuses.
void CKoDetectCircleResult::_FreeObjects()
{
    m_3DObjects.clear();
    m_2DObjects.clear();
    m_3DCircleArrays.clear();
    m_2DCircleArrays.clear();
    m_3DPointArrays.clear();
    m_2DPointArrays.clear();
}

void CKoDetectCircleResult::ClearResource()
{
    KoSafeRelease(&m_pLeftSurface);
    KoSafeRelease(&m_pRightSurface);
    m_nTimeStamp = 0;
    m_nFrameIndex = 0;
    m_bValid = true;
    _FreeObjects();
    std::memset(m_QMatrix, 0, sizeof(m_QMatrix));
}

bool CKoDetectCircleResult::GetSurface(IKoSurface** left, IKoSurface** right)
{
    if (left == nullptr) {
        return false;
    }
    // The outcome for the right image is dropped: the return value speaks for the left one alone.
    // Without a left output neither image is handed out.
    if (right != nullptr) {
        KoHandOutSurface(m_pRightSurface, right);
    }
    return KoHandOutSurface(m_pLeftSurface, left);
}

// The pointer leads into the result's own storage and holds only until the next clear, trim or
// decode. Entry i here and entry i of the 2D list describe the same object.
SKoNL3DCircleObjectResult* CKoDetectCircleResult::GetCircle3DResult(int& count)
{
    count = static_cast<int>(m_3DObjects.size());
    return m_3DObjects.data();
}

SKoNL2DCircleObjectResult* CKoDetectCircleResult::GetCircle2DResult(int& count)
{
    count = static_cast<int>(m_2DObjects.size());
    return m_2DObjects.data();
}

int CKoDetectCircleResult::SetResultData(unsigned char* data, unsigned int length, IKoSurfacePool* pool,
                                         SKoNLROIRect const& leftROI, SKoNLROIRect const& rightROI,
                                         unsigned long long timeStamp, unsigned long long frameIndex,
                                         double const* qMatrix)
{
    if (data == nullptr || length == 0) {
        return c_nKoShapeNoPayload;
    }
    // Must come before the matrix copy, because clearing zeroes the matrix. The matrix in turn
    // must be in place before parsing, which uses it to compute the 2D points; with a null qMatrix
    // it stays all zero.
    ClearResource();
    if (qMatrix != nullptr) {
        std::memcpy(m_QMatrix, qMatrix, sizeof(m_QMatrix));
    }

    // A first word with a non-zero top byte is a marker; with zero low bits it
    // is followed by two time words. Otherwise it is already the object count.
    CKoLeCursor cursor(data, length);
    uint32_t word = 0;
    size_t skipped = 0;
    // The word is only peeked at, so an object count stays in place for the parser. For example
    // 0x01000000 skips 12 bytes, 0x01000005 skips 4, and a plain 5 skips none.
    if (cursor.U32At(0, word) && (word & 0xFF000000u) != 0) {
        skipped = (word & 0x00FFFFFFu) == 0 ? 12 : 4;
    }
    if (!cursor.Skip(skipped)) {
        m_bValid = false;
        return c_nKoShapeBadRecords;
    }

    unsigned int consumed = 0;
    const int status =
        _ParseDetectParam(data + cursor.Offset(), static_cast<unsigned int>(cursor.Left()), consumed);
    if (status != 0) {
        // The clear has set the flag to true, so a failure has to reset it. The time stamp and
        // frame index stay 0, as they are stored only after a successful parse.
        m_bValid = false;
        return status;
    }
    // The parser measured this size within the same bytes, so the skip cannot run past the end.
    cursor.Skip(consumed);
    _DecodeImages(data + cursor.Offset(), static_cast<unsigned int>(cursor.Left()), pool, leftROI, rightROI);
    m_nTimeStamp = timeStamp;
    m_nFrameIndex = frameIndex;
    return 0;
}

void CKoDetectCircleResult::_DecodeImages(unsigned char* data, unsigned int length, IKoSurfacePool* pool,
                                          SKoNLROIRect const& leftROI, SKoNLROIRect const& rightROI)
{
    IKoSurface** slots[2] = {&m_pLeftSurface, &m_pRightSurface};
    const SKoNL2DPoint origins[2] = {{leftROI.nX, leftROI.nY}, {rightROI.nX, rightROI.nY}};
    CKoLeCursor cursor(data, length);
    for (int eye = 0; eye < 2; ++eye) {
        uint32_t size = 0;
        // A length word with nothing after it ends the images too.
        if (cursor.Left() <= 4 || !cursor.ReadU32(size) || !cursor.Holds(size, 1)) {
            // A block longer than the payload is not decoded; nothing follows it.
            return;
        }
        // A zero size means no image for this eye, and the loop goes on to the next block. A
        // failed decode is ignored too: it neither stops the other eye nor changes the status of
        // the result.
        if (size != 0) {
            (void)KoImageUtils::CompressData2Surface(data + cursor.Offset(), size, origins[eye], pool, slots[eye]);
        }
        cursor.Skip(size);
    }
}

// Expects a cleared result with the Q matrix already stored, as SetResultData prepares it. On
// success consumed tells where the images begin: one object with one circle of two points gives 4
// + 132 = 136. On failure consumed is not written.
int CKoDetectCircleResult::_ParseDetectParam(unsigned char* data, unsigned int length, unsigned int& consumed)
{
    CKoLeCursor cursor(data, length);
    int32_t objectCount = 0;
    if (!cursor.ReadI32(objectCount)) {
        return c_nKoShapeBadRecords;
    }
    if (objectCount <= 0) {
        consumed = static_cast<unsigned int>(cursor.Offset());
        return 0;
    }
    // Bounds the allocation before it happens: with 1000 bytes left, at most 25 objects of 40
    // bytes are accepted. This is a lower limit on the need, so the circles and points are checked
    // again as they are reached.
    if (!cursor.Holds(static_cast<uint32_t>(objectCount), c_nObjectHeaderSize)) {
        return c_nKoShapeBadRecords;
    }

    m_3DObjects.resize(static_cast<size_t>(objectCount));
    m_2DObjects.resize(static_cast<size_t>(objectCount));
    for (size_t i = 0; i < m_3DObjects.size(); ++i) {
        SKoNL3DCircleObjectResult& object3D = m_3DObjects[i];
        SKoNL2DCircleObjectResult& object2D = m_2DObjects[i];
        int32_t type = 0;
        int32_t circleCount = 0;
        // The negative test must precede the cast, which would turn -1 into a huge unsigned count.
        // Any failure drops the objects already decoded as well, so callers never see a partial
        // list.
        if (!cursor.ReadI32(type) || !ReadRect(cursor, object3D.LeftRegion) ||
            !ReadRect(cursor, object3D.RightRegion) || !cursor.ReadI32(circleCount) || circleCount < 0 ||
            !cursor.Holds(static_cast<uint32_t>(circleCount), c_nCircleHeaderSize)) {
            _FreeObjects();
            return c_nKoShapeBadRecords;
        }
        object3D.CircleType = static_cast<EKoNL3DCircleType>(type);
        object2D.CircleType = object3D.CircleType;
        object2D.LeftRegion = object3D.LeftRegion;
        object2D.RightRegion = object3D.RightRegion;
        const uint32_t circles = static_cast<uint32_t>(circleCount);
        object3D.Circles = NewArray(m_3DCircleArrays, circles);
        object2D.Circles = NewArray(m_2DCircleArrays, circles);
        object3D.CircleCount = circles;
        object2D.CircleCount = circles;

        for (uint32_t j = 0; j < circles; ++j) {
            SKoNL3DCircleResult& circle3D = object3D.Circles[j];
            SKoNL2DCircleResult& circle2D = object2D.Circles[j];
            uint32_t pointCount = 0;
            unsigned char const* pairs = nullptr;
            // TakeRecords claims all the pairs of the circle at once, before the point arrays are
            // allocated, so the loop below can read them without further checks.
            if (!cursor.ReadFloat(circle3D.Value) || !ReadPointF(cursor, circle3D.Point) ||
                !ReadPointF(cursor, circle3D.Point2) || !ReadPointF(cursor, circle3D.Point3) ||
                !cursor.ReadU32(pointCount) || !cursor.TakeRecords(pointCount, c_nPointPairSize, pairs)) {
                _FreeObjects();
                return c_nKoShapeBadRecords;
            }
            circle2D.Value = static_cast<double>(circle3D.Value);
            // Only the first of the three points gets a 2D counterpart; Point2 and Point3 exist in
            // the 3D record alone.
            KoMatrixUtils::Calc2DFrom3D(m_QMatrix, circle3D.Point, circle2D.LeftPoint, circle2D.RightPoint, 0);
            circle3D.Points = NewArray(m_3DPointArrays, pointCount);
            circle3D.Points2 = NewArray(m_3DPointArrays, pointCount);
            circle2D.LeftPoints = NewArray(m_2DPointArrays, pointCount);
            circle2D.RightPoints = NewArray(m_2DPointArrays, pointCount);
            circle3D.PointCount = pointCount;
            circle2D.PointCount = pointCount;
            for (uint32_t k = 0; k < pointCount; ++k) {
                // A pair is two 3D points back to back: bytes 0 to 11 go to Points and bytes 12 to
                // 23 to Points2. Only the first one is converted to left and right image points.
                unsigned char const* pair = pairs + static_cast<size_t>(k) * c_nPointPairSize;
                circle3D.Points[k] = LoadPointF(pair);
                circle3D.Points2[k] = LoadPointF(pair + 12);
                KoMatrixUtils::Calc2DFrom3D(m_QMatrix, circle3D.Points[k], circle2D.LeftPoints[k],
                                            circle2D.RightPoints[k], 0);
            }
        }
    }
    consumed = static_cast<unsigned int>(cursor.Offset());
    return 0;
}

// The object records' arrays are freed by a clear; their tables keep their room.
uint64_t CKoDetectCircleResult::HeldBytes() const
{
    return KoCapacityBytes(m_3DObjects) + KoCapacityBytes(m_2DObjects) + KoCapacityBytes(m_3DCircleArrays) +
           KoCapacityBytes(m_2DCircleArrays) + KoCapacityBytes(m_3DPointArrays) + KoCapacityBytes(m_2DPointArrays);
}

// Covers the same six tables as HeldBytes and _FreeObjects; a new table has to be added to all
// three.
void CKoDetectCircleResult::Trim()
{
    KoFreeStorage(m_3DObjects);
    KoFreeStorage(m_2DObjects);
    KoFreeStorage(m_3DCircleArrays);
    KoFreeStorage(m_2DCircleArrays);
    KoFreeStorage(m_3DPointArrays);
    KoFreeStorage(m_2DPointArrays);
}

// Walks the 3D list only, since the 2D list has the same circle and point counts, and adds the
// element sizes of both.
uint64_t CKoDetectCircleResult::InUseBytes() const
{
    uint64_t arrays = 0;
    for (SKoNL3DCircleObjectResult const& object : m_3DObjects) {
        arrays += uint64_t{object.CircleCount} * (sizeof(SKoNL3DCircleResult) + sizeof(SKoNL2DCircleResult));
        for (uint32_t i = 0; i < object.CircleCount && object.Circles != nullptr; ++i) {
            // Two 3D and two 2D points a point of the circle.
            arrays += uint64_t{object.Circles[i].PointCount} * 2 * (sizeof(SKoNL3DPointF) + sizeof(SKoNL2DPoint));
        }
    }
    return sizeof(*this) + HeldBytes() + arrays + KoSurfaceBytes(m_pLeftSurface) + KoSurfaceBytes(m_pRightSurface);
}
