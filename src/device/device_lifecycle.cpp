// Creation, opening with the initial command sequence, closing and
// destruction of the device object.
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "device/device_bytes.h"
#include "device/tarsa_device.h"
#include "foundation/no_throw.h"
#include "protocol/cmd_transfer.h"
#include "protocol/package_parser.h"
#include "tarsa/base/log.h"

CKoTarsaDevice::CKoTarsaDevice()
{
    std::memset(&m_DeviceInfo, 0, sizeof(m_DeviceInfo));
    std::memset(&m_VersionInfo, 0, sizeof(m_VersionInfo));
    m_VersionInfo.nMask = ~0ull;
    std::memset(&m_NotifyData, 0, sizeof(m_NotifyData));
    std::memset(&m_LeftROI, 0, sizeof(m_LeftROI));
    std::memset(&m_RightROI, 0, sizeof(m_RightROI));
    std::memset(m_dQMatrix, 0, sizeof(m_dQMatrix));
    std::memset(m_szAlgoDataName, 0, sizeof(m_szAlgoDataName));
}

CKoTarsaDevice::~CKoTarsaDevice()
{
    // The recovery and the transfer go first: their threads are what call
    // the handlers, so nothing touches the fields below once they are gone.
    _EndStreamRecovery();
    _ReleaseCmdTransfer();
    // A command another thread still runs has just been woken with a lost
    // link: the members go only once it has left the command lock.
    { std::lock_guard<CKoRecursiveTimedLock> command(m_CommandLock); }
    KoSafeRelease(&m_pImageBlock);
    KoSafeRelease(&m_pFlashDataBlock);
    KoSafeRelease(&m_pKeyDataBlock);
    KoSafeRelease(&m_pKernelDataBlock);
    KoSafeRelease(&m_pAlgoDataBlock);
    KoSafeRelease(&m_pDetectResult);
    for (std::size_t i = 0; i < m_ResultQueue.size(); ++i) {
        IKoDetectResult* result = m_ResultQueue[i];
        KoSafeRelease(&result);
    }
    m_ResultQueue.clear();
    KoSafeRelease(&m_pLaserBlock);
    // The rebar record's image was handed to the device by the rebar parser.
    KoSafeRelease(&m_RebarResult.pImage);
    KoSafeRelease(&m_pDetectFactory);
    KoSafeRelease(&m_pMemBlockPool);
    KoSafeRelease(&m_pSurfacePool);
    KoSafeRelease(&m_pImageEvent);
    KoSafeRelease(&m_pPackageParser);
    KoSafeRelease(&m_pNotify);
}

bool CKoTarsaDevice::CreateInstance(SKoNLTarsaDeviceInfoEx const& info, IKoSurfacePool* surfacePool,
                                    IKoRandomMemBlockPool* memPool, IKoDevice** device)
{
    if (device == nullptr) {
        return false;
    }
    *device = nullptr;
    // The members' own allocations may fail in the constructor or in _Init:
    // the host gets no device, and nothing half-made stays behind.
    CKoTarsaDevice* created = KoCallNoThrow<CKoTarsaDevice*>(nullptr, [] { return new CKoTarsaDevice(); });
    if (created != nullptr &&
        !KoCallNoThrow(false, [&] { return created->_Init(info, surfacePool, memPool); })) {
        KoSafeRelease(&created);
    }
    *device = created;
    return *device != nullptr;
}

int CKoTarsaDevice::ResetDevice(SKoNLTarsaDeviceInfoEx const& info, IKoSurfacePool* surfacePool,
                                IKoRandomMemBlockPool* memPool)
{
    CKoTarsaDevice* device = new (std::nothrow) CKoTarsaDevice();
    if (device == nullptr || !device->_Init(info, surfacePool, memPool)) {
        KoSafeRelease(&device);
        return c_nKoResetRefused;
    }
    const int r = device->_ResetDevice();
    KoSafeRelease(&device);
    return r;
}

