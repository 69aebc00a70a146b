// Synchronous command execution: the command's time-out (the device's
// command time-out for the infinite one) counted from the call, one
// reconnect and resend after a broken link (for a command that did not end,
// never for a reset), the busy retry of the operations that use it, and the
// queries' reply check.
#include <cstring>

#include "device/tarsa_device.h"
#include "foundation/deadline.h"
#include "protocol/cmd_transfer.h"
#include "tarsa/base/log.h"

namespace {
const int c_nBusyAttempts = 3;
}

int CKoTarsaDevice::ExecuteCmd(EKoTarsaDeviceCmd cmd, unsigned char* data, unsigned int length, bool flag,
                               unsigned int timeOut)
{
    // The infinite time-out (which every operation of the device passes)
    // becomes the device's command time-out; it counts from this call.
    const CKoDeadline deadline(_CommandTimeOut(timeOut));
    // Host threads sharing the device take turns for whole commands, so the
    // reply buffer and the caches filled from it hold the running command's
    // reply until its caller has read them. The turn is waited for out of
    // the command's own time-out.
    std::unique_lock<CKoRecursiveTimedLock> command(m_CommandLock, std::defer_lock);
    if (!_LockCommand(command, cmd, deadline.LeftMs())) {
        return c_nKoLinkWaitTimedOut;
    }
    const unsigned int left = deadline.LeftMs();
    if (left == 0 && timeOut != 0) {
        return c_nKoLinkWaitTimedOut;
    }
    switch (cmd) {
    case KoTarsaCmd_DetectLine:
    case KoTarsaCmd_DetectRect:
    case KoTarsaCmd_DetectTriangle:
    case KoTarsaCmd_DetectWorkpieceSlot:
    case KoTarsaCmd_DetectLaser:
    case KoTarsaCmd_DetectProduce:
        return _ExecuteSingleDetection(cmd, data, length, flag, left);
    default:
        return _ExecuteCmd(cmd, data, length, flag, left);
    }
}

int CKoTarsaDevice::_ExecuteSingleDetection(EKoTarsaDeviceCmd cmd, unsigned char* data, unsigned int length,
                                            bool flag, unsigned int timeOut)
{
    uint64_t framesBefore = 0;
    {
        std::lock_guard<std::mutex> lock(m_DetectLock);
        framesBefore = m_nSingleResultFrames;
    }
    const int r = _ExecuteCmd(cmd, data, length, flag, timeOut);
    if (r != 0) {
        return r;
    }
    std::lock_guard<std::mutex> lock(m_DetectLock);
    if (m_nSingleResultFrames == framesBefore || m_nSingleResultStatus != 0) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Device %p: single detection made no result object",
                             static_cast<void*>(this));
        return c_nKoNoResultObject;
    }
    return 0;
}

int CKoTarsaDevice::RequestData(EKoTarsaDeviceCmd cmd, unsigned char* data, unsigned int length,
                                SKoTarsaNotifyData& reply)
{
    const CKoDeadline deadline(_CommandTimeOut(c_nKoInfinite));
    std::unique_lock<CKoRecursiveTimedLock> command(m_CommandLock, std::defer_lock);
    if (!_LockCommand(command, cmd, deadline.LeftMs())) {
        return c_nKoLinkWaitTimedOut;
    }
    const unsigned int left = deadline.LeftMs();
    if (left == 0) {
        return c_nKoLinkWaitTimedOut;
    }
    m_bReplyStored.store(false);
    int r = ExecuteCmd(cmd, data, length, true, left);
    if (r == 0 && !m_bReplyStored.load()) {
        // The command ended well but its reply never came (or was refused for
        // its length, or carried another command's id): the buffer holds
        // another command's bytes, which must not be handed out.
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Device %p: Cmd %d Ended Without Its Reply",
                             static_cast<void*>(this), static_cast<int>(cmd));
        r = c_nKoNoReply;
    }
    if (r == 0) {
        std::memcpy(&reply, &m_NotifyData, sizeof(reply));
    }
    return r;
}

int CKoTarsaDevice::_ExecuteCmd(EKoTarsaDeviceCmd cmd, unsigned char* data, unsigned int length, bool,
                                unsigned int timeOut)
{
    // The command's own reference: Close on another thread shuts the
    // transfer down (this command then ends with a lost link) but cannot
    // free it under this thread.
    const KoRef<CKoTarsaCmdTransfer> transfer = _Transfer();
    if (!transfer) {
        // Never opened, or closed: there is no link to send on.
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Device %p: Execute Cmd %d Failed, Device Not Open",
                             static_cast<void*>(this), static_cast<int>(cmd));
        return c_nKoLinkLost;
    }
    const CKoDeadline deadline(timeOut);
    const int r = _TransferSend(transfer.Get(), cmd, data, length, timeOut);
    // -79996 means the command did not end: the transfer keeps the status of
    // an end frame it took even when the link broke right after it.
    if (r != c_nKoLinkLost) {
        return r;
    }
    if (cmd == KoTarsaCmd_ResetDevice) {
        // A reset may have reached the device even though its end frame did
        // not come back (a restarting device drops the link): it is never
        // sent a second time. The host sees the lost link.
        return r;
    }
    const int reconnected = _TransferReConnect(transfer.Get());
    if (reconnected != 0) {
        return reconnected;
    }
    // A single detection interrupted by a lost link is asked for again with
    // the device's re-detect command.
    if (cmd == KoTarsaCmd_DetectLaser) {
        cmd = KoTarsaCmd_DetectLaserAgain;
    }
    // The resend gets what the first attempt and the reconnect left.
    const unsigned int left = deadline.LeftMs();
    if (left == 0 && timeOut != 0) {
        return c_nKoLinkWaitTimedOut;
    }
    return _TransferSend(transfer.Get(), cmd, data, length, left);
}

int CKoTarsaDevice::_ExecuteCmdBusyRetry(EKoTarsaDeviceCmd cmd, unsigned char* data, unsigned int length)
{
    int r = 0;
    int busy = 0;
    for (int attempt = 0; attempt < c_nBusyAttempts; ++attempt) {
        r = ExecuteCmd(cmd, data, length, true, 0xFFFFFFFFu);
        if (r != c_nKoDeviceBusy) {
            break;
        }
        ++busy;
    }
    if (r != 0) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Device %p: Execute Failed: %d", static_cast<void*>(this), r);
    } else if (busy > 0) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogWarning, "Device %p: Failed Times %d", static_cast<void*>(this), busy);
    }
    return r;
}
