// CKoQueueWake: hands a queue filled under a lock of its owner's to the
// threads that wait for it, at the cost of one wake per result that finds a
// thread waiting and none otherwise.
//
// A waiter counts itself and notes the wake sequence under the queue's lock,
// lets the lock go and sleeps on the sequence word (a futex); the filler,
// having queued under the lock and found a waiter counted, advances the
// sequence after letting the lock go and wakes one sleeper. So a woken waiter
// finds the queue's lock free and takes it without a second sleep, a filler
// that finds nobody waiting makes no system call at all, and the lock is
// never marked contended for nothing (a condition variable re-takes its
// mutex as contended, so every unlock after a wait is one more system call).
// At 4000 results a second on each of many devices, every wake and every
// system call is a visible share of the host's CPU.
//
// Use, with `lock` the queue's lock:
//   filler:  { lock; push; wake = w.HasWaiters(); } if (wake) w.NotifyOne();
//   waiter:  unique_lock l(lock); if (w.Wait(l, ms, [&] { return !q.empty(); })) pop;
// A result is never lost to a skipped wake: a waiter counts itself before
// it tests the queue and stays counted until it has left the wait, so a
// push either comes before the test (and the waiter sees it) or finds the
// waiter counted (and advances the sequence the waiter sleeps on, which
// ends or forbids that sleep). Each push wakes at most one waiter; a waiter
// that wakes to a queue another emptied sleeps on within its time.
#pragma once

#include <atomic>
#include <chrono>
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
    void NotifyOne();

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
        // The steady clock: a change of the wall clock neither cuts the wait
        // short nor stretches it (the futex's relative time-out is measured
        // on the monotonic clock too).
        const bool forever = milliseconds == c_nKoInfinite;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        ++m_nWaiters;
        bool met = false;
        for (;;) {
            const uint32_t seen = m_nSequence.load(std::memory_order_acquire);
            lock.unlock();
            bool timedOut = false;
            if (forever) {
                _Sleep(seen, -1);
            } else {
                const auto left = deadline - std::chrono::steady_clock::now();
                if (left <= std::chrono::steady_clock::duration::zero()) {
                    timedOut = true;
                } else {
                    _Sleep(seen, std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
                }
            }
            lock.lock();
            if (ready()) {
                met = true;
                break;
            }
            if (timedOut || (!forever && std::chrono::steady_clock::now() >= deadline)) {
                break;
            }
        }
        --m_nWaiters;
        return met;
    }

private:
    // Sleeps while the sequence still reads `seen`, at most `nanoseconds`
    // (< 0: no limit); returns at once when it does not, and on a wake or a
    // signal: the caller tests its queue whatever ended the sleep.
    void _Sleep(uint32_t seen, int64_t nanoseconds);

    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the futex word is the atomic itself");
    std::atomic<uint32_t> m_nSequence{0};
    uint32_t m_nWaiters = 0;  // under the queue's lock
};
