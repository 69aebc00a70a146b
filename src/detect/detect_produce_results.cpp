#include "detect/detect_produce_results.h"

#include <cstring>

#include "detect/result_helpers.h"
#include "detect/shape_convert.h"
#include "tarsa/base/image_utils.h"

namespace {

// Red dates and asparagus records are 104 bytes; a cow teat point record 128.
const unsigned int c_nProduceRecordSize = 104;
const unsigned int c_nTeatRecordSize = 128;

template <typename T>
T ReadAt(unsigned char const* data, size_t offset)
{
    T value;
    std::memcpy(&value, data + offset, sizeof(T));
    return value;
}

// Replaces the held image by the one that follows the records, if any.
void DecodeTrailingImage(unsigned char* data, unsigned long long start, unsigned int length, IKoSurfacePool* pool,
                         IKoSurface** image)
{
    KoSafeRelease(image);
    if (pool != nullptr && start < length) {
        const SKoNL2DPoint origin{0, 0};
        (void)KoImageUtils::CompressData2Surface(data + start, static_cast<unsigned int>(length - start), origin,
                                                 pool, image);
    }
}

}  // namespace

// ---- red dates ----------------------------------------------------------------

CKoDetectRedDatesResult::~CKoDetectRedDatesResult()
{
    ClearResource();
}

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
    if (data == nullptr || length < c_nProduceRecordSize) {
        return -1;
    }
    m_dArea = ReadAt<double>(data, 0);
    m_dSize[0] = ReadAt<double>(data, 16);
    m_dSize[1] = ReadAt<double>(data, 24);
    m_dSize[2] = ReadAt<double>(data, 32);
    m_objectBox = ReadAt<SKoNLROIRect>(data, 40);
    DecodeTrailingImage(data, c_nProduceRecordSize, length, pool, &m_pSurface);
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
    if (data == nullptr || length < c_nProduceRecordSize) {
        return -1;
    }
    m_nPosY = KoTruncToPixel(ReadAt<double>(data, 0));
    m_dLength = ReadAt<double>(data, 8);
    m_nPosX = ReadAt<int32_t>(data, 16);
    DecodeTrailingImage(data, c_nProduceRecordSize, length, pool, &m_pSurface);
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
    if (data == nullptr || length < 16) {
        return -1;
    }
    const int32_t total = ReadAt<int32_t>(data, 0);
    const int32_t valid = ReadAt<int32_t>(data, 4);
    if (total < 0 || valid < 0 || valid > total) {
        return -1;
    }
    // The n decoded records must lie inside the payload.
    if (8ull + static_cast<unsigned long long>(valid) * c_nTeatRecordSize > length) {
        return -1;
    }
    m_2DPoints.resize(static_cast<size_t>(valid));
    m_3DPoints.resize(static_cast<size_t>(valid));
    for (size_t i = 0; i < m_3DPoints.size(); ++i) {
        const size_t at = 8 + i * c_nTeatRecordSize;
        const uint32_t number = ReadAt<uint32_t>(data, at);
        SKoNL3DPosition& space = m_3DPoints[i];
        space.nIndex = number;
        space.nReserved = 0;
        space.x = ReadAt<double>(data, at + 56);
        space.y = ReadAt<double>(data, at + 64);
        space.z = ReadAt<double>(data, at + 72);
        SKoNL2DPosition& image = m_2DPoints[i];
        image.nIndex = number;
        image.left = KoMakePixel(ReadAt<double>(data, at + 8), ReadAt<double>(data, at + 16));
        image.right = KoMakePixel(ReadAt<double>(data, at + 32), ReadAt<double>(data, at + 40));
    }
    const unsigned long long imageAt = 8ull + static_cast<unsigned long long>(total) * c_nTeatRecordSize;
    DecodeTrailingImage(data, imageAt, length, pool, &m_pSurface);
    return 0;
}
