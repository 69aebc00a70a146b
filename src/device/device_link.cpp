// The link settings of the device (IKoTarsaLinkInterface): connect, command
// and stop time-outs and TCP keepalive, and how a command's time-out is
// taken from them.
#include <mutex>

#include "device/tarsa_device.h"
#include "foundation/deadline.h"
#include "protocol/cmd_transfer.h"
#include "tarsa/base/log.h"
#include "tarsa/status.h"

namespace {

// Linux's own ranges of the keepalive settings.
const uint32_t c_nMaxKeepSeconds = 32767;
const uint32_t c_nMaxKeepCount = 127;

// A finite time-out must lie between 1 and c_nKoMaxLinkTimeOutMs, so 0 is refused; the infinite
// value is judged first, by the caller's choice.
bool IsTimeOut(unsigned int milliseconds, bool infiniteAllowed)
{
    if (milliseconds == c_nKoLinkInfinite) {
        return infiniteAllowed;
    }
    return milliseconds >= 1 && milliseconds <= c_nKoMaxLinkTimeOutMs;
}

}  // namespace

int CKoTarsaDevice::SetConnectTimeOut(unsigned int milliseconds)
{
    if (!IsTimeOut(milliseconds, true)) {
        return c_nKoInvalidArgument;
    }
    // Stored first, because _PushLinkOptions builds the options from the members.
    m_nConnectTimeOutMs.store(milliseconds);
    _PushLinkOptions();
    return 0;
}

unsigned int CKoTarsaDevice::GetConnectTimeOut() { return m_nConnectTimeOutMs.load(); }

int CKoTarsaDevice::SetCommandTimeOut(unsigned int milliseconds)
{
    if (!IsTimeOut(milliseconds, true)) {
        return c_nKoInvalidArgument;
    }
    // Nothing is pushed to the transfer: _CommandTimeOut reads this value each time it is asked.
    m_nCommandTimeOutMs.store(milliseconds);
    return 0;
}

unsigned int CKoTarsaDevice::GetCommandTimeOut() { return m_nCommandTimeOutMs.load(); }

int CKoTarsaDevice::SetStopTimeOut(unsigned int milliseconds)
{
    // Infinite is refused here, so the stored stop time-out is always finite.
    if (!IsTimeOut(milliseconds, false)) {
        return c_nKoInvalidArgument;
    }
    m_nStopTimeOutMs.store(milliseconds);
    return 0;
}

unsigned int CKoTarsaDevice::GetStopTimeOut() { return m_nStopTimeOutMs.load(); }

int CKoTarsaDevice::SetKeepAlive(SKoTarsaKeepAlive const& keepAlive)
{
    // The ranges hold even when keepalive is off: bEnabled 0 with nCount 0 is refused, and the old
    // settings stay whole.
    if (keepAlive.bEnabled > 1 || keepAlive.nIdleSeconds < 1 || keepAlive.nIdleSeconds > c_nMaxKeepSeconds ||
        keepAlive.nIntervalSeconds < 1 || keepAlive.nIntervalSeconds > c_nMaxKeepSeconds || keepAlive.nCount < 1 ||
        keepAlive.nCount > c_nMaxKeepCount) {
        return c_nKoInvalidArgument;
    }
    {
        // The scope ends before _PushLinkOptions, which takes this same lock through _LinkOptions
        // and would otherwise deadlock.
        std::lock_guard<std::mutex> guard(m_KeepAliveLock);
        m_KeepAlive = keepAlive;
    }
    _PushLinkOptions();
    return 0;
}

int CKoTarsaDevice::GetKeepAlive(SKoTarsaKeepAlive& keepAlive)
{
    std::lock_guard<std::mutex> guard(m_KeepAliveLock);
    keepAlive = m_KeepAlive;
    return 0;
}

SKoTCPLinkOptions CKoTarsaDevice::_LinkOptions()
{
    SKoTCPLinkOptions options;
    options.nConnectTimeOutMs = m_nConnectTimeOutMs.load();
    // Held over all four reads, so the options never mix two SetKeepAlive calls.
    std::lock_guard<std::mutex> guard(m_KeepAliveLock);
    options.bKeepAlive = m_KeepAlive.bEnabled != 0;
    options.nKeepIdleSeconds = m_KeepAlive.nIdleSeconds;
    options.nKeepIntervalSeconds = m_KeepAlive.nIntervalSeconds;
    options.nKeepCount = m_KeepAlive.nCount;
    return options;
}

void CKoTarsaDevice::_PushLinkOptions()
{
    const SKoTCPLinkOptions options = _LinkOptions();
    const KoRef<CKoTarsaCmdTransfer> transfer = _Transfer();
    // Without a transfer the new values simply stay in the members.
    if (transfer) {
        transfer->SetLinkOptions(options);
    }
}

unsigned int CKoTarsaDevice::_CommandTimeOut(unsigned int requested) const
{
    // Only the infinite request takes the device's setting: with 3000 stored, infinite gives 3000,
    // while a request of 5000 or 0 is returned as it is.
    return requested == c_nKoInfinite ? m_nCommandTimeOutMs.load() : requested;
}

bool CKoTarsaDevice::_LockCommand(std::unique_lock<CKoRecursiveTimedLock>& lock, EKoTarsaDeviceCmd cmd,
                                  unsigned int timeOut)
{
    // On success the caller's lock object owns m_CommandLock and frees it when it goes out of
    // scope. The caller resolves the time-out first, as Open does through _CommandTimeOut, so the
    // log below shows the real wait.
    if (CKoDeadline(timeOut).Take(lock)) {
        return true;
    }
    KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Device %p: Cmd %d Not Sent, Another Command Held The Link %u ms",
                         static_cast<void*>(this), static_cast<int>(cmd), timeOut);
    return false;
}
