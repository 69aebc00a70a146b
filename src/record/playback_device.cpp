// The playback device: creation, lifecycle, the playback thread and the
// detection, capture and control operations. Getters and the refused
// setters are in playback_device_queries.cpp.
#include "record/playback_device.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "protocol/package_parser.h"
#include "device/frame_payload.h"
#include "tarsa/base/log.h"
#include "tarsa/results/detect_result.h"
#include "tarsa/results/laser_block.h"
#include "tarsa/status.h"

namespace {

// nUniqueID is left out because it varies between frames of one kind; _OnResult even reads a time
// stamp from it for older protocols.
bool IsFrame(SKoCommand const& c, int group, int item, int action)
{
    return c.nGroup == group && c.nItem == item && c.nAction == action;
}

}  // namespace

int CKoPlaybackDevice::CreateInstance(char const* path, SKoPlaybackOptions const* options, IKoSurfacePool* surfacePool,
                                      IKoRandomMemBlockPool* memPool, IKoDevice** device)
{
    if (device == nullptr) {
        return c_nKoInvalidArgument;
    }
    *device = nullptr;
    if (path == nullptr || memPool == nullptr) {
        return c_nKoInvalidArgument;
    }
    CKoPlaybackDevice* created = new (std::nothrow) CKoPlaybackDevice();
    if (created == nullptr) {
        return c_nKoNoMemBlock;
    }
    const int r = created->_Init(path, options, surfacePool, memPool);
    // _Init can stop half way, so the destructor must cope with a partly filled object; this is
    // when _DropQueue can find m_pResultEvent still null.
    if (r != 0) {
        KoSafeRelease(&created);
        return r;
    }
    *device = created;
    return 0;
}

CKoPlaybackDevice::CKoPlaybackDevice() : m_nDetectType(0xFFFFFFFFu)
{
    std::memset(&m_DeviceInfo, 0, sizeof(m_DeviceInfo));
    std::memset(&m_Version, 0, sizeof(m_Version));
}

CKoPlaybackDevice::~CKoPlaybackDevice()
{
    // The thread must be gone before anything is released, since it uses the parser, factory,
    // pools and events without taking references of its own.
    _StopPlaying();
    _DropQueue();
    KoSafeRelease(&m_pImageBlock);
    KoSafeRelease(&m_pNotify);
    KoSafeRelease(&m_pResultEvent);
    KoSafeRelease(&m_pImageEvent);
    KoSafeRelease(&m_pDetectFactory);
    KoSafeRelease(&m_pPackageParser);
    KoSafeRelease(&m_pSurfacePool);
    KoSafeRelease(&m_pMemBlockPool);
}

int CKoPlaybackDevice::_Init(char const* path, SKoPlaybackOptions const* options, IKoSurfacePool* surfacePool,
                             IKoRandomMemBlockPool* memPool)
{
    m_Options = SKoPlaybackOptions{sizeof(SKoPlaybackOptions), KoPlaybackRecordedRate, 0, 0};
    if (options != nullptr) {
        // A larger structure is accepted, but only the part known here is copied. A smaller one is
        // refused, because the copy below would read past its end.
        if (options->nSize < sizeof(SKoPlaybackOptions) || options->nPacing > KoPlaybackStepped) {
            return c_nKoInvalidArgument;
        }
        m_Options = *options;
    }
    m_pSurfacePool = surfacePool;
    KoSafeAddRef(m_pSurfacePool);
    m_pMemBlockPool = memPool;
    KoSafeAddRef(m_pMemBlockPool);
    if (!KoKernel::KoCreateEvent(true, false, &m_pResultEvent) ||
        !KoKernel::KoCreateEvent(true, false, &m_pImageEvent) || !CKoPackageParser::CreateInstance(&m_pPackageParser) ||
        !KoCreateDetectFactory(&m_pDetectFactory)) {
        return c_nKoNoMemBlock;
    }
    // The recording is opened here and not in Open, so a bad path already fails the creation and
    // the device information is there before Open is called.
    m_pReader = std::make_unique<CKoRecordingReader>();
    const int r = m_pReader->Open(path);
    if (r != 0) {
        return r;
    }
    SKoRecordingHead const& head = m_pReader->Head().Head;
    m_DeviceInfo = head.DeviceInfo;
    m_Version = head.Version;
    m_nDetectType = head.nDetectType;
    // The stamps convert as the recorded device's did: by the time-stamp
    // kind of its property word.
    m_TimeStamp = CKoTimeStampConverter(m_DeviceInfo.nProperty & c_nTarsaEyePropTypeMask);
    return 0;
}

