// The alarm clock: a deadline on the steady clock behind a mutex.
//
// Stop leaves a mark that only the next Start clears, so a waiter that comes
// late (the device answered before the sender began to wait) still sees it.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "tarsa/base/alarm_clock.h"
#include "tarsa/base/kernel.h"

namespace {

using Clock = std::chrono::steady_clock;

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
        std::lock_guard<std::mutex> guard(m_lock);
        if (_IsCounting(Clock::now())) {
            m_deadline = Clock::now() + m_length;
        }
    }

    void Start(unsigned int milliseconds) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStopped = false;
        m_bArmed = true;
        m_bEndless = milliseconds == c_nKoInfinite;
        m_length = std::chrono::milliseconds(milliseconds);
        m_deadline = Clock::now() + m_length;
        m_changed.notify_all();
    }

    void Stop() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStopped = true;
        m_bArmed = false;
        m_changed.notify_all();
    }

    bool Wait() override
    {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            if (m_bStopped) {
                return true;
            }
            if (!_IsCounting(Clock::now())) {
                m_bArmed = false;  // ran out (or was never started)
                return false;
            }
            if (m_bEndless) {
                m_changed.wait(lock);
            } else {
                // A Restart moves the deadline on: wake at the old one, look again.
                m_changed.wait_until(lock, m_deadline);
            }
        }
    }

private:
    CKoAlarmClock() = default;

    bool _IsCounting(Clock::time_point now) const
    {
        return m_bArmed && !m_bStopped && (m_bEndless || now < m_deadline);
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_bStopped = false;
    bool m_bArmed = false;
    bool m_bEndless = false;
    Clock::duration m_length{};
    Clock::time_point m_deadline{};
};

}  // namespace

bool KoCreateAlarmClock(IKoAlarmClock** clock) { return CKoAlarmClock::CreateInstance(clock); }
