// CKoResultQueueLimit: the host's bound on a device's result queue and what
// a full queue keeps (off by default: the queue is unbounded).
//
// The queue itself stays the device's (a ring under its detect lock); this
// class decides, at each push, which results leave it. The results it takes
// out are released later, outside the caller's lock (a result goes back to
// its pool, which takes the pool's lock), by ReleaseDropped.
//
// Threads: Set/Get from any thread (atomics). Push and ReleaseDropped only
// from the one thread that fills the queue (the link's receive thread), Push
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

    // Puts result (whose reference passes to the queue) into the queue within
    // the bound; returns how many results were dropped (the new one, or old
    // ones), held for ReleaseDropped.
    uint32_t Push(CKoResultRing& queue, IKoDetectResult* result);
    // Releases the dropped results (outside the queue's lock).
    void ReleaseDropped();

private:
    std::atomic<uint32_t> m_nLimit{0};
    std::atomic<uint32_t> m_nPolicy{KoResultQueue_KeepNewest};
    std::vector<IKoDetectResult*> m_dropped;  // one reference each; the filling thread's
};
