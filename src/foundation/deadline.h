// A time-out counted from one moment: what is left of it at each later step
// (the wait for a lock, the wait for a reply, a resend), on the steady clock.
#pragma once

#include <chrono>
#include <cstdint>

class CKoDeadline {
public:
    // milliseconds from now; 0xFFFFFFFF (the infinite time-out) never passes.
    explicit CKoDeadline(unsigned int milliseconds)
        : m_bEndless(milliseconds == 0xFFFFFFFFu),
          m_at(std::chrono::steady_clock::now() + std::chrono::milliseconds(m_bEndless ? 0u : milliseconds))
    {
    }

    bool Endless() const { return m_bEndless; }
    std::chrono::steady_clock::time_point At() const { return m_at; }
    bool Passed() const { return !m_bEndless && std::chrono::steady_clock::now() >= m_at; }
    // Whole milliseconds left (0 once passed); 0xFFFFFFFF when endless.
    unsigned int LeftMs() const
    {
        if (m_bEndless) {
            return 0xFFFFFFFFu;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_at - std::chrono::steady_clock::now());
        return left.count() > 0 ? static_cast<unsigned int>(left.count()) : 0u;
    }
    // Nanoseconds left (0 or less once passed); INT64_MAX when endless.
    int64_t LeftNs() const
    {
        if (m_bEndless) {
            return INT64_MAX;
        }
        return std::chrono::duration_cast<std::chrono::nanoseconds>(m_at - std::chrono::steady_clock::now()).count();
    }
    // Takes the lock by the deadline (any lock with try_lock_until); false
    // when the deadline passed first.
    template <typename Lock>
    bool Take(Lock& lock) const
    {
        if (m_bEndless) {
            lock.lock();
            return true;
        }
        return lock.try_lock_until(m_at);
    }

private:
    bool m_bEndless;
    std::chrono::steady_clock::time_point m_at;
};
