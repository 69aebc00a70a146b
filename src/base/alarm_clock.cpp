// The alarm clock: a count-down whose state and deadline are atomics, so the
// receive thread restarts it per frame without a lock or a second clock
// read, and a waiter that is still spinning is released by a store alone.
//
// Stop leaves a mark that only the next Start clears, so a waiter that comes
// late (the device answered before the sender began to wait) still sees it.
//
// Wait first spins (yielding) for at most c_nSpinMicroseconds, then sleeps on a
// condition variable. Start and Stop change the state under the mutex and
// notify after unlocking, and only when a waiter sleeps: a woken waiter does
// not block again on a mutex its waker still holds. A sleeping waiter counts
// itself in m_nSleepers under the mutex before it looks at the state for the
// last time, so a Stop either comes before that look or finds it counted.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <sched.h>

#include "tarsa/base/alarm_clock.h"
#include "tarsa/base/kernel.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long a waiter keeps its core before it sleeps. The reply is handed over
// from the receive thread; a waiter asleep by then pays a thread wake-up on
// top of the one a plain blocking socket pays (tens of microseconds on a
// loaded host, more when its core has idled deeply): that was most of the gap
// between a command and a raw ping-pong of the same frames. A loopback round
// trip took 50-150 us on a loaded 15-core host; waiting 50 us first gained
// nothing, 200-500 us about the same: 300 us covers it with room. Commands
// are synchronous and seldom, so one core kept this long per command is
// cheap; a reply that takes longer (a real link, a slow command) costs the
// wake-up as before.
const int64_t c_nSpinMicroseconds = 300;

// Bits of m_state.
const uint32_t c_nArmed = 1;    // a count-down was started and has not run out
const uint32_t c_nStopped = 2;  // Stop came after the last Start
const uint32_t c_nEndless = 4;  // the count-down has no limit

int64_t NowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

class CKoAlarmClock : public IKoAlarmClock {
public:
    static bool CreateInstance(IKoAlarmClock** clock)
    {
        if (clock == nullptr) {
            return false;
        }
        *clock = new (std::nothrow) CKoAlarmClock();
        return *clock != nullptr;
    }

    void Restart() override
    {
        // The length is written before the state that makes it count
        // (release in Start), so a counting state brings its own length.
        if (m_state.load(std::memory_order_acquire) != c_nArmed) {
            return;  // stopped, endless, run out or never started
        }
        const int64_t now = NowNs();
        if (now < m_deadlineNs.load(std::memory_order_relaxed)) {
            m_deadlineNs.store(now + m_lengthNs.load(std::memory_order_relaxed), std::memory_order_relaxed);
        }
    }

    void Start(unsigned int milliseconds) override
    {
        const bool endless = milliseconds == c_nKoInfinite;
        bool wake = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            const int64_t length = static_cast<int64_t>(milliseconds) * 1000000;
            m_lengthNs.store(length, std::memory_order_relaxed);
            m_deadlineNs.store(NowNs() + length, std::memory_order_relaxed);
            m_state.store(endless ? (c_nArmed | c_nEndless) : c_nArmed, std::memory_order_seq_cst);
            wake = m_nSleepers > 0;
        }
        if (wake) {
            m_changed.notify_all();
        }
    }

    void Stop() override
    {
        bool wake = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_state.store(c_nStopped, std::memory_order_seq_cst);
            wake = m_nSleepers > 0;
        }
        if (wake) {
            m_changed.notify_all();
        }
    }

    bool Wait() override
    {
        // Spin, reading the state and the deadline without the lock, and
        // yield the core on every turn: on a host with more runnable threads
        // than cores a waiter spinning on the pause instruction held a core
        // the receive thread and the device needed, and the round trip took
        // twice as long as with no spin at all; a yield gives way to them and
        // returns at once when nothing else waits for this core.
        const int64_t spinEnd = NowNs() + c_nSpinMicroseconds * 1000;
        for (;;) {
            const uint32_t state = m_state.load(std::memory_order_acquire);
            if ((state & c_nStopped) != 0) {
                return true;
            }
            if ((state & c_nArmed) == 0) {
                break;  // the locked path below says so
            }
            const int64_t now = NowNs();
            if (now >= spinEnd || ((state & c_nEndless) == 0 && now >= m_deadlineNs.load(std::memory_order_relaxed))) {
                break;
            }
            sched_yield();
        }

        std::unique_lock<std::mutex> lock(m_lock);
        ++m_nSleepers;
        bool stopped = false;
        for (;;) {
            const uint32_t state = m_state.load(std::memory_order_seq_cst);
            if ((state & c_nStopped) != 0) {
                stopped = true;
                break;
            }
            if ((state & c_nArmed) == 0) {
                break;  // ran out earlier, or was never started
            }
            if ((state & c_nEndless) != 0) {
                m_changed.wait(lock);
                continue;
            }
            const int64_t deadline = m_deadlineNs.load(std::memory_order_relaxed);
            if (NowNs() >= deadline) {
                // Ran out: a Restart from now on has no effect.
                m_state.store(0, std::memory_order_seq_cst);
                break;
            }
            // A Restart moves the deadline on without waking: wake at the
            // old one, look again.
            m_changed.wait_until(lock, Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(deadline))));
        }
        --m_nSleepers;
        return stopped;
    }

private:
    CKoAlarmClock() = default;

    std::mutex m_lock;  // Start, Stop and a sleeping waiter's last look
    std::condition_variable m_changed;
    std::atomic<uint32_t> m_state{0};
    int m_nSleepers = 0;  // waiters asleep or about to be; guarded by m_lock
    std::atomic<int64_t> m_lengthNs{0};
    std::atomic<int64_t> m_deadlineNs{0};  // steady clock, nanoseconds
};

}  // namespace

bool KoCreateAlarmClock(IKoAlarmClock** clock) { return CKoAlarmClock::CreateInstance(clock); }
