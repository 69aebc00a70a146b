// Detection and capture operations: single and continuous detection, the
// data callback, capture and single images, the detect type switch and the
// rebar record. The frame handlers that feed them are in
// device_detect_frames.cpp.
//
// Locks: the detect lock guards the single-detect result, the laser block,
// the laser-block mode, the detect type, the region cache, the result queue
// and the rebar record; the data callback lock guards the data callback and
// is held while it runs; the image lock guards the image block. None is held
// while a command executes (result frames arrive while the command is in
// flight and their handlers need the lock); the order is in tarsa_device.h.
#include <cstring>

#include "device/device_bytes.h"
#include "device/tarsa_device.h"
#include "foundation/deadline.h"
#include "foundation/ko_ref.h"
#include "protocol/cmd_transfer.h"
#include "tarsa/base/image_utils.h"
#include "tarsa/base/log.h"
#include "tarsa/base/utils.h"

namespace {

// Takes the image block out of the device (the caller owns its reference)
// and clears the image event with it, so that the event is set only while a
// block waits.
IKoMemBlock* TakeImageBlock(std::mutex& imageLock, IKoMemBlock*& slot, IKoEvent* imageEvent)
{
    std::lock_guard<std::mutex> lock(imageLock);
    IKoMemBlock* block = slot;
    slot = nullptr;
    imageEvent->Reset();
    return block;
}

// Payload of command 97 for the detect types that send one.
enum class ESwitchPayload { kNone, kConstant, kFirstWord };

// The eye images of a failed single detection, expanded to the device's
// resolution and written to the current directory, when the host's global
// setting asks for it.
void SaveFailedDetectImages(IKoDetectResult* result, IKoSurfacePool* surfacePool, int32_t width, int32_t height)
{
    if (KoGlobalSetting::GetSetting(KO_SETTING_SAVE_FAILED_DETECT_IMAGES, 0) == 0) {
        return;
    }
    KoRef<IKoSurface> left;
    KoRef<IKoSurface> right;
    result->GetSurface(left.Put(), right.Put());
    if (!left || !right) {
        return;
    }
    KoRef<IKoSurface> fullLeft;
    KoRef<IKoSurface> fullRight;
    KoImageUtils::FillImage(left.Get(), surfacePool, width, height, fullLeft.Put());
    KoImageUtils::FillImage(right.Get(), surfacePool, width, height, fullRight.Put());
    char name[256];
    if (fullLeft && KoFilesUtils::MakeCurDirFileName(name, sizeof(name), "ErrLeftImage", "png")) {
        KoImageUtils::SaveImage(name, fullLeft.Get(), width, height);
    }
    if (fullRight && KoFilesUtils::MakeCurDirFileName(name, sizeof(name), "ErrRightImage", "png")) {
        KoImageUtils::SaveImage(name, fullRight.Get(), width, height);
    }
}

}  // namespace

// ---- single detection ----------------------------------------------------------

int CKoTarsaDevice::Detect(unsigned char* data, int length, IKoDetectResult** result)
{
    {
        std::lock_guard<std::mutex> lock(m_DetectLock);
        m_bLaserBlockMode = 0;
        KoSafeRelease(&m_pLaserBlock);
        KoSafeRelease(&m_pDetectResult);
    }
    int r = _UpdateQMatrix();
    if (r != 0) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Update QMatrix Failed");
        return r;
    }
    ExecuteCmd(KoTarsaCmd_StopCapture, nullptr, 0, true, 0xFFFFFFFFu);
    const unsigned int payloadLength = (data != nullptr && length > 0) ? static_cast<unsigned int>(length) : 0;
    r = ExecuteCmd(KoTarsaCmd_DetectLaser, payloadLength > 0 ? data : nullptr, payloadLength, true, 0xFFFFFFFFu);

    // Hold our own reference while the images are saved: an unsolicited
    // result frame may replace the held result meanwhile.
    KoRef<IKoDetectResult> held;
    {
        std::lock_guard<std::mutex> lock(m_DetectLock);
        held = KoRef<IKoDetectResult>::Share(m_pDetectResult);
    }
    if (r != 0 && held) {
        SaveFailedDetectImages(held.Get(), m_pSurfacePool, static_cast<int32_t>(m_DeviceInfo.nWidth),
                               static_cast<int32_t>(m_DeviceInfo.nHeight));
    }
    if (result != nullptr) {
        *result = held.Detach();  // our reference passes to the caller
    }
    if (r != 0) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Detect Failed");
    }
    return r;
}