// ---- IKoDevice -------------------------------------------------------------------

unsigned int CKoPlaybackDevice::GetDeviceType() { return m_DeviceInfo.nDeviceType; }
SKoNLTarsaDeviceInfoEx* CKoPlaybackDevice::GetDeviceInfo() { return &m_DeviceInfo; }

int CKoPlaybackDevice::Open(void*)
{
    m_bOpen.store(true);
    return 0;
}

void CKoPlaybackDevice::Close()
{
    _StopPlaying();
    m_eMode.store(static_cast<int>(EMode::kIdle));
    m_bOpen.store(false);
}

bool CKoPlaybackDevice::IsOpen() { return m_bOpen.load(); }
void CKoPlaybackDevice::Uninstall() {}

void CKoPlaybackDevice::SetNotify(IKoDeviceNotify* notify)
{
    // The new reference is taken before the swap and the old one dropped after the unlock, so a
    // destructor run by that release does not find m_NotifyLock held.
    KoSafeAddRef(notify);
    IKoDeviceNotify* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_NotifyLock);
        old = m_pNotify;
        m_pNotify = notify;
    }
    KoSafeRelease(&old);
}

void CKoPlaybackDevice::_NotifyHost(unsigned int code)
{
    // The call goes out without the lock, on a reference of its own: the host may call SetNotify
    // from inside OnDeviceNotify, and a replacement meanwhile cannot free the object under the
    // call.
    IKoDeviceNotify* notify = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_NotifyLock);
        notify = m_pNotify;
        KoSafeAddRef(notify);
    }
    if (notify != nullptr) {
        notify->OnDeviceNotify(this, code);
        KoSafeRelease(&notify);
    }
}

void CKoPlaybackDevice::RegisterListener(IKoDeviceListener*) {}
unsigned int CKoPlaybackDevice::GetDeviceCap() { return c_nTarsaDeviceCap; }

void CKoPlaybackDevice::GetResolution(SKoVideoResolution& resolution)
{
    resolution.nWidth = m_DeviceInfo.nWidth;
    resolution.nHeight = m_DeviceInfo.nHeight;
}

void CKoPlaybackDevice::LockDevice() { m_DeviceLock.lock(); }
void CKoPlaybackDevice::UnLockDevice() { m_DeviceLock.unlock(); }

// ---- the playback thread -----------------------------------------------------------

int CKoPlaybackDevice::_StartPlaying(EMode mode)
{
    if (!m_bOpen.load()) {
        return c_nKoLinkLost;
    }
    std::lock_guard<std::mutex> control(m_ControlLock);
    // m_pThread stays set after the thread has run to the end of the recording, so a new start is
    // refused until _StopPlaying has cleared it.
    if (m_pThread != nullptr) {
        return c_nKoAutoDetecting;
    }
    if (mode == EMode::kDetect) {
        // As a live device does when its detection starts.
        m_TimeStamp.Reset();
        _DropQueue();
    } else {
        m_TimeStamp.ResetInterval();
    }
    {
        std::lock_guard<std::mutex> lock(m_PaceLock);
        m_bFinished = false;
        // The first frame becomes the new time base, so time spent stopped is not caught up. The
        // chunk position is left alone: playback resumes where the last one stopped.
        m_bHavePaceBase = false;
    }
    m_bStopRequested.store(false);
    // Set before the thread starts, because _Dispatch drops result frames unless the mode is
    // kDetect.
    m_eMode.store(static_cast<int>(mode));
    IKoThread* thread = nullptr;
    if (!KoKernel::KoCreateThread(&thread, 0xFFFFFFFFu) || thread == nullptr ||
        !thread->Start(&CKoPlaybackDevice::_ThreadProc, "KoPlayback", this) || !thread->Run(0)) {
        KoSafeRelease(&thread);
        m_eMode.store(static_cast<int>(EMode::kIdle));
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Device %p: Create Playback Thread Failed",
                             static_cast<void*>(this));
        return c_nKoNoMemBlock;
    }
    m_pThread = thread;
    return 0;
}

