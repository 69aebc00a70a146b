// The device's side of the link recovery of continuous detection
// (stream/stream_recovery.h): the recovery interface's settings, the hooks
// the detection path, the command path and the notices call, and what the
// recovery's worker does through the device -- reconnect, send again the
// settings the host set since Open, restart the stream, or break a silent
// link.
#include <chrono>
#include <cstring>
#include <vector>

#include "device/device_bytes.h"
#include "device/setting_table.h"
#include "device/tarsa_device.h"
#include "foundation/le_read.h"
#include "protocol/cmd_transfer.h"
#include "tarsa/base/log.h"
#include "tarsa/status.h"

namespace {

// A command of the replay waits at most this long for silence to end (every
// frame restarts it: a stop interrupts a replay rather than waiting).
const unsigned int c_nReplayTimeOutMs = 2000;
// Attempts of one replayed setting the device answers busy.
const int c_nReplayBusyAttempts = 3;

// The setters whose last value the device must hear again after a
// reconnect: every setter row of the settings table but the stop that the
// 3D model distance sends first, and the detect type switch.
bool IsReplayedSetting(EKoTarsaDeviceCmd cmd)
{
    if (cmd == KoTarsaCmd_SwitchDetectType) {
        return true;
    }
    if (cmd == KoTarsaCmd_StopCapture) {
        return false;
    }
    for (SKoSettingRow const& row : ko_setting_rows::c_Rows) {
        if (row.eCmd == cmd) {
            return !KoIsSettingQuery(row);
        }
    }
    return false;
}

// The statuses after which the link is not there to go on with: the worker
// connects again (after the next delay) instead of sending the rest.
bool IsLinkStatus(int status)
{
    return status == c_nKoLinkLost || status == c_nKoConnectFailed || status == c_nKoCreateTCPClientFailed ||
           status == c_nKoTimeOut;
}

}  // namespace

// ---- IKoTarsaRecoveryInterface -----------------------------------------------

int CKoTarsaDevice::EnableStreamRecovery(bool enable)
{
    m_StreamRecovery.Enable(enable);
    return 0;
}

bool CKoTarsaDevice::IsStreamRecoveryEnabled() { return m_StreamRecovery.IsEnabled(); }

int CKoTarsaDevice::SetRecoveryBackoff(unsigned int firstDelayMs, unsigned int ceilingMs)
{
    return m_StreamRecovery.SetBackoff(firstDelayMs, ceilingMs);
}

int CKoTarsaDevice::GetRecoveryBackoff(unsigned int& firstDelayMs, unsigned int& ceilingMs)
{
    uint32_t first = 0;
    uint32_t ceiling = 0;
    m_StreamRecovery.GetBackoff(first, ceiling);
    firstDelayMs = first;
    ceilingMs = ceiling;
    return 0;
}

int CKoTarsaDevice::SetStreamWatchdog(unsigned int silenceMs) { return m_StreamRecovery.SetWatchdog(silenceMs); }

unsigned int CKoTarsaDevice::GetStreamWatchdog() { return m_StreamRecovery.GetWatchdog(); }

int CKoTarsaDevice::GetStreamRecoveryStatus(SKoStreamRecoveryStatus* status)
{
    if (status == nullptr) {
        return c_nKoInvalidArgument;
    }
    *status = m_StreamRecovery.Status();
    return 0;
}

// ---- hooks ---------------------------------------------------------------------

void CKoTarsaDevice::_RecordSetting(EKoTarsaDeviceCmd cmd, unsigned char const* data, unsigned int length, int status)
{
    if (status == 0 && IsReplayedSetting(cmd)) {
        m_SettingJournal.Record(cmd, data, length);
    }
}

void CKoTarsaDevice::_OnStreamStarted()
{
    // A stop that ended an outage left the health counters' link down; this
    // start's commands reached the device, so the link is back (its outage
    // was not measured: counted with no time and no frames).
    if (m_bLinkDownUnwatched.exchange(false)) {
        m_pStreamHealth->OnLinkRestored(0, 0);
    }
    if (!m_StreamRecovery.IsEnabled()) {
        return;
    }
    m_StreamRecovery.SetHooks({[this] { return _ReconnectStream(); }, [this] { return _ReplayStream(); },
                               [this] { _BreakStreamLink(); }, [this] { return _StreamWatchdogApplies(); },
                               [this] { _InterruptStreamReplay(); }});
    m_StreamRecovery.Arm();
    // A link that broke between the start's end frame and the arming was
    // told to the host already, but not to the recovery: taken up now.
    if (!IsOpen()) {
        m_StreamRecovery.OnLinkLost(CKoStreamRecovery::NowNs());
    }
}

bool CKoTarsaDevice::_OnStreamStopping()
{
    const bool inOutage = m_StreamRecovery.Disarm();
    if (inOutage) {
        m_bLinkDownUnwatched.store(true);
    }
    return inOutage;
}

