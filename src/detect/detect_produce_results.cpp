#include "detect/detect_produce_results.h"

#include "detect/result_helpers.h"
#include "foundation/shape_convert.h"
#include "foundation/le_read.h"
#include "tarsa/base/image_utils.h"

namespace {

// Red dates and asparagus records are 104 bytes; a cow teat point record 128.
const unsigned int c_nProduceRecordSize = 104;
const unsigned int c_nTeatRecordSize = 128;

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
    m_dArea = KoReadLEDouble(data);
    m_dSize[0] = KoReadLEDouble(data + 16);
    m_dSize[1] = KoReadLEDouble(data + 24);
    m_dSize[2] = KoReadLEDouble(data + 32);
    m_objectBox = SKoNLROIRect{KoReadLEInt32(data + 40), KoReadLEInt32(data + 44), KoReadLEInt32(data + 48),
                               KoReadLEInt32(data + 52)};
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
    m_nPosY = KoTruncToPixel(KoReadLEDouble(data));
    m_dLength = KoReadLEDouble(data + 8);
    m_nPosX = KoReadLEInt32(data + 16);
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
    const int32_t total = KoReadLEInt32(data);
    const int32_t valid = KoReadLEInt32(data + 4);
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
        const uint32_t number = KoReadLE32(data + at);
        SKoNL3DPosition& space = m_3DPoints[i];
        space.nIndex = number;
        space.nReserved = 0;
        space.x = KoReadLEDouble(data + at + 56);
        space.y = KoReadLEDouble(data + at + 64);
        space.z = KoReadLEDouble(data + at + 72);
        SKoNL2DPosition& image = m_2DPoints[i];
        image.nIndex = number;
        image.left = KoMakePixel(KoReadLEDouble(data + at + 8), KoReadLEDouble(data + at + 16));
        image.right = KoMakePixel(KoReadLEDouble(data + at + 32), KoReadLEDouble(data + at + 40));
    }
    const unsigned long long imageAt = 8ull + static_cast<unsigned long long>(total) * c_nTeatRecordSize;
    DecodeTrailingImage(data, imageAt, length, pool, &m_pSurface);
    return 0;
}