void CKoPlaybackDevice::_StopPlaying()
{
    // Held through the wait, so a start on another thread cannot slip in before the old thread has
    // ended.
    std::lock_guard<std::mutex> control(m_ControlLock);
    if (m_pThread == nullptr) {
        return;
    }
    {
        // The flag changes under m_PaceLock although it is atomic: otherwise _Pace could find it
        // clear and go to sleep just after the notification below had passed.
        std::lock_guard<std::mutex> lock(m_PaceLock);
        m_bStopRequested.store(true);
    }
    m_PaceWake.notify_all();
    m_pThread->Stop();
    m_pThread->Wait(0xFFFFFFFFu);
    KoSafeRelease(&m_pThread);
}

unsigned int CKoPlaybackDevice::_ThreadProc(void* user, IKoEvent*)
{
    static_cast<CKoPlaybackDevice*>(user)->_PlayLoop();
    return 0;
}

// Waits until the frame is due under the chosen pacing. False means a stop or a seek came first
// and the frame must not be dispatched; _PlayLoop then returns to its top, where both are handled.
// The waits release m_PaceLock, so Step, SeekFrame and GetState can run meanwhile.
bool CKoPlaybackDevice::_Pace(SKoRecordingChunkFrames::SKoFrame const& frame)
{
    std::unique_lock<std::mutex> lock(m_PaceLock);
    auto interrupted = [this] { return m_bStopRequested.load() || m_bSeek; };
    switch (m_Options.nPacing) {
    case KoPlaybackStepped:
        // One credit lets one recorded frame through, whatever its kind, so a step may pass a
        // frame that yields no result. An interruption spends no credit.
        m_PaceWake.wait(lock, [&] { return interrupted() || m_nCredits > 0; });
        if (interrupted()) {
            return false;
        }
        --m_nCredits;
        return true;
    case KoPlaybackAsFastAsTaken:
        // Waits for an empty queue before the next frame. Capture fills no queue, so it runs
        // through without waiting.
        if (static_cast<EMode>(m_eMode.load()) == EMode::kDetect) {
            // With a data callback the block is taken when the call returns.
            m_PaceWake.wait(lock, [&] {
                return interrupted() || m_nQueuedCount.load() == 0;
            });
        }
        return !interrupted();
    default: {
        if (!m_bHavePaceBase) {
            m_bHavePaceBase = true;
            m_nPaceBaseRecorded = frame.nMonoNs;
            m_PaceBaseStart = std::chrono::steady_clock::now();
        }
        // Due times count from the base and not from the previous frame, so delays do not add up:
        // with a base of 1000 ns, a frame at 1500 is due 500 ns after the start, and a late one
        // plays at once. A stamp before the base counts as offset 0.
        const int64_t offset = frame.nMonoNs > m_nPaceBaseRecorded ? frame.nMonoNs - m_nPaceBaseRecorded : 0;
        const auto due = m_PaceBaseStart + std::chrono::nanoseconds(offset);
        m_PaceWake.wait_until(lock, due, interrupted);
        return !interrupted();
    }
    }
}

