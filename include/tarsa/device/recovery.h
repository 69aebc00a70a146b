/// @file
/// Link recovery of continuous detection: IKoTarsaRecoveryInterface, its
/// status record and defaults.
///
/// When the link to a device breaks during continuous detection
/// (`StartDetect` or `BeginGetAutoDetect`), the device object reconnects by
/// itself in the background: the first attempt at once, then after a delay
/// that doubles from the first retry delay up to a ceiling. Once connected it
/// sends again the settings the host set since it opened the device (the
/// detect type, the detection regions and every other setter that
/// succeeded, each with its last value, in the order they last succeeded),
/// then starts the continuous detection again; results go on to the same
/// queue or data callback. The notify sink hears code 4
/// (`KoDeviceWork_LinkLost`) once when the link is lost and code 2
/// (`KoDeviceWork_Reconnect`) when the first result after the outage has
/// arrived; the outage's length and the frames lost across it are then in
/// `GetStreamRecoveryStatus`.
///
/// The stream watchdog takes a continuous detection whose device sent no
/// result for the silence time for a lost link (a pulled cable does not
/// always break the socket), with the same notices and recovery.
///
/// `StopDetect`, `EndGetAutoDetect`, `Close` and the device's destruction end
/// a recovery at once: once they return, no recovery thread runs and no
/// callback of it follows. A single command that meets a broken link is not
/// affected: it reconnects and is sent once more, as always.
///
/// Reach the interface from a network device with
/// `dynamic_cast<IKoTarsaRecoveryInterface*>(device)`; it is not counted (the
/// device's reference covers it). Every operation is safe from any host
/// thread. Switching the recovery on or off takes effect at the next start
/// of continuous detection, the backoff at the next outage, the watchdog at
/// once. The notify sink may be called on the recovery's own thread (code 4
/// of a loss the watchdog found); like every notification it must not stop
/// the detection, close or release the device from inside the call.
#pragma once

#include <cstdint>

#include "tarsa/export.h"

/// Where a device's continuous detection stands with its link.
enum EKoStreamLinkState : uint32_t {
    KoStreamLink_Idle = 0,           ///< no continuous detection with recovery runs
    KoStreamLink_Up = 1,             ///< streaming over an intact link
    KoStreamLink_Lost = 2,           ///< the link is lost; reconnecting (with the backoff)
    KoStreamLink_Replaying = 3,      ///< a connect attempt, then the settings and the start, under way
    KoStreamLink_AwaitingFrame = 4,  ///< detection restarted; waiting for its first result
};

/// Default delay before the second reconnect attempt of an outage, in ms
/// (the first is at once).
static const unsigned int c_nKoDefaultRecoveryFirstDelayMs = 50;
/// Default ceiling of the doubling reconnect delay, in ms.
static const unsigned int c_nKoDefaultRecoveryCeilingMs = 500;
/// Default silence of the stream watchdog, in ms. The watchdog waits while
/// the host's last trigger mode (`SetTriggerMode`) is not 0 (free run): a
/// triggered device is silent between triggers.
static const unsigned int c_nKoDefaultStreamWatchdogMs = 3000;
/// Longest backoff delay and watchdog silence accepted, in ms.
static const unsigned int c_nKoMaxRecoveryDelayMs = 600000;

/// What the recovery of one device did, counted over the device object's
/// life (the counters only grow; `nLast...` describe the last outage that
/// ended). Times are the host's steady clock.
struct SKoStreamRecoveryStatus {
    uint32_t eState;              ///< EKoStreamLinkState now
    int32_t nLastError;           ///< status of the last failed reconnect or replay (0: none)
    uint64_t nOutages;            ///< outages begun (each told once with code 4)
    uint64_t nRecoveries;         ///< outages ended by a resumed result (each told with code 2)
    uint64_t nReconnectAttempts;  ///< connection attempts made by the recovery
    uint64_t nWatchdogExpiries;   ///< losses found by the watchdog
    uint64_t nLastOutageMs;       ///< last outage: from the last result before the loss to the first resumed result
    uint64_t nLastFramesLost;     ///< last outage: frames the device produced that never came
    uint64_t nLastRestartMs;      ///< last outage: from the last result before the loss to detection restarted
    uint64_t nTotalOutageMs;      ///< sum of the ended outages' lengths
    uint64_t nTotalFramesLost;    ///< sum of the ended outages' frames lost
};

/// Settings and status of the link recovery of continuous detection. No
/// base: reach it from a device with dynamic_cast.
class TARSA_INTERFACE IKoTarsaRecoveryInterface {
public:
    /// 1: switches the recovery on (the default) or off for the next start
    /// of continuous detection. Returns 0.
    virtual int EnableStreamRecovery(bool enable) = 0;
    /// 2: whether the recovery is switched on.
    virtual bool IsStreamRecoveryEnabled() = 0;
    /// 3: the delay before the second attempt of an outage and the ceiling
    /// of its doubling, in ms (the first attempt is at once), from the next
    /// outage on. Returns 0, or
    /// c_nKoInvalidArgument (nothing changed) when firstDelayMs is 0, the
    /// ceiling is below it or either is above c_nKoMaxRecoveryDelayMs.
    virtual int SetRecoveryBackoff(unsigned int firstDelayMs, unsigned int ceilingMs) = 0;
    /// 4: the backoff delays in ms. Returns 0.
    virtual int GetRecoveryBackoff(unsigned int& firstDelayMs, unsigned int& ceilingMs) = 0;
    /// 5: the watchdog's silence in ms (0: off), also for a detection already
    /// running. Returns 0, or c_nKoInvalidArgument above c_nKoMaxRecoveryDelayMs.
    virtual int SetStreamWatchdog(unsigned int silenceMs) = 0;
    /// 6: the watchdog's silence in ms (0: off).
    virtual unsigned int GetStreamWatchdog() = 0;
    /// 7: copies the status into *status. Returns 0, or c_nKoInvalidArgument
    /// for a null pointer.
    virtual int GetStreamRecoveryStatus(SKoStreamRecoveryStatus* status) = 0;

protected:
    ~IKoTarsaRecoveryInterface() = default;
};
