// The frames of the detection path, handled on the command transfer's
// receive thread: single and continuous results, images, the rebar count and
// the object notices; and the decoding of image frames.
//
// A result payload is never copied: the device wraps it in a payload
// container that keeps the received frame's memory block alive, hands the
// container to the detect factory and drops its own reference; the result
// object (or laser block) keeps the container until it is cleared.
#include <algorithm>
#include <cstring>

#include "device/device_bytes.h"
#include "device/frame_payload.h"
#include "device/tarsa_device.h"
#include "foundation/ko_ref.h"
#include "protocol/package_parser.h"
#include "tarsa/base/image_utils.h"
#include "tarsa/base/log.h"

void CKoTarsaDevice::_KeepMemBlock(IKoMemBlock*& slot, IKoMemBlock* block)
{
    KoSafeAddRef(block);
    KoSafeRelease(&slot);
    slot = block;
}

// ---- results -------------------------------------------------------------------

int CKoTarsaDevice::OnReturnDetectResult(SKoProcFunParam* param)
{
    {
        std::lock_guard<std::mutex> lock(m_DetectLock);
        KoSafeRelease(&m_pDetectResult);
    }
    if (param == nullptr) {
        return -1;
    }
    SKoCommand command;
    void* payload = nullptr;
    int payloadLength = 0;
    KoRef<IKoTarsaResultDataMemBlock> container;
    if (!KoWrapStreamFramePayload(m_pPackageParser, param->pMemBlock, command, payload, payloadLength, container.Put())) {
        return -1;
    }
    IKoDetectFactory::SKoCreateDetectResultParam record;
    std::memcpy(record.QMatrix, m_dQMatrix, sizeof(record.QMatrix));
    record.TimeStamp = m_DeviceInfo.nProtocolVersion <= 2 ? command.nUniqueID : 0;
    record.FrameIndex = 0;
    record.FixDisparity = m_nFixDisparity.load();

    uint32_t detectType = 0;
    bool laserBlockMode = false;
    {
        std::lock_guard<std::mutex> lock(m_DetectLock);
        // The region cache is read under the detect lock: a host may re-read
        // the regions while results stream in.
        record.LeftROI = m_LeftROI;
        record.RightROI = m_RightROI;
        detectType = m_nDetectType;
        laserBlockMode = m_bLaserBlockMode == 1;
    }
    // The result is made outside the detect lock (the factory takes the
    // pools' locks) and put in place under it.
    int status = -1;
    if (laserBlockMode) {
        IKoLaserEyeResultBlock* block = nullptr;
        if (m_pDetectFactory != nullptr &&
            m_pDetectFactory->CreateDetectLaserBlock(container.Get(), m_pMemBlockPool, m_pSurfacePool, record,
                                                     &block)) {
            status = 0;
        }
        std::lock_guard<std::mutex> lock(m_DetectLock);
        KoSafeRelease(&m_pLaserBlock);
        m_pLaserBlock = block;
        m_nSingleResultStatus = status == 0 ? 0 : c_nKoNoResultObject;
        ++m_nSingleResultFrames;
    } else {
        IKoDetectResult* result = nullptr;
        status = (m_pDetectFactory != nullptr &&
                  m_pDetectFactory->CreateDetectResult(detectType, container.Get(), m_pSurfacePool, record, &result))
                     ? 0
                     : c_nKoNoResultObject;
        std::lock_guard<std::mutex> lock(m_DetectLock);
        KoSafeRelease(&m_pDetectResult);
        m_pDetectResult = result;
        m_nSingleResultStatus = status == 0 ? 0 : c_nKoNoResultObject;
        ++m_nSingleResultFrames;
    }
    return status;
}

int CKoTarsaDevice::OnCmdRecvAutoDetectResult(SKoProcFunParam* param)
{
    if (m_bStopped.load()) {
        return -1;  // not streaming: the frame is dropped
    }
    if (param == nullptr) {
        return 0;
    }
    SKoCommand command;
    void* payload = nullptr;
    int payloadLength = 0;
    KoRef<IKoTarsaResultDataMemBlock> container;
    if (!KoWrapStreamFramePayload(m_pPackageParser, param->pMemBlock, command, payload, payloadLength, container.Put())) {
        return 0;
    }
    uint32_t rawStamp = 0;
    uint32_t rawIndex = 0;
    if (m_DeviceInfo.nProtocolVersion <= 2) {
        rawStamp = command.nUniqueID;
    } else {
        KoReadStreamRawStamp(static_cast<unsigned char const*>(payload), payloadLength, rawStamp, rawIndex);
    }
    _OnStreamFrame(rawStamp, rawIndex);  // the link recovery's watch
    unsigned long long stamp = 0;
    unsigned long long index = 0;
    _ProcessTimeStamp(rawStamp, rawIndex, stamp, index);
    m_pStreamHealth->OnResultFrame(index, stamp);

    IKoDetectFactory::SKoCreateDetectResultParam record;
    std::memcpy(record.QMatrix, m_dQMatrix, sizeof(record.QMatrix));
    record.TimeStamp = stamp;
    record.FrameIndex = index;
    record.FixDisparity = m_nFixDisparity.load();

    uint32_t detectType = 0;
    {
        std::lock_guard<std::mutex> lock(m_DetectLock);
        record.LeftROI = m_LeftROI;
        record.RightROI = m_RightROI;
        detectType = m_nDetectType;
    }
    if (m_pDetectFactory == nullptr) {
        return 0;  // nothing can be made of the frame
    }
    // The data callback runs under the callback lock alone: a host clearing
    // the callback waits for a call in progress, and the detect lock stays
    // free for the host's own calls meanwhile.
    {
        std::lock_guard<std::mutex> callBackLock(m_DataCallBackLock);
        if (m_pDataCallBack != nullptr) {
            KoRef<IKoLaserEyeResultBlock> block;
            if (m_pDetectFactory->CreateDetectLaserBlock(container.Get(), m_pMemBlockPool, m_pSurfacePool, record,
                                                         block.Put())) {
                _FileHostTime(block.Get(), stamp, index);
                m_pStreamHealth->OnResultsHandedOut(1);
                // A receiver that keeps the block adds its own reference.
                m_CallBackThread.store(std::this_thread::get_id());
                m_pDataCallBack->OnLaserEyeResultBlock(block.Get());
                m_CallBackThread.store(std::thread::id());
            } else {
                m_pStreamHealth->OnResultsDropped(1);
            }
            return 0;
        }
    }
    IKoDetectResult* result = nullptr;
    if (m_pDetectFactory->CreateDetectResult(detectType, container.Get(), m_pSurfacePool, record, &result)) {
        _FileHostTime(result, stamp, index);
        _QueueResult(result);
    } else {
        m_pStreamHealth->OnResultsDropped(1);
    }
    return 0;
}

