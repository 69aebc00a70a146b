#include "detect/detect_circle_result.h"

#include <cstring>

#include "detect/result_helpers.h"
#include "detect/shape_decode.h"
#include "foundation/le_read.h"
#include "foundation/laser_point_math.h"
#include "tarsa/base/image_utils.h"
#include "tarsa/base/mem_file.h"

namespace {

// Smallest encodings in the detection section: an object header (type, two
// regions, circle count), a circle without points (value, three points, point
// count) and one point pair. A count is believed only if its elements fit.
const unsigned int c_nObjectHeaderSize = 4 + 16 + 16 + 4;
const unsigned int c_nCircleHeaderSize = 4 + 3 * 12 + 4;
const unsigned int c_nPointPairSize = 2 * 12;

bool Fits(unsigned long long count, unsigned int elementSize, unsigned int remain)
{
    return count * elementSize <= remain;
}

// Allocates a zeroed array of n elements kept in the given storage; null for 0.
template <typename T>
T* NewArray(std::vector<std::unique_ptr<T[]>>& storage, uint32_t n)
{
    if (n == 0) {
        return nullptr;
    }
    storage.push_back(std::make_unique<T[]>(n));
    return storage.back().get();
}

}  // namespace

CKoDetectCircleResult::~CKoDetectCircleResult()
{
    ClearResource();
}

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
    if (right != nullptr) {
        KoHandOutSurface(m_pRightSurface, right);
    }
    return KoHandOutSurface(m_pLeftSurface, left);
}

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
    ClearResource();
    if (qMatrix != nullptr) {
        std::memcpy(m_QMatrix, qMatrix, sizeof(m_QMatrix));
    }

    // A first word with a non-zero top byte is a marker; with zero low bits it
    // is followed by two time words. Otherwise it is already the object count.
    unsigned int skipped = 0;
    if (length >= 4) {
        const uint32_t word = KoReadLE32(data);
        if ((word & 0xFF000000u) != 0) {
            skipped = (word & 0x00FFFFFFu) == 0 ? 12 : 4;
        }
    }
    if (skipped > length) {
        m_bValid = false;
        return c_nKoShapeBadRecords;
    }

    unsigned int consumed = 0;
    const int status = _ParseDetectParam(data + skipped, length - skipped, consumed);
    if (status != 0) {
        m_bValid = false;
        return status;
    }
    const unsigned int offset = skipped + consumed;
    _DecodeImages(data + offset, length - offset, pool, leftROI, rightROI);
    m_nTimeStamp = timeStamp;
    m_nFrameIndex = frameIndex;
    return 0;
}

void CKoDetectCircleResult::_DecodeImages(unsigned char* data, unsigned int length, IKoSurfacePool* pool,
                                          SKoNLROIRect const& leftROI, SKoNLROIRect const& rightROI)
{
    IKoSurface** slots[2] = {&m_pLeftSurface, &m_pRightSurface};
    const SKoNL2DPoint origins[2] = {{leftROI.nX, leftROI.nY}, {rightROI.nX, rightROI.nY}};
    unsigned int pos = 0;
    for (int eye = 0; eye < 2; ++eye) {
        if (length - pos <= 4) {
            return;
        }
        const uint32_t size = KoReadLE32(data + pos);
        pos += 4;
        if (size > length - pos) {
            // A block longer than the payload is not decoded; nothing follows it.
            return;
        }
        if (size != 0) {
            (void)KoImageUtils::CompressData2Surface(data + pos, size, origins[eye], pool, slots[eye]);
        }
        pos += size;
    }
}

int CKoDetectCircleResult::_ParseDetectParam(unsigned char* data, unsigned int length, unsigned int& consumed)
{
    CKoMemFile file(data, length);
    file.Open(CKoMemFile::c_nModeRead);

    int32_t objectCount = 0;
    file >> objectCount;
    if (file.IsFailed()) {
        return c_nKoShapeBadRecords;
    }
    if (objectCount <= 0) {
        consumed = file.GetPos();
        return 0;
    }
    if (!Fits(static_cast<uint32_t>(objectCount), c_nObjectHeaderSize, file.GetRemain())) {
        return c_nKoShapeBadRecords;
    }

    m_3DObjects.resize(static_cast<size_t>(objectCount));
    m_2DObjects.resize(static_cast<size_t>(objectCount));
    for (size_t i = 0; i < m_3DObjects.size(); ++i) {
        SKoNL3DCircleObjectResult& object3D = m_3DObjects[i];
        SKoNL2DCircleObjectResult& object2D = m_2DObjects[i];
        int32_t circleCount = 0;
        file >> object3D.CircleType >> object3D.LeftRegion >> object3D.RightRegion >> circleCount;
        if (file.IsFailed() || circleCount < 0 ||
            !Fits(static_cast<uint32_t>(circleCount), c_nCircleHeaderSize, file.GetRemain())) {
            _FreeObjects();
            return c_nKoShapeBadRecords;
        }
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
            file >> circle3D.Value >> circle3D.Point >> circle3D.Point2 >> circle3D.Point3 >> pointCount;
            if (file.IsFailed() || !Fits(pointCount, c_nPointPairSize, file.GetRemain())) {
                _FreeObjects();
                return c_nKoShapeBadRecords;
            }
            circle2D.Value = static_cast<double>(circle3D.Value);
            KoMatrixUtils::Calc2DFrom3D(m_QMatrix, circle3D.Point, circle2D.LeftPoint, circle2D.RightPoint, 0);
            circle3D.Points = NewArray(m_3DPointArrays, pointCount);
            circle3D.Points2 = NewArray(m_3DPointArrays, pointCount);
            circle2D.LeftPoints = NewArray(m_2DPointArrays, pointCount);
            circle2D.RightPoints = NewArray(m_2DPointArrays, pointCount);
            circle3D.PointCount = pointCount;
            circle2D.PointCount = pointCount;
            for (uint32_t k = 0; k < pointCount; ++k) {
                file >> circle3D.Points[k] >> circle3D.Points2[k];
                KoMatrixUtils::Calc2DFrom3D(m_QMatrix, circle3D.Points[k], circle2D.LeftPoints[k],
                                            circle2D.RightPoints[k], 0);
            }
        }
    }
    if (file.IsFailed()) {
        _FreeObjects();
        return c_nKoShapeBadRecords;
    }
    consumed = file.GetPos();
    return 0;
}