int CKoTarsaDevice::DetectLaser(IKoLaserEyeResultBlock** block)
{
    {
        std::lock_guard<std::mutex> lock(m_DetectLock);
        m_bLaserBlockMode = 1;
        KoSafeRelease(&m_pLaserBlock);
        KoSafeRelease(&m_pDetectResult);
    }
    int r = _UpdateQMatrix();
    if (r != 0) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Update QMatrix Failed");
        return r;
    }
    ExecuteCmd(KoTarsaCmd_StopCapture, nullptr, 0, true, 0xFFFFFFFFu);
    r = ExecuteCmd(KoTarsaCmd_DetectLaser, nullptr, 0, true, 0xFFFFFFFFu);
    if (block != nullptr) {
        std::lock_guard<std::mutex> lock(m_DetectLock);
        *block = m_pLaserBlock;
        KoSafeAddRef(*block);
    }
    return r;
}

// ---- continuous detection ------------------------------------------------------

int CKoTarsaDevice::StartDetect(unsigned int)
{
    if (IsAutoDetecting()) {
        return c_nKoAutoDetecting;
    }
    int r = _UpdateQMatrix();
    if (r != 0) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Update QMatrix Failed");
        return r;
    }
    r = ExecuteCmd(KoTarsaCmd_StopCapture, nullptr, 0, true, 0xFFFFFFFFu);
    if (r != 0) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Start Detect Failed");
        return r;
    }
    // No frame is converted now: the receive mode is still off.
    m_TimeStamp.Reset();

    _DropQueuedResults();
    m_pStreamHealth->OnStreamStart();

    _SwitchRecvMode(true);
    m_bStopped.store(false);
    unsigned char payload[4];
    KoWriteU32LE(payload, 1);
    r = ExecuteCmd(KoTarsaCmd_StartDetect, payload, sizeof(payload), true, 0xFFFFFFFFu);
    if (r != 0) {
        _SwitchRecvMode(false);
        m_bStopped.store(true);
    } else {
        _OnStreamStarted();  // the link recovery watches from here
    }
    return r;
}

int CKoTarsaDevice::StopDetect()
{
    // The recovery ends first: no reconnect of its own races the stop.
    const bool inOutage = _OnStreamStopping();
    unsigned char payload[4];
    KoWriteU32LE(payload, 0);
    int r = ExecuteCmd(KoTarsaCmd_StopDetect, payload, sizeof(payload), true, m_nStopTimeOutMs.load());
    if (r != 0 && inOutage) {
        // The device cannot be told, and nothing brings the stream back now:
        // the detection ends on this side, with the status that says so.
        r = c_nKoStreamStoppedUnreachable;
    }
    if (r == 0 || r == c_nKoStreamStoppedUnreachable) {
        _SwitchRecvMode(false);
        m_bStopped.store(true);
    }
    return r;
}

int CKoTarsaDevice::GetAutoDetectResult(IKoDetectResult** result, unsigned int timeOut)
{
    if (result == nullptr) {
        return c_nKoInvalidArgument;
    }
    const CKoDeadline deadline(timeOut);
    std::unique_lock<std::mutex> lock(m_DetectLock);
    if (m_ResultQueue.empty() && timeOut != 0) {
        // The next result is read from the socket on this thread while the
        // link offers it (no hand-over from the receive thread, whose wake
        // per result was most of a stream's host CPU).
        lock.unlock();
        const KoRef<CKoTarsaCmdTransfer> transfer = _Transfer();
        if (transfer) {
            auto queued = KoCallerGoal([this] {
                std::lock_guard<std::mutex> guard(m_DetectLock);
                return !m_ResultQueue.empty();
            });
            transfer->ReceiveOnCaller(queued, timeOut);
        }
        lock.lock();
    }
    // Else, and for what is left of the time: the wait is on the detect lock
    // itself. The receive thread wakes this thread only when it waits, after
    // it has let the lock go, so the result is taken without blocking a
    // second time.
    if (!m_ResultWake.Wait(lock, deadline.LeftMs(), [this] { return !m_ResultQueue.empty(); })) {
        return c_nKoTimeOut;
    }
    *result = m_ResultQueue.front();
    m_ResultQueue.pop_front();
    m_pStreamHealth->OnQueueChange(m_ResultQueue.size(), m_ResultQueue.bytes(), 1, 0);
    return 0;
}

bool CKoTarsaDevice::IsAutoDetecting() { return !m_bStopped.load(); }
int CKoTarsaDevice::PreAutoDetect() { return 0; }
int CKoTarsaDevice::GetAutoDetectBlock(IKoLaserEyeResultBlock**, unsigned int) { return 0; }

int CKoTarsaDevice::BeginGetAutoDetect(IKoEyeDeviceDataCallBack* callBack, IKoSignal**)
{
    {
        std::lock_guard<std::mutex> lock(m_DataCallBackLock);
        m_pDataCallBack = callBack;
    }
    return StartDetect(0);
}

int CKoTarsaDevice::EndGetAutoDetect()
{
    const int r = StopDetect();
    // Whatever the stop's status: the host may free its callback once this
    // returns, so no call may follow (frames still coming are queued).
    if (m_CallBackThread.load() == std::this_thread::get_id()) {
        m_pDataCallBack = nullptr;  // from inside a callback, whose thread holds the lock
        return r;
    }
    std::lock_guard<std::mutex> lock(m_DataCallBackLock);  // waits for a call in progress
    m_pDataCallBack = nullptr;
    return r;
}

