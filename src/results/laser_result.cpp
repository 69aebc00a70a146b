#include "results/laser_result.h"

#include <cstring>

#include "results/laser_payload.h"
#include "results/laser_point_math.h"

CKoDetectLaserResult::~CKoDetectLaserResult()
{
    KoSafeRelease(&m_pLeftImage);
    KoSafeRelease(&m_pRightImage);
    KoSafeRelease(&m_pSurfacePool);
    KoSafeRelease(&m_pPayload);
}

int CKoDetectLaserResult::SetResultData(IKoTarsaResultDataMemBlock* payload, IKoSurfacePool* surfacePool,
                                        SKoNLROIRect const& leftROI, SKoNLROIRect const& rightROI, double* qMatrix,
                                        unsigned long long timeStamp, unsigned long long frameIndex,
                                        unsigned int fixDisparity)
{
    KoSafeAddRef(surfacePool);
    KoSafeRelease(&m_pSurfacePool);
    m_pSurfacePool = surfacePool;
    KoSafeAddRef(payload);
    KoSafeRelease(&m_pPayload);
    m_pPayload = payload;
    m_leftROI = leftROI;
    m_rightROI = rightROI;
    if (qMatrix != nullptr) {
        std::memcpy(m_QMatrix, qMatrix, sizeof(m_QMatrix));
    }
    m_nTimeStamp = timeStamp;
    m_nFrameIndex = frameIndex;
    m_nFixDisparity = fixDisparity;
    m_bDirty = true;  // a new payload is decoded at the next query
    return 0;
}

void CKoDetectLaserResult::ClearResource()
{
    m_2DPositions.clear();
    m_3DPositions.clear();
    KoSafeRelease(&m_pLeftImage);
    KoSafeRelease(&m_pRightImage);
    m_nTimeStamp = 0;
    m_nFrameIndex = 0;
    KoSafeRelease(&m_pSurfacePool);
    KoSafeRelease(&m_pPayload);
    m_bDirty = true;
    m_param.Reset();
    std::memset(m_QMatrix, 0, sizeof(m_QMatrix));
    m_nPointCount = 0;
}

bool CKoDetectLaserResult::GetSurface(IKoSurface** left, IKoSurface** right)
{
    Decode(KoResultData3DPosition);
    if (left != nullptr) {
        *left = m_pLeftImage;
        KoSafeAddRef(m_pLeftImage);
    }
    if (right != nullptr) {
        *right = m_pRightImage;
        KoSafeAddRef(m_pRightImage);
    }
    return m_pLeftImage != nullptr;
}

void CKoDetectLaserResult::GetDesc(char* desc)
{
    _kostrcpy(desc, 255, "Laser");
}

int CKoDetectLaserResult::ProcessResult(SKoLaserResultAfterProcParam const& param)
{
    if (!(param == m_param)) {
        m_param = param;
        m_bDirty = true;
    }
    return 0;
}

void* CKoDetectLaserResult::Get3DResult(EKoResultDataType type, int& count)
{
    Decode(type);
    count = static_cast<int>(m_nPointCount);
    return m_3DPositions.data();
}

void* CKoDetectLaserResult::Get2DResult(EKoResultDataType type, int& count)
{
    Decode(type);
    count = static_cast<int>(m_nPointCount);
    return m_2DPositions.data();
}

void CKoDetectLaserResult::GetOffsetValue(double& xOffset, double& secondOffset)
{
    xOffset = m_param.XOffset;
    secondOffset = m_param.SecondOffset;
}

float CKoDetectLaserResult::GetSwingAngle(bool& valid)
{
    valid = false;
    return 0.0f;
}

unsigned int CKoDetectLaserResult::GetDValue(unsigned int& value)
{
    (void)value;
    return 0xFFFFFFFFu;
}

void CKoDetectLaserResult::GetVolume(SKoCoalBlockData* data, float* volume)
{
    (void)data;
    (void)volume;
}

bool CKoDetectLaserResult::_HasAfterProcessing() const
{
    return m_param.EnableRefLine || m_param.FilterFlags != 0 || m_param.FlipY != 0;
}