// Runs on the playback thread until a stop or the end of the recording. Each round takes a pending
// seek, makes sure a chunk with frames left is loaded, waits in _Pace and dispatches one frame.
// SeekFrame does not move m_nChunk or m_nInChunk itself; it leaves a request in m_bSeek, so the
// position changes between frames only.
void CKoPlaybackDevice::_PlayLoop()
{
    auto const& chunks = m_pReader->Chunks();
    while (!m_bStopRequested.load()) {
        {
            std::lock_guard<std::mutex> lock(m_PaceLock);
            if (m_bSeek) {
                m_bSeek = false;
                const size_t c = m_pReader->FindChunkByFrame(m_nSeekFrame);
                m_nChunk = c;
                m_bChunkLoaded = false;
                m_nInChunk = 0;
                m_bHavePaceBase = false;
                if (c < chunks.size()) {
                    // Index inside the chunk: frame 130 in a chunk that starts at 100 gives 30.
                    m_nInChunk = static_cast<size_t>(m_nSeekFrame - chunks[c].nFirstFrame);
                }
            }
        }
        if (!m_bChunkLoaded || m_nInChunk >= m_Chunk.Frames.size()) {
            // Only a loaded chunk that is used up moves the position on. After a seek nothing is
            // loaded, so the chunk just chosen is the one read.
            if (m_bChunkLoaded) {
                ++m_nChunk;
                m_nInChunk = 0;
            }
            m_bChunkLoaded = false;
            while (m_nChunk < chunks.size() && m_pReader->ReadChunk(m_nChunk, m_Chunk) != 0) {
                ++m_nChunk;  // damaged: reported by the reader, skipped
                // An index set by a seek belonged to the skipped chunk, so the next one starts at
                // its first frame.
                m_nInChunk = 0;
            }
            if (m_nChunk >= chunks.size()) {
                std::lock_guard<std::mutex> lock(m_PaceLock);
                // A seek may have arrived since the top of the loop. It goes before both looping
                // and finishing, and testing it under m_PaceLock keeps it from being lost.
                if (m_Options.bLoop != 0 && m_pReader->FrameCount() > 0 && !m_bSeek) {
                    m_nChunk = 0;
                    m_nInChunk = 0;
                    m_bHavePaceBase = false;
                    ++m_nLoops;
                    // The raw stamps jump back to the recording's beginning, so the converter
                    // starts over as well.
                    m_TimeStamp.Reset();
                    continue;
                }
                if (m_bSeek) {
                    continue;
                }
                m_bFinished = true;
                m_nNextFrame = m_pReader->FrameCount();
                m_PaceWake.notify_all();
                break;
            }
            m_bChunkLoaded = true;
            // An empty chunk ends up here; since it is marked loaded, the next round steps past
            // it.
            if (m_nInChunk >= m_Chunk.Frames.size()) {
                continue;
            }
        }
        SKoRecordingChunkFrames::SKoFrame const& frame = m_Chunk.Frames[m_nInChunk];
        // m_nInChunk has not moved yet, so a frame interrupted by a stop comes first in the next
        // playback, unless a seek intervenes.
        if (!_Pace(frame)) {
            continue;
        }
        _Dispatch(m_Chunk.FrameBytes(m_nInChunk), frame.nLength);
        ++m_nInChunk;
        std::lock_guard<std::mutex> lock(m_PaceLock);
        m_nNextFrame = frame.nNumber + 1;
        ++m_nPlayed;
    }
}

void CKoPlaybackDevice::_Dispatch(uint8_t const* bytes, uint32_t length)
{
    // The frame goes into a block of its own from the pool, as the TCP
    // client hands a live frame over.
    IKoMemBlock* block = nullptr;
    IKoMemBlock::SKoLockMemory memory{};
    if (length == 0 || !m_pMemBlockPool->Allocate(length, &block) || block == nullptr) {
        KoSafeRelease(&block);
        return;
    }
    if (!block->LockMemory(memory) || memory.pData == nullptr || memory.nLength < length) {
        KoSafeRelease(&block);
        return;
    }
    std::memcpy(memory.pData, bytes, length);
    block->UnLockMemory();
    SKoCommand command;
    if (!m_pPackageParser->ParseData(block, &command, nullptr, nullptr)) {
        KoSafeRelease(&block);
        return;
    }
    const EMode mode = static_cast<EMode>(m_eMode.load());
    if (IsFrame(command, 5, 6, 4)) {
        // Results are passed on in detection only; images and notices go through in capture too.
        if (mode == EMode::kDetect) {
            _OnResult(block);
        }
    } else if (IsFrame(command, 6, 2, 4)) {
        _OnImage(block);
    } else if (IsFrame(command, 5, 18, 4)) {
        _OnNotice(block, c_nKoCallBackObjectCome, KoDeviceWork_ObjectCome);
    } else if (IsFrame(command, 5, 19, 4)) {
        _OnNotice(block, c_nKoCallBackObjectLeave, KoDeviceWork_ObjectLeave);
    }
    KoSafeRelease(&block);
}

