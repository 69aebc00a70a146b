// tarsa::stream_health and tarsa::receive_time: what happened to a device's
// stream, and when each frame reached the host.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "tarsa/device/device.h"
#include "tarsa/device/stream_health.h"
#include "tarsa/hpp/error.hpp"
#include "tarsa/hpp/profile.hpp"

namespace tarsa {

/// A device's stream counters, all of one moment (device::health). They count
/// from the device's creation or the last device::reset_health() and only
/// grow; starting and stopping streams, close() and open() keep them.
/// docs/stream-health.md explains each.
struct stream_health {
    /// Whole frames received on the link (replies, results, images, notices).
    uint64_t frames_received = 0;
    /// Bytes of those frames.
    uint64_t bytes_received = 0;
    /// Result frames of streams taken in while they ran.
    uint64_t result_frames = 0;
    /// Results handed to the host (queued results taken, or profiles given
    /// to a stream).
    uint64_t results_handed_out = 0;
    /// Frames the device did not send: gaps in the frame index while the
    /// link was up.
    uint64_t frames_dropped_by_device = 0;
    /// Results the library's bounded result queue dropped, and result frames
    /// no result could be made of.
    uint64_t results_dropped_by_host = 0;
    /// Intervals between frames unlike the stream's first one.
    uint64_t stamp_jumps = 0;
    /// Time stamps behind the frame before.
    uint64_t stamp_steps_back = 0;
    /// Times the link was lost while a stream ran.
    uint64_t link_losses = 0;
    /// Times a stream came back after a loss.
    uint64_t reconnects = 0;
    /// The ended outages' lengths, summed.
    std::chrono::nanoseconds outage_time{0};
    /// Frames the device sent while the link was down.
    uint64_t frames_lost_in_outages = 0;
    /// Times the receive path lost a frame boundary and searched for the next.
    uint64_t resync_events = 0;
    /// Bytes skipped doing so.
    uint64_t resync_bytes_skipped = 0;
    /// False frame headers skipped.
    uint64_t resync_frames_skipped = 0;
    /// Results waiting in the library's result queue now.
    uint64_t queue_depth = 0;
    /// The most that waited at once.
    uint64_t queue_peak = 0;
    /// Bytes the waiting results hold now (what a byte bound limits; 0 from
    /// a library that does not count them).
    uint64_t queue_bytes = 0;
    /// When the last frame came off the link (empty: none yet).
    std::optional<receive_time> last_frame;
    /// Whether the link is down during a stream now.
    bool link_down = false;
};

/// What a bounded result queue keeps when it is full.
enum class queue_policy : uint32_t {
    keep_newest = KoResultQueue_KeepNewest,  ///< the oldest waiting result goes
    keep_oldest = KoResultQueue_KeepOldest,  ///< the new result goes
};

namespace detail {

inline IKoTarsaStreamHealthInterface* health_interface(IKoDevice* device, char const* operation)
{
    auto* health = dynamic_cast<IKoTarsaStreamHealthInterface*>(device);
    if (health == nullptr) {
        throw error(c_nKoNotSupported, operation);
    }
    return health;
}

inline receive_time to_receive_time(int64_t steadyNs, int64_t wallNs)
{
    receive_time t;
    t.steady = std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds(steadyNs)));
    t.wall = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(wallNs)));
    return t;
}

inline stream_health read_stream_health(IKoDevice* device)
{
    char const* operation = "device::health";
    SKoStreamHealth raw{};
    raw.nSize = sizeof(raw);
    check(health_interface(device, operation)->GetStreamHealth(&raw), operation);
    stream_health h;
    h.frames_received = raw.nFramesReceived;
    h.bytes_received = raw.nBytesReceived;
    h.result_frames = raw.nResultFrames;
    h.results_handed_out = raw.nResultsHandedOut;
    h.frames_dropped_by_device = raw.nFramesDroppedByDevice;
    h.results_dropped_by_host = raw.nResultsDroppedByHost;
    h.stamp_jumps = raw.nStampJumps;
    h.stamp_steps_back = raw.nStampStepsBack;
    h.link_losses = raw.nLinkLosses;
    h.reconnects = raw.nReconnects;
    h.outage_time = std::chrono::nanoseconds(raw.nOutageNs);
    h.frames_lost_in_outages = raw.nFramesLostInOutages;
    h.resync_events = raw.nResyncEvents;
    h.resync_bytes_skipped = raw.nResyncBytesSkipped;
    h.resync_frames_skipped = raw.nResyncFramesSkipped;
    h.queue_depth = raw.nQueueDepth;
    h.queue_peak = raw.nQueuePeak;
    h.queue_bytes = raw.nQueueBytes;
    if (raw.nLastFrameSteadyNs != 0) {
        h.last_frame = to_receive_time(raw.nLastFrameSteadyNs, raw.nLastFrameWallNs);
    }
    h.link_down = raw.bLinkDown != 0;
    return h;
}

// The receive time of a block the device made; empty when the device no
// longer knows it (or has no such interface: null). Never throws: it runs on the
// receive thread, inside the data callback.
inline std::optional<receive_time> block_receive_time(IKoTarsaStreamHealthInterface* health,
                                                      IKoLaserEyeResultBlock* block) noexcept
{
    SKoHostReceiveStamp stamp{};
    if (health == nullptr || block == nullptr || health->GetBlockReceiveTime(block, &stamp) != ok) {
        return std::nullopt;
    }
    return to_receive_time(stamp.nSteadyNs, stamp.nWallNs);
}

}  // namespace detail
}  // namespace tarsa