bool CKoTarsaDevice::_Init(SKoNLTarsaDeviceInfoEx const& info, IKoSurfacePool* surfacePool,
                           IKoRandomMemBlockPool* memPool)
{
    if (info.nDeviceType != c_nTarsaDeviceType) {
        return false;
    }
    m_nEyeType = info.nProperty & c_nTarsaEyeTypeMask;
    m_nTimeStampKind = info.nProperty & c_nTarsaEyePropTypeMask;
    // The time-stamp tables have three rows; a device announcing another
    // kind is converted as kind 0 rather than read past the tables.
    if (!CKoTimeStampConverter::IsKnownKind(m_nTimeStampKind)) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogWarning, "Device %p: Unknown TimeStamp Kind %u, Using 0",
                             static_cast<void*>(this), m_nTimeStampKind);
    }
    m_TimeStamp = CKoTimeStampConverter(m_nTimeStampKind);

    m_pSurfacePool = surfacePool;
    KoSafeAddRef(m_pSurfacePool);
    m_pMemBlockPool = memPool;
    KoSafeAddRef(m_pMemBlockPool);

    if (!KoKernel::KoCreateEvent(true, false, &m_pImageEvent)) {
        return false;
    }
    std::memcpy(&m_DeviceInfo, &info, sizeof(m_DeviceInfo));
    _PublishResolution();

    if (m_pPackageParser == nullptr && !CKoPackageParser::CreateInstance(&m_pPackageParser)) {
        return false;
    }
    if (m_pDetectFactory == nullptr) {
        KoCreateDetectFactory(&m_pDetectFactory);
    }
    InitCmdMap();
    return true;
}

int CKoTarsaDevice::Open(void* parameter)
{
    // Another thread's command holding the device up is waited for no longer
    // than a command would wait.
    std::unique_lock<CKoRecursiveTimedLock> command(m_CommandLock, std::defer_lock);
    if (!_LockCommand(command, KoTarsaCmd_InitSystem, _CommandTimeOut(c_nKoInfinite))) {
        return c_nKoLinkWaitTimedOut;
    }
    // An open device whose initial sequence ran is open; one whose sequence
    // failed runs it again on the same link (it never reports work not done).
    if (IsOpen() && m_bInitialised != 0) {
        return 0;
    }
    if (parameter == nullptr) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Device %p: Open Without Parameter", static_cast<void*>(this));
        return c_nKoInvalidArgument;
    }
    if (!IsOpen()) {
        const int connected = _CreateCmdTransfer();
        if (connected != 0) {
            return connected == c_nKoConnectTimedOut ? c_nKoConnectTimedOut : c_nKoConnectFailed;
        }
    }
    // width, height, (not used), init word
    uint32_t words[4];
    std::memcpy(words, parameter, sizeof(words));
    m_nInitWord = words[3];
    if (m_nEyeType == 0) {
        m_DeviceInfo.nWidth = words[0];
        m_DeviceInfo.nHeight = words[1];
        _PublishResolution();
    }
    return _InitDevice();
}

void CKoTarsaDevice::Close()
{
    // Whatever the link's state: a broken link's transfer goes too, so nothing
    // reconnects until the next Open (nor does a stream's recovery).
    _EndStreamRecovery();
    _ReleaseCmdTransfer();
    // A reopened device starts clean: no detection or capture left running.
    m_bStopped.store(true);
    if (m_CallBackThread.load() == std::this_thread::get_id()) {
        // Called from inside a host callback, whose thread holds the lock.
        m_pDataCallBack = nullptr;
    } else {
        std::lock_guard<std::mutex> lock(m_DataCallBackLock);
        m_pDataCallBack = nullptr;
    }
    _DropQueuedResults();
    {
        std::lock_guard<std::mutex> lock(m_ImageLock);
        KoSafeRelease(&m_pImageBlock);
    }
    std::lock_guard<std::mutex> lock(m_PrivateDataLock);
    KoSafeRelease(&m_pFlashDataBlock);
    KoSafeRelease(&m_pKeyDataBlock);
    KoSafeRelease(&m_pKernelDataBlock);
}

bool CKoTarsaDevice::IsOpen()
{
    const KoRef<CKoTarsaCmdTransfer> transfer = _Transfer();
    return _TransferIsConnect(transfer.Get());
}