void CKoPlaybackDevice::_OnResult(IKoMemBlock* block)
{
    SKoCommand command;
    void* payload = nullptr;
    int payloadLength = 0;
    IKoTarsaResultDataMemBlock* container = nullptr;
    if (!KoWrapStreamFramePayload(m_pPackageParser, block, command, payload, payloadLength, &container)) {
        return;
    }
    uint32_t rawStamp = 0;
    uint32_t rawIndex = 0;
    // Up to protocol version 2 the stamp travels in the unique id and the raw index stays 0; later
    // versions have both read from the payload.
    if (m_DeviceInfo.nProtocolVersion <= 2) {
        rawStamp = command.nUniqueID;
    } else {
        KoReadStreamRawStamp(static_cast<unsigned char const*>(payload), payloadLength, rawStamp, rawIndex);
    }
    bool hasSink;
    {
        std::lock_guard<std::mutex> lock(m_NotifyLock);
        hasSink = m_pNotify != nullptr;
    }
    uint64_t stamp = 0;
    uint64_t index = 0;
    if (m_TimeStamp.Process(rawStamp, rawIndex, stamp, index, this, hasSink)) {
        _NotifyHost(KoDeviceWork_ErrorTimeStamp);
    }
    SKoRecordingHead const& head = m_pReader->Head().Head;
    IKoDetectFactory::SKoCreateDetectResultParam record;
    std::memcpy(record.QMatrix, head.QMatrix, sizeof(record.QMatrix));
    record.TimeStamp = stamp;
    record.FrameIndex = index;
    record.FixDisparity = head.nFixDisparity;
    record.LeftROI = head.LeftROI;
    record.RightROI = head.RightROI;
    {
        // Held across the callback, so BeginGetAutoDetect and EndGetAutoDetect on another thread
        // cannot change m_pDataCallBack while it is being called.
        std::lock_guard<std::mutex> lock(m_DetectLock);
        if (m_pDataCallBack != nullptr) {
            IKoLaserEyeResultBlock* laser = nullptr;
            if (m_pDetectFactory->CreateDetectLaserBlock(container, m_pMemBlockPool, m_pSurfacePool, record, &laser)) {
                m_pDataCallBack->OnLaserEyeResultBlock(laser);
                // The playback's reference ends with the call; a callback that keeps the block
                // needs one of its own.
                KoSafeRelease(&laser);
            }
        } else {
            IKoDetectResult* result = nullptr;
            if (m_pDetectFactory->CreateDetectResult(m_nDetectType, container, m_pSurfacePool, record, &result)) {
                // The queue now owns the reference that GetAutoDetectResult hands to its caller.
                // The count mirrors the queue's size, so that _Pace and GetAutoDetectResult can
                // test it without m_DetectLock.
                m_ResultQueue.push_back(result);
                m_nQueuedCount.fetch_add(1);
                m_pResultEvent->Set();
            }
        }
    }
    KoSafeRelease(&container);
}

// Keeps the newest image only: one the host has not fetched is replaced. The added reference lets
// the block outlive the release at the end of _Dispatch.
void CKoPlaybackDevice::_OnImage(IKoMemBlock* block)
{
    std::lock_guard<std::mutex> lock(m_ImageLock);
    KoSafeAddRef(block);
    KoSafeRelease(&m_pImageBlock);
    m_pImageBlock = block;
    m_pImageEvent->Set();
}

void CKoPlaybackDevice::_OnNotice(IKoMemBlock* block, unsigned int code, unsigned int work)
{
    SKoCommand command;
    void* payload = nullptr;
    int length = 0;
    if (!m_pPackageParser->ParseData(block, &command, &payload, &length)) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_CallBackLock);
        IKoTarsaDeviceCallBack* callBack = m_pCallBack.load();
        if (callBack != nullptr) {
            m_CallBackThread.store(std::this_thread::get_id());
            callBack->OnDeviceCallBack(code, payload, length);
            m_CallBackThread.store(std::thread::id());
        }
    }
    _NotifyHost(work);
}

// Swaps the queue out under m_DetectLock and releases the results afterwards, so their destruction
// does not hold up threads that need the lock. Count and event are cleared in the same locked
// step, to agree with the empty queue.
void CKoPlaybackDevice::_DropQueue()
{
    CKoResultRing dropped;
    {
        std::lock_guard<std::mutex> lock(m_DetectLock);
        dropped.swap(m_ResultQueue);
        m_nQueuedCount.store(0);
        if (m_pResultEvent != nullptr) {
            m_pResultEvent->Reset();
        }
    }
    for (std::size_t i = 0; i < dropped.size(); ++i) {
        IKoDetectResult* result = dropped[i];
        KoSafeRelease(&result);
    }
    // The room goes back to the queue, so the next playback fills it without allocating.
    dropped.clear();
    std::lock_guard<std::mutex> lock(m_DetectLock);
    // The lock was free in between, so the queue may have gained a result; swapping then would
    // lose it.
    if (m_ResultQueue.empty() && m_ResultQueue.capacity() < dropped.capacity()) {
        m_ResultQueue.swap(dropped);
    }
}

