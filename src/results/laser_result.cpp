/*
 * Keeps a laser frame and decodes it lazily. SetResultData only stores the frame; the first
 * surface, 3D or 2D query runs Decode, which locks the payload, parses it and fills the 3D points
 * and the images. Pixels are left pending until a 2D query or a format-1 decoding asks for them,
 * and are then projected from the payload's records. The point count, images and after-processing
 * parameters live in m_frame, which all these steps share.
 */
#include "results/laser_result.h"

#include "results/laser_payload.h"
#include "foundation/laser_point_math.h"

CKoDetectLaserResult::~CKoDetectLaserResult() = default;

int CKoDetectLaserResult::SetResultData(IKoTarsaResultDataMemBlock* payload, IKoSurfacePool* surfacePool,
                                        SKoNLROIRect const& leftROI, SKoNLROIRect const& rightROI, double* qMatrix,
                                        unsigned long long timeStamp, unsigned long long frameIndex,
                                        unsigned int fixDisparity)
{
    // Nothing is parsed here, so a malformed payload still gives 0 and only shows up in Decode.
    m_frame.Take(payload, surfacePool, leftROI, rightROI, qMatrix, timeStamp, frameIndex, fixDisparity);
    return 0;
}

void CKoDetectLaserResult::ClearResource()
{
    m_2DPositions.clear();
    m_3DPositions.clear();
    // Drops the projection owed to the old frame. m_keptRecords needs no clearing, since it is
    // read only after a slow decoding has refilled it.
    m_bPixelsPending = false;
    m_frame.Clear();
}

uint64_t CKoDetectLaserResult::HeldBytes() const
{
    return KoCapacityBytes(m_2DPositions) + KoCapacityBytes(m_3DPositions) + KoCapacityBytes(m_keptRecords) +
           KoCapacityBytes(m_3DPointsF) + KoCapacityBytes(m_leftPixels) + KoCapacityBytes(m_rightPixels);
}

void CKoDetectLaserResult::Trim()
{
    KoFreeStorage(m_2DPositions);
    KoFreeStorage(m_3DPositions);
    KoFreeStorage(m_keptRecords);
    KoFreeStorage(m_3DPointsF);
    KoFreeStorage(m_leftPixels);
    KoFreeStorage(m_rightPixels);
}

uint64_t CKoDetectLaserResult::InUseBytes() const
{
    // The payload and images belong to the frame and are not part of HeldBytes, so they are added
    // here.
    return sizeof(*this) + HeldBytes() + KoPayloadBytes(m_frame.pPayload) + KoSurfaceBytes(m_frame.pLeftImage) +
           KoSurfaceBytes(m_frame.pRightImage);
}

bool CKoDetectLaserResult::GetSurface(IKoSurface** left, IKoSurface** right)
{
    // The images come out of the same pass as the points, so the frame has to be decoded before
    // they can be queried.
    Decode(KoResultData3DPosition);
    m_frame.QueryImages(left, right);
    return m_frame.pLeftImage != nullptr;
}

void CKoDetectLaserResult::GetDesc(char* desc)
{
    _kostrcpy(desc, 255, "Laser");
}

int CKoDetectLaserResult::ProcessResult(SKoLaserResultAfterProcParam const& param)
{
    m_frame.SetParam(param);
    return 0;
}

void* CKoDetectLaserResult::Get3DResult(EKoResultDataType type, int& count)
{
    Decode(type);
    // This is the number of kept points, not the array size: with 1000 records of which 40 are
    // filtered out, count is 960 while the array still has 1000 slots. The elements are
    // SKoNL3DPosition for either format.
    count = static_cast<int>(m_frame.nPointCount);
    return m_3DPositions.data();
}

void* CKoDetectLaserResult::Get2DResult(EKoResultDataType type, int& count)
{
    Decode(type);
    // Has to run after Decode, which sets the pending flag, and before data() is taken, because it
    // may resize the pixel array.
    ProjectPendingPixels();
    count = static_cast<int>(m_frame.nPointCount);
    return m_2DPositions.data();
}

void CKoDetectLaserResult::GetOffsetValue(double& xOffset, double& secondOffset)
{
    xOffset = m_frame.param.XOffset;
    secondOffset = m_frame.param.SecondOffset;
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
    // XOffset is left out on purpose: the fast path applies it while copying, so an offset alone
    // does not need the slow path.
    SKoLaserResultAfterProcParam const& param = m_frame.param;
    return param.EnableRefLine || param.FilterFlags != 0 || param.FlipY != 0;
}