int CKoDetectLaserResult::Decode(EKoResultDataType type)
{
    if (static_cast<uint32_t>(type) == m_nLastFormat && !m_bDirty) {
        return 0;
    }
    int result = -1;
    if (type == KoResultData3DPosition || type == KoResultData3DPointF) {
        result = c_nKoLaserPayloadUnreadable;
        if (m_pPayload != nullptr) {
            IKoMemBlock::SKoLockMemory lock{};
            const bool locked = m_pPayload->LockMemory(lock);
            unsigned char* data = locked ? lock.pData : nullptr;
            result = type == KoResultData3DPosition ? _DecodeFormat0(data, lock.nLength)
                                                    : _DecodeFormat1(data, lock.nLength);
            if (locked) {
                m_pPayload->UnLockMemory();
            }
        }
    }
    m_bDirty = false;
    m_nLastFormat = static_cast<uint32_t>(type);
    return result;
}

int CKoDetectLaserResult::_DecodeFormat0(unsigned char* data, uint32_t length)
{
    SKoLaserPayloadView view;
    const int parsed = KoParseLaserPayload(data, length, view);
    if (parsed == c_nKoLaserPayloadUnreadable) {
        return parsed;
    }
    const bool fast = !_HasAfterProcessing();
    if (parsed != 0) {
        return fast ? c_nKoLaserFastPathTruncated : c_nKoLaserPayloadTruncated;
    }
    unsigned char const* records = data + view.nRecordsOffset;
    if (fast) {
        _DecodeFast(records, view.nCount);
    } else {
        _DecodeSlow(records, view.nCount);
    }
    _DecodeImages(data, length, view.nImagesOffset);
    return 0;
}

// A format-1 request yields what the result hands out: the format-0 arrays,
// decoded with the same after-processing. The float points and the separate
// pixel arrays mirror the kept points in single precision.
int CKoDetectLaserResult::_DecodeFormat1(unsigned char* data, uint32_t length)
{
    const int result = _DecodeFormat0(data, length);
    if (result != 0) {
        return result;
    }
    m_3DPointsF.resize(m_nPointCount);
    m_leftPixels.resize(m_nPointCount);
    m_rightPixels.resize(m_nPointCount);
    for (uint32_t i = 0; i < m_nPointCount; ++i) {
        SKoNL3DPosition const& point = m_3DPositions[i];
        m_3DPointsF[i] = SKoNL3DPointF{static_cast<float>(point.x), static_cast<float>(point.y),
                                       static_cast<float>(point.z)};
        m_leftPixels[i] = m_2DPositions[i].left;
        m_rightPixels[i] = m_2DPositions[i].right;
    }
    return 0;
}

void CKoDetectLaserResult::_DecodeFast(unsigned char const* records, uint32_t count)
{
    m_3DPositions.resize(count);
    m_2DPositions.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        SKoNL3DPosition& point = m_3DPositions[i];
        SKoNL2DPosition& pixels = m_2DPositions[i];
        KoStoreRecordPoint(records + static_cast<size_t>(i) * c_nKoLaserRecordSize, point);
        KoMatrixUtils::Calc2DFrom3D(m_QMatrix, point, pixels.left, pixels.right, m_nFixDisparity);
        point.x += m_param.XOffset;
    }
    m_nPointCount = count;
}

void CKoDetectLaserResult::_DecodeSlow(unsigned char const* records, uint32_t count)
{
    m_3DPositions.resize(count);
    m_2DPositions.resize(count);
    const SKoLaserDecodeSettings settings{m_QMatrix, m_nFixDisparity, &m_param};
    m_nPointCount = KoDecodeLaserRecords(records, count, settings, m_3DPositions.data(), m_2DPositions.data());
}

void CKoDetectLaserResult::_DecodeImages(unsigned char* data, uint32_t length, uint32_t offset)
{
    KoDecodeLaserImages(data, length, offset, m_leftROI, m_rightROI, m_pSurfacePool, &m_pLeftImage,
                        &m_pRightImage);
}