void CKoTarsaDevice::_OnStreamFrame(uint32_t rawStamp, uint32_t rawIndex)
{
    // Frames of a device of protocol 3 or later carry an index when they
    // carry the leading marker; without it both words read 0.
    const bool hasIndex = m_DeviceInfo.nProtocolVersion >= 3 && (rawStamp != 0 || rawIndex != 0);
    // The frame's host receive time where the link seam stamped it (the
    // same steady clock), else now.
    const auto received = m_pStreamHealth->CurrentFrameTime().steady;
    const int64_t nowNs = received.time_since_epoch().count() != 0
                              ? std::chrono::duration_cast<std::chrono::nanoseconds>(received.time_since_epoch()).count()
                              : CKoStreamRecovery::NowNs();
    // A loss no recovery watched is over with this frame (before its own
    // count, so the gap across the loss is no drop of the device's).
    if (m_bLinkDownUnwatched.load() && m_bLinkDownUnwatched.exchange(false)) {
        m_pStreamHealth->OnLinkRestored(0, 0);
    }
    CKoOutageTracker::SKoOutage outage;
    if (!m_StreamRecovery.OnFrame(nowNs, rawIndex, hasIndex, &outage)) {
        return;
    }
    // Before this frame's own count: the health counters take it as a first
    // one after the outage, whose loss they count here.
    m_pStreamHealth->OnLinkRestored(outage.nLengthMs * 1000000ull, outage.nFramesLost);
    KoLogUtils::PrintLog(KoLogUtils::c_nLogWarning, "Device %p: Stream Resumed After %llu ms, %llu Frames Lost",
                         static_cast<void*>(this), static_cast<unsigned long long>(outage.nLengthMs),
                         static_cast<unsigned long long>(outage.nFramesLost));
    _NotifyHost(KoDeviceWork_Reconnect);
}

bool CKoTarsaDevice::_OnLinkLostNotice()
{
    switch (m_StreamRecovery.OnLinkLost(CKoStreamRecovery::NowNs())) {
    case CKoStreamRecovery::ELoss::NotArmed:
        // The stop's own break of a replay's link is no news for the host.
        if (m_bInterruptingReplay.load()) {
            return false;
        }
        // Recovery off: the loss of a running stream is still counted, and
        // the link counts as back with the next frame or start that reaches
        // the device (an outage nobody measured: no time, no frames).
        if (IsAutoDetecting() && !m_bLinkDownUnwatched.exchange(true)) {
            m_pStreamHealth->OnLinkLost();
        }
        return true;
    case CKoStreamRecovery::ELoss::NewOutage:
        m_pStreamHealth->OnLinkLost();
        KoLogUtils::PrintLog(KoLogUtils::c_nLogWarning, "Device %p: Stream Link Lost, Recovering",
                             static_cast<void*>(this));
        return true;
    case CKoStreamRecovery::ELoss::SameOutage:
        break;
    }
    return false;
}

void CKoTarsaDevice::_EndStreamRecovery()
{
    if (m_StreamRecovery.IsArmed()) {
        // A replay command in flight ends at once with the transfer's
        // shutdown (closing shuts it down next anyway), so the join below
        // waits for nothing of the device's.
        const KoRef<CKoTarsaCmdTransfer> transfer = _Transfer();
        if (transfer) {
            transfer->Shutdown();
        }
        m_StreamRecovery.Disarm();
    }
    m_SettingJournal.Clear();
}

// ---- what the worker does ------------------------------------------------------

int CKoTarsaDevice::_ReconnectStream()
{
    const KoRef<CKoTarsaCmdTransfer> transfer = _Transfer();
    return _TransferReConnect(transfer.Get());
}

int CKoTarsaDevice::_ReplaySend(EKoTarsaDeviceCmd cmd, std::vector<unsigned char> payload)
{
    int r = 0;
    for (int attempt = 0; attempt < c_nReplayBusyAttempts; ++attempt) {
        r = ExecuteCmd(cmd, payload.empty() ? nullptr : payload.data(), static_cast<unsigned int>(payload.size()),
                       true, c_nReplayTimeOutMs);
        if (r != c_nKoDeviceBusy) {
            break;
        }
    }
    return r;
}

int CKoTarsaDevice::_ReplayStream()
{
    // The device's stream may still run (its clock and frame count went on
    // while the link was down): the start is sent alone, without the stop
    // of capture that StartDetect sends first, so such a stream goes on
    // where it is and a stopped one starts.
    for (CKoSettingJournal::SKoEntry const& entry : m_SettingJournal.Entries()) {
        const int r = _ReplaySend(entry.eCmd, entry.Payload);
        if (IsLinkStatus(r)) {
            return r;
        }
        if (r != 0) {
            KoLogUtils::PrintLog(KoLogUtils::c_nLogWarning, "Device %p: Setting Cmd %d Not Taken Again: %d",
                                 static_cast<void*>(this), static_cast<int>(entry.eCmd), r);
        }
    }
    // A transfer made anew meanwhile (a host's Open on the broken link)
    // starts with its receive mode off.
    _SwitchRecvMode(true);
    std::vector<unsigned char> start(4);
    KoWriteU32LE(start.data(), 1);
    return _ReplaySend(KoTarsaCmd_StartDetect, start);
}

void CKoTarsaDevice::_BreakStreamLink()
{
    // The transfer hears of a broken link as from its client: a command in
    // flight ends, the next connect replaces the silent connection, and
    // the notice comes back to the recovery through OnNotifyDeviceWorkStatus.
    const KoRef<CKoTarsaCmdTransfer> transfer = _Transfer();
    if (transfer) {
        transfer->OnSocketBroken(eKoNotifySocketBroken);
    }
}

void CKoTarsaDevice::_InterruptStreamReplay()
{
    // A stop meets the replay waiting for a command's end: breaking the link
    // ends that command at once; the stop's own command then reconnects
    // once, as any command does.
    m_bInterruptingReplay.store(true);
    _BreakStreamLink();
    m_bInterruptingReplay.store(false);
}

bool CKoTarsaDevice::_StreamWatchdogApplies()
{
    std::vector<unsigned char> mode;
    if (!m_SettingJournal.Last(KoTarsaCmd_SetTriggerMode, &mode)) {
        return true;  // never set since Open: the device's own, free run
    }
    uint32_t word = 0;
    CKoLeCursor cursor(mode.data(), static_cast<uint32_t>(mode.size()));
    return !cursor.ReadU32(word) || word == 0;
}
