// CKoResultQueueLimit: the host's bounds on a device's result queue, by count
// and by bytes, and what a full queue keeps (both off by default: the queue
// is unbounded).
//
// The queue itself stays the device's (a ring under its detect lock); this
// class decides, at each push, which results leave it. The results it takes
// out are released later, outside the caller's lock (a result goes back to
// its pool, which takes the pool's lock), by ReleaseDropped.
//
// A result's bytes are what it holds while it waits (IKoElementFootprint's
// InUseBytes: its frame, arrays and images), weighed as it is queued, bound
// or not: the ring keeps their sum (the stream counters' nQueueBytes).
//
// Threads: Set/Get from any thread (atomics). Push and ReleaseDropped only
// from the thread that fills the queue (the one reading the link), Push
// under the queue's lock; the drop list is that thread's.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "stream/result_ring.h"
#include "tarsa/device/stream_health.h"
#include "tarsa/results/detect_result.h"

class CKoResultQueueLimit {
public:
    CKoResultQueueLimit();
    CKoResultQueueLimit(CKoResultQueueLimit const&) = delete;
    CKoResultQueueLimit& operator=(CKoResultQueueLimit const&) = delete;
    ~CKoResultQueueLimit();  // releases what is still to be released

    static bool IsPolicy(uint32_t policy) { return policy <= KoResultQueue_KeepOldest; }
    // limit 0: no bound. False (nothing changed) for an unknown policy.
    bool Set(uint32_t limit, EKoResultQueuePolicy policy);
    uint32_t Limit() const { return m_nLimit.load(std::memory_order_relaxed); }
    EKoResultQueuePolicy Policy() const
    {
        return static_cast<EKoResultQueuePolicy>(m_nPolicy.load(std::memory_order_relaxed));
    }
    // bytes 0: no bound. The policy is the one Set gave (one for both bounds).
    void SetBytes(uint64_t bytes) { m_nByteLimit.store(bytes, std::memory_order_relaxed); }
    uint64_t ByteLimit() const { return m_nByteLimit.load(std::memory_order_relaxed); }

    // What a result holds while it waits (a fixed estimate for a result
    // that does not say).
    static uint64_t Weigh(IKoDetectResult* result);

    // Puts result (whose reference passes to the queue) into the queue within
    // the bounds; returns how many results were dropped (the new one, or old
    // ones), held for ReleaseDropped. A result that finds the queue empty is
    // always queued, whatever it weighs.
    uint32_t Push(CKoResultRing& queue, IKoDetectResult* result);
    // Releases the dropped results (outside the queue's lock).
    void ReleaseDropped();

private:
    // Whether the queue holds more than the bounds allow.
    static bool Over(CKoResultRing const& queue, uint32_t limit, uint64_t bytes)
    {
        return (limit != 0 && queue.size() > limit) || (bytes != 0 && queue.bytes() > bytes);
    }

    std::atomic<uint32_t> m_nLimit{0};
    std::atomic<uint32_t> m_nPolicy{KoResultQueue_KeepNewest};
    std::atomic<uint64_t> m_nByteLimit{0};
    std::vector<IKoDetectResult*> m_dropped;  // one reference each; the filling thread's
};