int CKoDetectLaserResult::Decode(EKoResultDataType type)
{
    if (m_frame.IsDecoded(type)) {
        return 0;
    }
    // Pixels still pending belong to the previous decoding; a decoding that fails would not reset
    // the flag itself.
    m_bPixelsPending = false;
    // Stays -1 for a type that is neither of the two point formats.
    int result = -1;
    if (type == KoResultData3DPosition || type == KoResultData3DPointF) {
        result = c_nKoLaserPayloadUnreadable;
        if (m_frame.pPayload != nullptr) {
            IKoMemBlock::SKoLockMemory lock{};
            const bool locked = m_frame.pPayload->LockMemory(lock);
            // A failed lock passes a null address on, which the parser reports as unreadable, the
            // same code as for a missing payload.
            unsigned char* data = locked ? lock.pData : nullptr;
            result = type == KoResultData3DPosition ? _DecodeFormat0(data, lock.nLength)
                                                    : _DecodeFormat1(data, lock.nLength);
            if (locked) {
                m_frame.pPayload->UnLockMemory();
            }
        }
    }
    // Marked whatever the result, so a payload that fails is not parsed again by each query.
    m_frame.MarkDecoded(type);
    return result;
}

int CKoDetectLaserResult::_DecodeFormat0(unsigned char* data, uint32_t length)
{
    SKoLaserPayloadView view;
    const int parsed = KoParseLaserPayload(data, length, view);
    if (parsed == c_nKoLaserPayloadUnreadable) {
        return parsed;
    }
    // The path is chosen before truncation is reported because the code depends on it: -59997
    // without after-processing, -79982 with it.
    const bool fast = !_HasAfterProcessing();
    if (parsed != 0) {
        return fast ? c_nKoLaserFastPathTruncated : c_nKoLaserPayloadTruncated;
    }
    // The parser has checked that all records fit. Without a marker and with N = 100, they start
    // at byte 4 and the images at 4 + 100 * 32 = 3204.
    unsigned char const* records = data + view.nRecordsOffset;
    if (fast) {
        _DecodeFast(records, view.nCount);
    } else {
        _DecodeSlow(records, view.nCount);
    }
    // Images do not affect the return value: points stay valid when an image is cut short.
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
    // The loop below reads m_2DPositions, so the pixels cannot stay pending here.
    ProjectPendingPixels();
    m_3DPointsF.resize(m_frame.nPointCount);
    m_leftPixels.resize(m_frame.nPointCount);
    m_rightPixels.resize(m_frame.nPointCount);
    for (uint32_t i = 0; i < m_frame.nPointCount; ++i) {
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
    KoCopyLaserRecords(records, count, m_frame.param.XOffset, m_3DPositions.data());
    m_frame.nPointCount = count;
    m_nDecodedRecords = count;
    // No record is dropped on this path, so pixel pair i belongs to record i and no kept list is
    // needed.
    m_bPixelsNumbered = false;
    m_bPixelsPending = true;
}

void CKoDetectLaserResult::_DecodeSlow(unsigned char const* records, uint32_t count)
{
    // Both arrays get room for all N records because the number kept is known only afterwards. If
    // records 1 and 3 of five are dropped, nPointCount becomes 3 and the first three entries of
    // m_keptRecords stand for records 0, 2 and 4.
    m_3DPositions.resize(count);
    m_keptRecords.resize(count);
    m_frame.nPointCount =
        KoDecodeLaserPoints(records, count, m_frame.param, m_3DPositions.data(), m_keptRecords.data());
    m_nDecodedRecords = count;
    m_bPixelsNumbered = true;
    m_bPixelsPending = true;
}

// Projects from the raw records rather than from m_3DPositions, whose points already carry the x
// offset and any correction or flip and would land on other pixels.
void CKoDetectLaserResult::ProjectPendingPixels()
{
    if (!m_bPixelsPending) {
        return;
    }
    m_bPixelsPending = false;
    if (m_frame.pPayload == nullptr) {
        return;
    }
    IKoMemBlock::SKoLockMemory lock{};
    if (!m_frame.pPayload->LockMemory(lock)) {
        return;
    }
    SKoLaserPayloadView view;
    // The payload parsed when its points were decoded; it has not changed.
    if (KoParseLaserPayload(lock.pData, lock.nLength, view) == 0 && view.nCount == m_nDecodedRecords) {
        m_2DPositions.resize(m_nDecodedRecords);  // every field of each kept pair is written
        // The kept list leads from each kept point back to its record; on the fast path it is null
        // and may hold entries of an earlier frame.
        KoProjectLaserRecords(lock.pData + view.nRecordsOffset, m_bPixelsNumbered ? m_keptRecords.data() : nullptr,
                              m_frame.nPointCount, m_frame.QMatrix, m_frame.nFixDisparity, m_2DPositions.data(),
                              m_bPixelsNumbered);
    }
    m_frame.pPayload->UnLockMemory();
}

void CKoDetectLaserResult::_DecodeImages(unsigned char* data, uint32_t length, uint32_t offset)
{
    // With 4 bytes or fewer after the records, both image slots stay as they are.
    KoDecodeLaserImages(data, length, offset, m_frame.leftROI, m_frame.rightROI, m_frame.pSurfacePool,
                        &m_frame.pLeftImage, &m_frame.pRightImage);
}