// ---- capture and images --------------------------------------------------------

int CKoTarsaDevice::StartCapture()
{
    if (IsAutoDetecting()) {
        return 0;
    }
    _SwitchRecvMode(true);
    m_TimeStamp.ResetInterval();
    m_bStopped.store(false);
    const int r = ExecuteCmd(KoTarsaCmd_StartCapture, nullptr, 0, true, 0xFFFFFFFFu);
    if (r != 0) {
        _SwitchRecvMode(false);
        m_bStopped.store(true);
        return r;
    }
    return 0;
}

int CKoTarsaDevice::StopCapture()
{
    const int r = ExecuteCmd(KoTarsaCmd_StopCapture, nullptr, 0, true, m_nStopTimeOutMs.load());
    {
        std::lock_guard<std::mutex> lock(m_ImageLock);
        KoSafeRelease(&m_pImageBlock);
        m_pImageEvent->Reset();
    }
    if (r != 0) {
        return r;
    }
    _SwitchRecvMode(false);
    m_bStopped.store(true);
    return 0;
}

int CKoTarsaDevice::GetCaptureImage(IKoSurface** left, IKoSurface** right, unsigned int timeOut)
{
    if (m_bStopped.load()) {
        return c_nKoNotCapturing;
    }
    if (!m_pImageEvent->Wait(timeOut)) {
        return c_nKoTimeOut;
    }
    const KoRef<IKoMemBlock> block =
        KoRef<IKoMemBlock>::Adopt(TakeImageBlock(m_ImageLock, m_pImageBlock, m_pImageEvent));
    return _QueryImageData(block.Get(), left, right);
}

int CKoTarsaDevice::GetImage(IKoSurface** left, IKoSurface** right, unsigned int timeOut)
{
    if (IsAutoDetecting()) {
        return c_nKoAutoDetecting;
    }
    unsigned char payload[4];
    KoWriteU32LE(payload, static_cast<uint32_t>(m_eTransImageQuality));
    const int r = ExecuteCmd(KoTarsaCmd_GetImage, payload, sizeof(payload), true, timeOut);
    if (r != 0) {
        return r;
    }
    const KoRef<IKoMemBlock> block =
        KoRef<IKoMemBlock>::Adopt(TakeImageBlock(m_ImageLock, m_pImageBlock, m_pImageEvent));
    return _QueryImageData(block.Get(), left, right);
}

// ---- detect type, rebar ------------------------------------------------------------

int CKoTarsaDevice::SwitchDetectType(unsigned int type, unsigned char* data, unsigned int length)
{
    ESwitchPayload kind = ESwitchPayload::kNone;
    uint32_t word = 0;
    switch (type) {
    case 0:
        kind = ESwitchPayload::kConstant;
        word = 0xFFFFFFFFu;
        break;
    case 17:
        kind = ESwitchPayload::kConstant;
        word = 0;
        break;
    case 18:
    case 19:
        kind = ESwitchPayload::kFirstWord;
        break;
    case 20:
        kind = ESwitchPayload::kConstant;
        word = 3;
        break;
    default:
        break;
    }
    if (kind == ESwitchPayload::kFirstWord) {
        // The word is read from the caller's data, which must hold it.
        if (data == nullptr || length < 4) {
            KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Device %p: Switch Detect Type %u Without Data",
                                 static_cast<void*>(this), type);
            return c_nKoInvalidArgument;
        }
        word = KoReadLE32(data);
    }
    if (kind != ESwitchPayload::kNone) {
        unsigned char payload[4];
        KoWriteU32LE(payload, word);
        const int r = ExecuteCmd(KoTarsaCmd_SwitchDetectType, payload, sizeof(payload), true, 0xFFFFFFFFu);
        if (r != 0) {
            return r;
        }
    }
    std::lock_guard<std::mutex> lock(m_DetectLock);
    m_nDetectType = type;
    return 0;
}

int CKoTarsaDevice::GetRebarResult(SKoRebarResult& result)
{
    std::lock_guard<std::mutex> lock(m_DetectLock);
    result = m_RebarResult;
    return 0;
}

CKoTarsaDevice::SKoHeldResults CKoTarsaDevice::PeekHeldResults()
{
    SKoHeldResults held;
    {
        std::lock_guard<std::mutex> lock(m_DetectLock);
        held.pDetectResult = m_pDetectResult;
        held.pLaserBlock = m_pLaserBlock;
        held.nQueued = m_ResultQueue.size();
        held.nDetectType = m_nDetectType;
    }
    // Taken alone: the data callback lock comes before the detect lock.
    std::lock_guard<std::mutex> callBackLock(m_DataCallBackLock);
    held.bDataCallBack = m_pDataCallBack != nullptr;
    return held;
}
