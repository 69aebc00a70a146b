/*
 * Wraps two optional interfaces of a device object, one for stream recovery and one for stream
 * counters, and answers false where the one needed is absent. Configure comes before the stream
 * starts; a Health snapshot at each end, passed to Between, gives the counters of that stream
 * alone.
 */
#include "stream_device.h"

#include <cmath>

#include "status_text.h"

namespace tarsactl {

// dynamic_cast gives null when the object lacks the interface or device itself is null. The
// pointers are borrowed, so the device object has to outlive this one.
StreamDevice::StreamDevice(IKoTarsaDevice* device)
    : m_recovery(dynamic_cast<IKoTarsaRecoveryInterface*>(device)),
      m_health(dynamic_cast<IKoTarsaStreamHealthInterface*>(device))
{
}

// The watchdog goes first because it is the step that can be refused: recovery is then still as it
// was. A negative field asks for nothing, so with both negative a missing interface is no error. A
// time of 2.5 s is sent as 2500 ms.
bool StreamDevice::Configure(RecoveryChoice const& choice, std::string& error)
{
    if (choice.enable < 0 && choice.watchdogSeconds < 0) {
        return true;
    }
    if (m_recovery == nullptr) {
        error = "this device object has no stream recovery to set";
        return false;
    }
    if (choice.watchdogSeconds >= 0) {
        const double ms = std::round(choice.watchdogSeconds * 1000.0);
        const int status = m_recovery->SetStreamWatchdog(static_cast<unsigned int>(ms));
        if (status != 0) {
            error = "the device object refused the watchdog time: status " + FormatStatus(status);
            return false;
        }
    }
    if (choice.enable >= 0) {
        m_recovery->EnableStreamRecovery(choice.enable != 0);
    }
    return true;
}

bool StreamDevice::RecoveryOn() const
{
    return m_recovery != nullptr && m_recovery->IsStreamRecoveryEnabled();
}

bool StreamDevice::Recovery(SKoStreamRecoveryStatus& status) const
{
    status = SKoStreamRecoveryStatus{};
    return m_recovery != nullptr && m_recovery->GetStreamRecoveryStatus(&status) == 0;
}

bool StreamDevice::Health(SKoStreamHealth& health) const
{
    health = SKoStreamHealth{};
    // Has to follow the reset above, which would clear it, and come before the call that receives
    // the structure.
    health.nSize = sizeof(health);
    return m_health != nullptr && m_health->GetStreamHealth(&health) == 0;
}

// Subtracts field by field: 100 then 130 gives 30, while 100 then 20 is taken as a reset and gives
// the 20 counted since. Outage time is turned from nanoseconds into seconds, 1500000000 into 1.5.
LibraryCounters StreamDevice::Between(SKoStreamHealth const& a, SKoStreamHealth const& b)
{
    // Counters only grow, unless someone reset them between the snapshots.
    auto const d = [](uint64_t before, uint64_t after) { return after >= before ? after - before : after; };
    LibraryCounters c;
    c.known = true;
    c.resultFrames = d(a.nResultFrames, b.nResultFrames);
    c.handedOut = d(a.nResultsHandedOut, b.nResultsHandedOut);
    c.droppedByDevice = d(a.nFramesDroppedByDevice, b.nFramesDroppedByDevice);
    c.droppedByHost = d(a.nResultsDroppedByHost, b.nResultsDroppedByHost);
    c.linkLosses = d(a.nLinkLosses, b.nLinkLosses);
    c.reconnects = d(a.nReconnects, b.nReconnects);
    c.outageSeconds = d(a.nOutageNs, b.nOutageNs) / 1e9;
    c.lostInOutages = d(a.nFramesLostInOutages, b.nFramesLostInOutages);
    c.resyncEvents = d(a.nResyncEvents, b.nResyncEvents);
    c.resyncBytesSkipped = d(a.nResyncBytesSkipped, b.nResyncBytesSkipped);
    c.bytesReceived = d(a.nBytesReceived, b.nBytesReceived);
    return c;
}

nlohmann::json LibraryCounters::Json() const
{
    return {{"result_frames", resultFrames},
            {"results_handed_out", handedOut},
            {"frames_dropped_by_device", droppedByDevice},
            {"results_dropped_by_host", droppedByHost},
            {"link_losses", linkLosses},
            {"reconnects", reconnects},
            {"outage_seconds", outageSeconds},
            {"frames_lost_in_outages", lostInOutages},
            {"resync_events", resyncEvents},
            {"resync_bytes_skipped", resyncBytesSkipped},
            {"bytes_received", bytesReceived}};
}

char const* RecoveryStateText(uint32_t state)
{
    switch (state) {
    case KoStreamLink_Lost:
        return "reconnecting";
    case KoStreamLink_Replaying:
        return "replaying settings";
    case KoStreamLink_AwaitingFrame:
        return "restarted, waiting";
    case KoStreamLink_Up:
        return "up";
    default:
        return "no recovery";
    }
}

}  // namespace tarsactl
