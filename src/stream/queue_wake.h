// CKoQueueWake: hands a queue filled under a lock of its owner's to the
// threads that wait for it, at the cost of one wake per result that finds a
// thread waiting and none otherwise.
//
// The queue's own lock is the condition variable's lock, so a woken waiter
// finds it free (the filler notifies after unlocking) and takes its result
// without blocking again; the waiters are counted under that lock, so a
// filler that finds nobody waiting makes no system call at all. At 4000
// results a second on each of many devices, every wake and every blocked
// lock is a visible share of the host's CPU.
//
// Use, with `lock` the queue's lock:
//   filler:  { lock; push; wake = w.HasWaiters(); } if (wake) w.NotifyOne();
//   waiter:  unique_lock l(lock); if (w.Wait(l, ms, [&] { return !q.empty(); })) pop;
// A result is never lost to a skipped wake: a waiter counts itself before
// it tests the queue and stays counted until it has left the wait, so a
// push either comes before the test (and the waiter sees it) or finds the
// waiter counted (and wakes one). Each push wakes at most one waiter; a
// waiter that wakes to a queue another emptied waits on within its time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "tarsa/base/kernel.h"

class CKoQueueWake {
public:
    CKoQueueWake() = default;
    CKoQueueWake(CKoQueueWake const&) = delete;
    CKoQueueWake& operator=(CKoQueueWake const&) = delete;

    // Under the queue's lock: whether a thread waits (then NotifyOne after
    // the lock is released).
    bool HasWaiters() const { return m_nWaiters != 0; }
    uint32_t Waiters() const { return m_nWaiters; }  // under the queue's lock

    // Outside the queue's lock: wakes one waiting thread.
    void NotifyOne() { m_changed.notify_one(); }

    // With `lock` holding the queue's lock: true once ready() holds, false
    // when it still does not after `milliseconds` (0: no wait at all;
    // c_nKoInfinite: no limit). The lock is held again on return.
    template <class Ready>
    bool Wait(std::unique_lock<std::mutex>& lock, unsigned int milliseconds, Ready ready)
    {
        if (ready()) {
            return true;
        }
        if (milliseconds == 0) {
            return false;
        }
        ++m_nWaiters;
        bool met = true;
        if (milliseconds == c_nKoInfinite) {
            m_changed.wait(lock, ready);
        } else {
            // The steady clock: a change of the wall clock neither cuts the
            // wait short nor stretches it.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
            met = m_changed.wait_until(lock, deadline, ready);
        }
        --m_nWaiters;
        return met;
    }

private:
    std::condition_variable m_changed;
    uint32_t m_nWaiters = 0;  // under the queue's lock
};