int CKoTarsaDevice::_InitDevice()
{
    if (m_bInitialised != 0) {
        return 0;
    }
    unsigned char payload[12];
    KoWriteU32LE(payload + 0, m_DeviceInfo.nWidth);
    KoWriteU32LE(payload + 4, m_DeviceInfo.nHeight);
    KoWriteU32LE(payload + 8, m_nInitWord);
    int r = ExecuteCmd(KoTarsaCmd_InitSystem, payload, sizeof(payload), true, 0xFFFFFFFFu);
    if (r != 0) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Init Device Failed");
        return r;
    }
    r = _UpdateInfo();
    if (r != 0) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Update Device Info Failed");
        return r;
    }

    SKoNLVersionInfo version;
    std::memset(&version, 0, sizeof(version));
    m_nVersionReplyTexts = 0;
    GetVersion(version);
    static char const* const c_szLabel[10] = {nullptr,          "App Ver:%s",  "Camera Ver:%s", "Algo Ver:%s",
                                              "Apk Ver:%s",     "DevID :%s",   "Wifi Ver:%s",   "HDMI Ver:%s",
                                              "KoltaEye Ver:%s", "FW Ver:%s"};
    for (unsigned int i = c_nKoVersionApp; i <= c_nKoVersionFW; ++i) {
        if ((version.nMask & (1ull << i)) == 0) {
            continue;
        }
        version.szVersion[i][sizeof(version.szVersion[i]) - 1] = 0;
        KoLogUtils::PrintLog(KoLogUtils::c_nLogInfo, c_szLabel[i], version.szVersion[i]);
        // The cache keeps texts of earlier replies (and starts as all
        // present): the identifier, the key of the private data scrambling,
        // is replaced only by a reply that held it.
        if (i == c_nKoVersionDevID && (m_nVersionReplyTexts & (1ull << i)) != 0) {
            _kostrcpy(m_DeviceInfo.szDeviceID, sizeof(m_DeviceInfo.szDeviceID) - 1, version.szVersion[i]);
            m_DeviceInfo.szDeviceID[sizeof(m_DeviceInfo.szDeviceID) - 1] = 0;
        }
    }

    ExecuteCmd(KoTarsaCmd_GetFixDistance, nullptr, 0, true, 0xFFFFFFFFu);
    m_bInitialised = 1;
    return 0;
}

int CKoTarsaDevice::_UpdateInfo()
{
    int r = ExecuteCmd(KoTarsaCmd_GetSysStatus, nullptr, 0, true, 0xFFFFFFFFu);
    if (r != 0) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Get System Status Failed!");
        return r;
    }
    r = _UpdateROIInfo();
    if (r != 0) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Update ROI Failed!");
        return r;
    }
    r = _UpdateQMatrix();
    if (r != 0) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Update QMatrix Failed!");
        return r;
    }
    return 0;
}

int CKoTarsaDevice::_UpdateROIInfo()
{
    SKoTarsaNotifyData reply;
    const int r = RequestData(KoTarsaCmd_GetDetectROI, nullptr, 0, reply);
    if (r == 0) {
        // The receive thread reads the regions for every result frame.
        std::lock_guard<std::mutex> lock(m_DetectLock);
        std::memcpy(&m_LeftROI, reply.szData, sizeof(m_LeftROI));
        std::memcpy(&m_RightROI, reply.szData + sizeof(m_LeftROI), sizeof(m_RightROI));
    }
    return r;
}

int CKoTarsaDevice::_UpdateQMatrix()
{
    if (m_bQMatrixCached != 0) {
        return 0;
    }
    SKoTarsaNotifyData reply;
    const int r = RequestData(KoTarsaCmd_GetQMatrix, nullptr, 0, reply);
    if (r == 0) {
        std::memcpy(m_dQMatrix, reply.szData, sizeof(m_dQMatrix));
        m_bQMatrixCached = 1;
    }
    return r;
}

int CKoTarsaDevice::_ResetDevice()
{
    const int connected = _CreateCmdTransfer();
    if (connected != 0) {
        return connected == c_nKoConnectTimedOut ? c_nKoConnectTimedOut : c_nKoConnectFailed;
    }
    return ExecuteCmd(KoTarsaCmd_ResetDevice, nullptr, 0, true, 5000);
}

TARSA_EXTERN_C bool KoCreateTarsaDevice(SKoNLTarsaDeviceInfoEx const& info, IKoSurfacePool* surfacePool,
                                        IKoRandomMemBlockPool* memPool, IKoDevice** device)
{
    return CKoTarsaDevice::CreateInstance(info, surfacePool, memPool, device);
}

TARSA_EXTERN_C int KoResetTarsaDevice(SKoNLTarsaDeviceInfoEx const& info, IKoSurfacePool* surfacePool,
                                      IKoRandomMemBlockPool* memPool)
{
    return CKoTarsaDevice::ResetDevice(info, surfacePool, memPool);
}
