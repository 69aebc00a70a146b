// CKoStreamHealth: the counters of one device's stream, kept for the device
// object's life (docs/stream-health.md explains each one).
//
// Writers are the link's receive thread (frames, result frames, queue
// pushes, resynchronisation), host threads (results taken, the queue bound)
// and link recovery (link lost / restored). All of them and the snapshot
// take one small lock, held only for a few stores or one copy: a leaf that
// may be taken under any of the device's locks and takes none itself, so the
// receive path never waits on it for long and a snapshot is consistent.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

#include "net/tcp_client_decorator.h"
#include "tarsa/device/stream_health.h"

class CKoStreamHealth {
public:
    CKoStreamHealth() = default;
    CKoStreamHealth(CKoStreamHealth const&) = delete;
    CKoStreamHealth& operator=(CKoStreamHealth const&) = delete;

    // ---- the link (receive thread, from the seam) ---------------------------
    // A whole frame of bytes came off the link at time.
    void OnFrame(uint64_t bytes, SKoHostReceiveTime const& time);
    // The time of the frame being handled now: read by the frame's own
    // handler, on the same receive thread, after OnFrame.
    SKoHostReceiveTime CurrentFrameTime() const;
    // The receive path skipped bytes: episodes, bytes and false frame
    // headers since the last report. True when a new episode began (the host
    // is to be told once, until a good frame ends it).
    bool OnResync(uint64_t episodes, uint64_t bytes, uint64_t falseFrames);

    // ---- continuous detection (receive thread unless noted) ----------------
    // A detection starts (host thread): the next result frame is a first one
    // for gaps and intervals.
    void OnStreamStart();
    // A result frame with its converted frame index and stamp.
    void OnResultFrame(uint64_t frameIndex, uint64_t stamp);
    // Results handed to the host (the queue's taker or the data callback).
    void OnResultsHandedOut(uint64_t count);
    // Results the host side dropped (a full bounded queue, or no object made).
    void OnResultsDropped(uint64_t count);
    // The result queue changed: its depth now, with the results handed out
    // and dropped by that change, all in one step (so a snapshot never sees
    // a result both gone from the queue and not yet counted where it went).
    void OnQueueChange(uint64_t depth, uint64_t bytes, uint64_t handedOut, uint64_t dropped);

    // ---- link recovery (any thread) -----------------------------------------
    // The link broke while the stream ran.
    void OnLinkLost();
    // The stream resumed after an outage of outageNs with framesLost frames
    // the device sent meanwhile; the next result frame is a first one for
    // gaps and intervals (the loss is counted here, not as a device drop).
    void OnLinkRestored(uint64_t outageNs, uint64_t framesLost);

    // ---- the host -------------------------------------------------------------
    // Fills the whole current record (nSize and nVersion included).
    void Snapshot(SKoStreamHealth& out) const;
    // Counters to 0; the peak to the depth now; the states stay.
    void Reset();

private:
    mutable std::mutex m_lock;
    SKoStreamHealth m_counts{};
    // Under m_lock: the frame in hand, and what the gap and interval checks
    // compare with.
    SKoHostReceiveTime m_current{};
    bool m_bHaveLast = false;
    uint64_t m_nLastIndex = 0;
    uint64_t m_nLastStamp = 0;
    uint64_t m_nInterval = 0;  // the first interval of the detection (0: not yet)
    bool m_bInResync = false;
    bool m_bSkippedSinceResult = false;  // a resynchronisation since the last result frame
};
