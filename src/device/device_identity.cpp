// Identity, versions, notification paths and the small operations of the
// device object.
#include <cstring>

#include "device/device_bytes.h"
#include "device/tarsa_device.h"
#include "protocol/cmd_transfer.h"
#include "foundation/ko_ref.h"
#include "tarsa/base/log.h"

// Answers identity and version queries, sends small settings to the device and carries its events
// to the host. A version query runs a command through ExecuteCmd and then reads the device's own
// members, which hold the texts. Events leave by two routes: a reference-counted notify sink under
// m_NotifyLock, and a raw callback pointer under m_DataCallBackLock. The sink is called with its
// lock released, the callback with its lock held, so replacing the callback can wait for a running
// call while replacing the sink does not.
unsigned int CKoTarsaDevice::GetDeviceType() { return m_DeviceInfo.nDeviceType; }

SKoNLTarsaDeviceInfoEx* CKoTarsaDevice::GetDeviceInfo()
{
    // The version reply refreshes the texts of the record.
    ExecuteCmd(KoTarsaCmd_GetVersion, nullptr, 0, true, 0xFFFFFFFFu);
    return &m_DeviceInfo;
}

void CKoTarsaDevice::Uninstall() {}
void CKoTarsaDevice::RegisterListener(IKoDeviceListener*) {}
unsigned int CKoTarsaDevice::GetDeviceCap() { return c_nTarsaDeviceCap; }
bool CKoTarsaDevice::IsReady() { return false; }

void CKoTarsaDevice::GetResolution(SKoVideoResolution& resolution)
{
    resolution.nWidth = m_DeviceInfo.nWidth;
    resolution.nHeight = m_DeviceInfo.nHeight;
}

// This is not m_CommandLock, the lock Open takes, and each call needs its own UnLockDevice.
void CKoTarsaDevice::LockDevice() { m_DeviceLock.lock(); }
void CKoTarsaDevice::UnLockDevice() { m_DeviceLock.unlock(); }

int CKoTarsaDevice::GetVersion(SKoNLVersionInfo& version)
{
    if (IsAutoDetecting()) {
        return c_nKoAutoDetecting;
    }
    const int r = ExecuteCmd(KoTarsaCmd_GetVersion, nullptr, 0, true, 0xFFFFFFFFu);
    if (r != 0) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Get Version Failed");
        return r;
    }
    // Copies the whole cached record, which may still hold texts of earlier replies; on a failure
    // above, the caller's record stays untouched.
    std::memcpy(&version, &m_VersionInfo, sizeof(version));
    return 0;
}

EKoDeviceSystemStatus CKoTarsaDevice::GetSystemStatus()
{
    // Sends no command: this is the last status stored, while CheckOnline asks the device.
    return static_cast<EKoDeviceSystemStatus>(m_nSystemStatus.load());
}

bool CKoTarsaDevice::CheckOnline()
{
    return ExecuteCmd(KoTarsaCmd_GetSysStatus, nullptr, 0, true, 0xFFFFFFFFu) == 0;
}

int CKoTarsaDevice::Reconnect()
{
    // The local reference keeps the transfer alive during the reconnect even if another thread
    // calls Close meanwhile.
    const KoRef<CKoTarsaCmdTransfer> transfer = _Transfer();
    if (!transfer) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Device %p: Reconnect Failed, Device Not Open",
                             static_cast<void*>(this));
        return c_nKoLinkLost;
    }
    return _TransferReConnect(transfer.Get());
}

int CKoTarsaDevice::SetLogType(unsigned int type)
{
    if (IsAutoDetecting()) {
        return c_nKoAutoDetecting;
    }
    unsigned char payload[4];
    KoWriteU32LE(payload, type);
    return ExecuteCmd(KoTarsaCmd_SetLogType, payload, sizeof(payload), true, 0xFFFFFFFFu);
}