// ---- continuous detection --------------------------------------------------------

int CKoPlaybackDevice::StartDetect(unsigned int) { return _StartPlaying(EMode::kDetect); }

int CKoPlaybackDevice::StopDetect()
{
    // Leaves a running capture alone, and leaves queued results for the host to take.
    if (static_cast<EMode>(m_eMode.load()) == EMode::kDetect) {
        _StopPlaying();
        m_eMode.store(static_cast<int>(EMode::kIdle));
    }
    return 0;
}

// True for a capture as well, and still true after the recording has run out, since _PlayLoop does
// not put the mode back to kIdle.
bool CKoPlaybackDevice::IsAutoDetecting() { return static_cast<EMode>(m_eMode.load()) != EMode::kIdle; }
int CKoPlaybackDevice::PreAutoDetect() { return 0; }

int CKoPlaybackDevice::GetAutoDetectResult(IKoDetectResult** result, unsigned int timeOut)
{
    if (result == nullptr) {
        return c_nKoInvalidArgument;
    }
    if (m_nQueuedCount.load() == 0 && !m_pResultEvent->Wait(timeOut)) {
        return c_nKoTimeOut;
    }
    {
        std::lock_guard<std::mutex> lock(m_DetectLock);
        // Another thread may have taken the last result between the test above and this lock.
        if (m_ResultQueue.empty()) {
            m_pResultEvent->Reset();
            return c_nKoResultQueueEmpty;
        }
        *result = m_ResultQueue.front();
        m_ResultQueue.pop_front();
        m_nQueuedCount.fetch_sub(1);
        if (m_ResultQueue.empty()) {
            m_pResultEvent->Reset();
        }
    }
    {
        // Wakes a playback paced by the host's taking. Under the pace lock,
        // so the wake cannot fall between its check and its wait.
        std::lock_guard<std::mutex> lock(m_PaceLock);
    }
    m_PaceWake.notify_all();
    return 0;
}

int CKoPlaybackDevice::BeginGetAutoDetect(IKoEyeDeviceDataCallBack* callBack, IKoSignal**)
{
    {
        // Set before the start, so that the first result already goes to the callback. With a null
        // callback the results are queued for GetAutoDetectResult.
        std::lock_guard<std::mutex> lock(m_DetectLock);
        m_pDataCallBack = callBack;
    }
    return StartDetect(0);
}

int CKoPlaybackDevice::GetAutoDetectBlock(IKoLaserEyeResultBlock**, unsigned int) { return c_nKoNotSupported; }

int CKoPlaybackDevice::EndGetAutoDetect()
{
    // Stops before taking m_DetectLock: _OnResult needs that lock and StopDetect waits for the
    // thread, so the other order could deadlock.
    const int r = StopDetect();
    std::lock_guard<std::mutex> lock(m_DetectLock);
    m_pDataCallBack = nullptr;
    return r;
}

// ---- capture ---------------------------------------------------------------------

int CKoPlaybackDevice::StartCapture()
{
    // A detection already keeps the images it plays, so GetCaptureImage works without a second
    // playback.
    if (IsAutoDetecting()) {
        return 0;
    }
    return _StartPlaying(EMode::kCapture);
}

int CKoPlaybackDevice::StopCapture()
{
    if (static_cast<EMode>(m_eMode.load()) == EMode::kCapture) {
        _StopPlaying();
        m_eMode.store(static_cast<int>(EMode::kIdle));
    }
    std::lock_guard<std::mutex> lock(m_ImageLock);
    KoSafeRelease(&m_pImageBlock);
    m_pImageEvent->Reset();
    return 0;
}

