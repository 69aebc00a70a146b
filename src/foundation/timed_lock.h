// Locks that a waiter may give up on at a deadline of the steady clock.
//
// std::timed_mutex waits with pthread_mutex_clocklock, which the thread
// sanitizer does not follow (it then reports every unlock as one of a mutex
// never locked); these wait on a condition variable instead, so the
// sanitizer sees the hand-over through their inner mutex. Both meet the
// TimedLockable requirements (std::unique_lock, std::lock_guard).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class CKoTimedLock {
public:
    CKoTimedLock() = default;
    CKoTimedLock(CKoTimedLock const&) = delete;
    CKoTimedLock& operator=(CKoTimedLock const&) = delete;

    void lock()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_free.wait(guard, [this] { return !m_bHeld; });
        m_bHeld = true;
    }
    bool try_lock()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_bHeld) {
            return false;
        }
        m_bHeld = true;
        return true;
    }
    template <typename Clock, typename Duration>
    bool try_lock_until(std::chrono::time_point<Clock, Duration> const& deadline)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        if (!m_free.wait_until(guard, deadline, [this] { return !m_bHeld; })) {
            return false;
        }
        m_bHeld = true;
        return true;
    }
    template <typename Rep, typename Period>
    bool try_lock_for(std::chrono::duration<Rep, Period> const& duration)
    {
        return try_lock_until(std::chrono::steady_clock::now() + duration);
    }
    void unlock()
    {
        // Woken under the inner mutex: whoever takes the lock next may
        // destroy it as soon as it has it, and that must not be while this
        // thread is still inside the wake. All are woken: a waiter timing
        // out at that moment must not swallow the wake of another.
        std::lock_guard<std::mutex> guard(m_lock);
        m_bHeld = false;
        m_free.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_free;
    bool m_bHeld = false;
};

// The same, taken again by the thread that holds it (once more per lock;
// as many unlocks free it).
class CKoRecursiveTimedLock {
public:
    CKoRecursiveTimedLock() = default;
    CKoRecursiveTimedLock(CKoRecursiveTimedLock const&) = delete;
    CKoRecursiveTimedLock& operator=(CKoRecursiveTimedLock const&) = delete;

    void lock()
    {
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock<std::mutex> guard(m_lock);
        m_free.wait(guard, [this, self] { return m_nDepth == 0 || m_owner == self; });
        _Take(self);
    }
    bool try_lock()
    {
        const std::thread::id self = std::this_thread::get_id();
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_nDepth != 0 && m_owner != self) {
            return false;
        }
        _Take(self);
        return true;
    }
    template <typename Clock, typename Duration>
    bool try_lock_until(std::chrono::time_point<Clock, Duration> const& deadline)
    {
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock<std::mutex> guard(m_lock);
        if (!m_free.wait_until(guard, deadline, [this, self] { return m_nDepth == 0 || m_owner == self; })) {
            return false;
        }
        _Take(self);
        return true;
    }
    template <typename Rep, typename Period>
    bool try_lock_for(std::chrono::duration<Rep, Period> const& duration)
    {
        return try_lock_until(std::chrono::steady_clock::now() + duration);
    }
    void unlock()
    {
        std::lock_guard<std::mutex> guard(m_lock);  // as CKoTimedLock::unlock
        if (m_nDepth > 0 && --m_nDepth == 0) {
            m_owner = std::thread::id();
            m_free.notify_all();
        }
    }

private:
    void _Take(std::thread::id self)
    {
        m_owner = self;
        ++m_nDepth;
    }

    std::mutex m_lock;
    std::condition_variable m_free;
    std::thread::id m_owner;
    uint32_t m_nDepth = 0;
};