int CKoTarsaDevice::SetDebugCode(double code)
{
    if (IsAutoDetecting()) {
        return c_nKoAutoDetecting;
    }
    unsigned char payload[8];
    // The double goes out in the host's own byte order, unlike the little-endian word of
    // SetLogType.
    std::memcpy(payload, &code, sizeof(payload));
    return ExecuteCmd(KoTarsaCmd_SetDebugCode, payload, sizeof(payload), true, 0xFFFFFFFFu);
}

int CKoTarsaDevice::_SwitchDebugMode(unsigned char mode)
{
    unsigned char payload[4];
    KoWriteU32LE(payload, mode);
    return ExecuteCmd(KoTarsaCmd_EnableTransPicMode, payload, sizeof(payload), true, 0xFFFFFFFFu);
}

void CKoTarsaDevice::SetNotify(IKoDeviceNotify* notify)
{
    // The new reference is taken before the old one is given back, so setting the same sink again
    // cannot destroy it in between.
    KoSafeAddRef(notify);
    KoRef<IKoDeviceNotify> old;  // given back outside the lock
    {
        std::lock_guard<std::mutex> lock(m_NotifyLock);
        old.Reset(m_pNotify);
        m_pNotify = notify;
    }
}

int CKoTarsaDevice::SetCallBack(IKoTarsaDeviceCallBack* callBack)
{
    // The host may free the old callback once this returns, so it waits for
    // a call in progress -- unless it is that call itself (its thread holds
    // the lock already; it returns, and the old callback is not called again).
    if (m_CallBackThread.load() == std::this_thread::get_id()) {
        m_pCallBack.store(callBack);
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_DataCallBackLock);
    m_pCallBack.store(callBack);
    return 0;
}

void CKoTarsaDevice::_CallDeviceCallBack(unsigned int code, void* data, int length)
{
    std::lock_guard<std::mutex> lock(m_DataCallBackLock);
    IKoTarsaDeviceCallBack* callBack = m_pCallBack.load();
    if (callBack == nullptr) {
        return;
    }
    // Lets SetCallBack and Close, when called from inside the callback, see that this thread
    // already holds the lock; locking the std::mutex again would deadlock.
    m_CallBackThread.store(std::this_thread::get_id());
    callBack->OnDeviceCallBack(code, data, length);
    // A default id matches no running thread. Left set, it would let this thread skip the lock on
    // a later SetCallBack.
    m_CallBackThread.store(std::thread::id());
}

void CKoTarsaDevice::_NotifyHost(unsigned int code)
{
    KoRef<IKoDeviceNotify> notify;
    {
        std::lock_guard<std::mutex> lock(m_NotifyLock);
        // The shared reference keeps the sink alive through the call below, and with the lock
        // released the sink may call SetNotify itself. A sink just replaced can therefore still
        // receive this one notice.
        notify = KoRef<IKoDeviceNotify>::Share(m_pNotify);
    }
    if (notify) {
        notify->OnDeviceNotify(this, code);
    }
}

void CKoTarsaDevice::OnNotifyDeviceWorkStatus(EKoDeviceWorkStatus status)
{
    // A recovering stream tells one lost link per outage.
    if (status == KoDeviceWork_LinkLost && !_OnLinkLostNotice()) {
        return;
    }
    _NotifyHost(static_cast<unsigned int>(status));
}

void CKoTarsaDevice::_ProcessTimeStamp(unsigned int stamp, unsigned int frameIndex, unsigned long long& outStamp,
                                       unsigned long long& outIndex)
{
    bool hasSink;
    {
        std::lock_guard<std::mutex> lock(m_NotifyLock);
        // Only the test needs the lock, which must be free again before _NotifyHost takes it.
        hasSink = m_pNotify != nullptr;
    }
    // uint64_t may be a different type from unsigned long long, so the reference outputs cannot be
    // passed straight through.
    uint64_t s = 0, i = 0;
    const bool jump = m_TimeStamp.Process(stamp, frameIndex, s, i, this, hasSink);
    outStamp = s;
    outIndex = i;
    if (jump) {
        _NotifyHost(KoDeviceWork_ErrorTimeStamp);
    }
}
