// tarsa::recovery_settings and tarsa::recovery_status: a stream that
// survives a lost link.
#pragma once

#include <chrono>
#include <cstdint>

#include "tarsa/device/device.h"
#include "tarsa/device/recovery.h"
#include "tarsa/hpp/error.hpp"

namespace tarsa {

/// Where a device's stream stands with its link (recovery_status::state).
enum class stream_link_state : uint32_t {
    idle = KoStreamLink_Idle,                     ///< no stream with recovery runs
    up = KoStreamLink_Up,                         ///< streaming over an intact link
    lost = KoStreamLink_Lost,                     ///< the link is lost; reconnecting
    replaying = KoStreamLink_Replaying,           ///< connected again; settings and the start being sent
    awaiting_frame = KoStreamLink_AwaitingFrame,  ///< restarted; waiting for the first profile
};

/// How a device's stream recovers from a lost link (device::recovery_settings).
/// When the link breaks while a stream runs, the device reconnects by itself
/// (the first attempt at once, then after first_delay doubling up to
/// ceiling), sends again the settings made since it was opened, restarts the
/// stream, and profiles go on arriving in the same stream. The settings apply
/// from the next stream (the watchdog also to a running one).
struct recovery_settings {
    /// Whether a stream recovers by itself (on by default).
    bool enabled = true;
    /// The delay before the second reconnect attempt of an outage.
    std::chrono::milliseconds first_delay{c_nKoDefaultRecoveryFirstDelayMs};
    /// The ceiling of the doubling delay.
    std::chrono::milliseconds ceiling{c_nKoDefaultRecoveryCeilingMs};
    /// A stream without a profile for this long counts as a lost link (0:
    /// no watchdog). It waits while the trigger mode is not free run.
    std::chrono::milliseconds watchdog{c_nKoDefaultStreamWatchdogMs};
};

/// What the recovery of a device did, counted over the device's life
/// (device::recovery_status). The last_ fields describe the last outage that
/// ended.
struct recovery_status {
    /// The stream's link now.
    stream_link_state state = stream_link_state::idle;
    /// The status of the last failed reconnect or replay (0: none).
    int last_error = 0;
    /// Outages begun.
    uint64_t outages = 0;
    /// Outages ended by a resumed profile.
    uint64_t recoveries = 0;
    /// Connection attempts made.
    uint64_t reconnect_attempts = 0;
    /// Losses the watchdog found (a silent stream).
    uint64_t watchdog_expiries = 0;
    /// The last outage: from the loss to the first resumed profile.
    std::chrono::milliseconds last_outage{0};
    /// The last outage: frames the device produced that never arrived.
    uint64_t last_frames_lost = 0;
    /// The last outage: from the loss to the stream restarted.
    std::chrono::milliseconds last_restart{0};
    /// The ended outages' lengths, summed.
    std::chrono::milliseconds total_outage{0};
    /// The ended outages' lost frames, summed.
    uint64_t total_frames_lost = 0;
};

namespace detail {

inline IKoTarsaRecoveryInterface* recovery_interface(IKoDevice* device, char const* operation)
{
    auto* recovery = dynamic_cast<IKoTarsaRecoveryInterface*>(device);
    if (recovery == nullptr) {
        throw error(c_nKoNotSupported, operation);
    }
    return recovery;
}

inline recovery_settings read_recovery_settings(IKoDevice* device)
{
    char const* operation = "device::recovery_settings";
    IKoTarsaRecoveryInterface* recovery = recovery_interface(device, operation);
    recovery_settings s;
    s.enabled = recovery->IsStreamRecoveryEnabled();
    unsigned int first = 0;
    unsigned int ceiling = 0;
    check(recovery->GetRecoveryBackoff(first, ceiling), operation);
    s.first_delay = std::chrono::milliseconds(first);
    s.ceiling = std::chrono::milliseconds(ceiling);
    s.watchdog = std::chrono::milliseconds(recovery->GetStreamWatchdog());
    return s;
}

// Checks the values before changing anything: a refused setting leaves them
// all as they were.
inline void write_recovery_settings(IKoDevice* device, recovery_settings const& s)
{
    char const* operation = "device::set_recovery_settings";
    IKoTarsaRecoveryInterface* recovery = recovery_interface(device, operation);
    auto const ms = [](std::chrono::milliseconds v) -> long long { return v.count(); };
    const long long most = c_nKoMaxRecoveryDelayMs;
    if (ms(s.first_delay) < 1 || ms(s.ceiling) < ms(s.first_delay) || ms(s.ceiling) > most || ms(s.watchdog) < 0 ||
        ms(s.watchdog) > most) {
        throw error(c_nKoInvalidArgument, operation);
    }
    check(recovery->SetRecoveryBackoff(static_cast<unsigned int>(ms(s.first_delay)),
                                       static_cast<unsigned int>(ms(s.ceiling))),
          operation);
    check(recovery->SetStreamWatchdog(static_cast<unsigned int>(ms(s.watchdog))), operation);
    check(recovery->EnableStreamRecovery(s.enabled), operation);
}

inline recovery_status read_recovery_status(IKoDevice* device)
{
    char const* operation = "device::recovery_status";
    SKoStreamRecoveryStatus raw{};
    check(recovery_interface(device, operation)->GetStreamRecoveryStatus(&raw), operation);
    recovery_status s;
    s.state = static_cast<stream_link_state>(raw.eState);
    s.last_error = raw.nLastError;
    s.outages = raw.nOutages;
    s.recoveries = raw.nRecoveries;
    s.reconnect_attempts = raw.nReconnectAttempts;
    s.watchdog_expiries = raw.nWatchdogExpiries;
    s.last_outage = std::chrono::milliseconds(raw.nLastOutageMs);
    s.last_frames_lost = raw.nLastFramesLost;
    s.last_restart = std::chrono::milliseconds(raw.nLastRestartMs);
    s.total_outage = std::chrono::milliseconds(raw.nTotalOutageMs);
    s.total_frames_lost = raw.nTotalFramesLost;
    return s;
}

}  // namespace detail
}  // namespace tarsa