int CKoTarsaDevice::OnCmdReturnResultCount(SKoProcFunParam* param)
{
    const int r = _CheckParam(param, param != nullptr && param->nLength > 0);
    if (r != 0) {
        return r;
    }
    std::lock_guard<std::mutex> lock(m_DetectLock);
    KoSafeRelease(&m_RebarResult.pImage);
    m_RebarResult.nResult = 0;
    m_RebarResult.Items.clear();
    m_RebarResult.Positions.clear();
    KoParseRebarResult(m_DeviceInfo.nProtocolVersion, static_cast<unsigned int*>(param->pData),
                       static_cast<unsigned int>(param->nLength), m_pSurfacePool, &m_RebarResult);
    return 0;
}

// ---- object notices --------------------------------------------------------------

int CKoTarsaDevice::OnCmdObjectCome(SKoProcFunParam* param)
{
    if (param == nullptr) {
        return _CheckParam(param, false);
    }
    _CallDeviceCallBack(c_nKoCallBackObjectCome, param->pData, param->nLength);
    _NotifyHost(KoDeviceWork_ObjectCome);
    return 0;
}

int CKoTarsaDevice::OnCmdObjectLeave(SKoProcFunParam* param)
{
    if (param == nullptr) {
        return _CheckParam(param, false);
    }
    _CallDeviceCallBack(c_nKoCallBackObjectLeave, param->pData, param->nLength);
    _NotifyHost(KoDeviceWork_ObjectLeave);
    return 0;
}

// ---- images ----------------------------------------------------------------------

int CKoTarsaDevice::OnCmdRecvImageResult(SKoProcFunParam* param)
{
    if (param == nullptr) {
        return _CheckParam(param, false);
    }
    std::lock_guard<std::mutex> lock(m_ImageLock);
    _KeepMemBlock(m_pImageBlock, param->pMemBlock);
    return 0;
}

int CKoTarsaDevice::OnCmdTransImage(SKoProcFunParam* param)
{
    if (param == nullptr) {
        return _CheckParam(param, false);
    }
    // Signalled under the lock, so that a consumer that takes the block and
    // clears the event cannot be followed by the signal of a block it took.
    std::lock_guard<std::mutex> lock(m_ImageLock);
    _KeepMemBlock(m_pImageBlock, param->pMemBlock);
    m_pImageEvent->Set();
    return 0;
}

int CKoTarsaDevice::_QueryImageData(IKoMemBlock* block, IKoSurface** left, IKoSurface** right)
{
    if (block == nullptr || left == nullptr || right == nullptr) {
        return c_nKoInvalidArgument;
    }
    SKoCommand command;
    void* payload = nullptr;
    int length = 0;
    if (m_pPackageParser == nullptr || !m_pPackageParser->ParseData(block, &command, &payload, &length) ||
        length < 0 || (length > 0 && payload == nullptr)) {
        return c_nKoParseFrameFailed;
    }
    // L1, left data, L2, right data: both lengths must fit in the payload.
    unsigned char* data = static_cast<unsigned char*>(payload);
    const uint32_t total = static_cast<uint32_t>(length);
    uint32_t leftLength = 0;
    uint32_t rightLength = 0;
    CKoLeCursor cursor(data, total);
    const bool fits = cursor.ReadU32(leftLength) && cursor.Skip(leftLength) && cursor.ReadU32(rightLength) &&
                      cursor.Holds(rightLength, 1);
    if (!fits) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "ParseData Length Error");
        return c_nKoParseDataLengthError;
    }
    SKoNL2DPoint leftOrigin;
    SKoNL2DPoint rightOrigin;
    {
        std::lock_guard<std::mutex> lock(m_DetectLock);
        leftOrigin = SKoNL2DPoint{m_LeftROI.nX, m_LeftROI.nY};
        rightOrigin = SKoNL2DPoint{m_RightROI.nX, m_RightROI.nY};
    }
    // No eye image is larger than the device's resolution; twice its longer
    // side in each direction is the margin (rotated modes swap the sides).
    const uint32_t side = 2 * _ResolutionLongerSide();
    const bool leftOk = leftLength == 0 || KoImageUtils::CompressData2SurfaceWithin(data + 4, leftLength, leftOrigin,
                                                                                     m_pSurfacePool, side, side, left);
    const bool rightOk =
        rightLength == 0 || KoImageUtils::CompressData2SurfaceWithin(data + 8 + leftLength, rightLength, rightOrigin,
                                                                     m_pSurfacePool, side, side, right);
    if (!leftOk || !rightOk) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Device %p: image of %u + %u bytes not decoded",
                             static_cast<void*>(this), leftLength, rightLength);
        return c_nKoImageNotDecoded;
    }
    return 0;
}