int CKoPlaybackDevice::GetCaptureImage(IKoSurface** left, IKoSurface** right, unsigned int timeOut)
{
    if (!IsAutoDetecting()) {
        return c_nKoNotCapturing;
    }
    if (!m_pImageEvent->Wait(timeOut)) {
        return c_nKoTimeOut;
    }
    IKoMemBlock* block = nullptr;
    {
        // Taking the block out keeps an image from being handed out twice. Decoding happens after
        // the unlock and does not hold up _OnImage on the playback thread.
        std::lock_guard<std::mutex> lock(m_ImageLock);
        block = m_pImageBlock;
        m_pImageBlock = nullptr;
        m_pImageEvent->Reset();
    }
    SKoRecordingHead const& head = m_pReader->Head().Head;
    const int r = KoDecodeStreamImages(m_pPackageParser, block, head.LeftROI, head.RightROI, m_pSurfacePool, left, right);
    KoSafeRelease(&block);
    return r;
}

// ---- IKoPlaybackControl ------------------------------------------------------------

int CKoPlaybackDevice::Step(unsigned int frames)
{
    {
        std::lock_guard<std::mutex> lock(m_PaceLock);
        // Credits add up: Step(2) and then Step(3) let five frames through. They are also kept
        // while nothing is playing.
        m_nCredits += frames;
    }
    m_PaceWake.notify_all();
    return 0;
}

// Leaves a request that _PlayLoop takes at the top of a round; without a running thread it stays
// pending until the next start. With 100 frames, 99 is the last number accepted.
int CKoPlaybackDevice::SeekFrame(uint64_t frame)
{
    if (frame >= m_pReader->FrameCount()) {
        return c_nKoRecordingEnd;
    }
    {
        std::lock_guard<std::mutex> lock(m_PaceLock);
        m_nSeekFrame = frame;
        m_bSeek = true;
        m_bFinished = false;
        m_nNextFrame = frame;
    }
    m_PaceWake.notify_all();
    return 0;
}

int CKoPlaybackDevice::SeekTime(int64_t monoNs)
{
    const size_t c = m_pReader->FindChunkByTime(monoNs);
    if (c >= m_pReader->Chunks().size()) {
        return c_nKoRecordingEnd;
    }
    // The chunk's frame at or after the time: read its frames to find it.
    SKoRecordingChunkFrames frames;
    // Stays the target if the chunk cannot be read or holds no frame that late. For frames at 10,
    // 20 and 30, a time of 15 gives the one at 20.
    uint64_t target = m_pReader->Chunks()[c].nFirstFrame;
    if (m_pReader->ReadChunk(c, frames) == 0) {
        for (auto const& f : frames.Frames) {
            if (f.nMonoNs >= monoNs) {
                target = f.nNumber;
                break;
            }
        }
    }
    return SeekFrame(target);
}

int CKoPlaybackDevice::GetState(SKoPlaybackState& state)
{
    std::memset(&state, 0, sizeof(state));
    state.nFrameCount = m_pReader->FrameCount();
    state.nChunkCount = m_pReader->Chunks().size();
    state.nDamagedChunks = m_pReader->Damage().size();
    state.nCutBytes = m_pReader->CutBytes();
    // The number of dropped frames is in the close record, so an unclosed recording reports 0;
    // bClosed tells this from a true zero.
    state.nDroppedFrames = m_pReader->IsClosed() ? m_pReader->CloseRecord().nDroppedFrames : 0;
    state.bClosed = m_pReader->IsClosed() ? 1 : 0;
    std::lock_guard<std::mutex> lock(m_PaceLock);
    state.nNextFrame = m_nNextFrame;
    state.nPlayedFrames = m_nPlayed;
    state.nLoops = m_nLoops;
    state.bFinished = m_bFinished ? 1 : 0;
    return 0;
}

// False when the time runs out first. With bLoop set and frames in the recording, _PlayLoop starts
// over instead of marking the end, so waiting for it is of no use.
bool CKoPlaybackDevice::WaitFinished(unsigned int milliseconds)
{
    std::unique_lock<std::mutex> lock(m_PaceLock);
    return m_PaceWake.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_bFinished; });
}

TARSA_EXTERN_C int KoCreatePlaybackDevice(char const* path, SKoPlaybackOptions const* options,
                                          IKoSurfacePool* surfacePool, IKoRandomMemBlockPool* memPool,
                                          IKoDevice** device)
{
    return CKoPlaybackDevice::CreateInstance(path, options, surfacePool, memPool, device);
}
