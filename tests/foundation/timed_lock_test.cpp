// The deadline locks of the command path: a waiter gives up at its deadline
// while another thread holds the lock, gets it as soon as it is free, and a
// recursive lock lets its holder in again, and only its holder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/timed_lock.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename Lock>
void GivesUpWhileHeldAndTakesItOnceFree()
{
    Lock lock;
    lock.lock();
    std::future<bool> late = std::async(std::launch::async, [&lock] {
        return lock.try_lock_until(Clock::now() + std::chrono::milliseconds(50));
    });
    EXPECT_FALSE(late.get());
    std::future<bool> patient = std::async(std::launch::async, [&lock] {
        const bool taken = lock.try_lock_for(std::chrono::seconds(30));
        if (taken) {
            lock.unlock();
        }
        return taken;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    lock.unlock();
    EXPECT_TRUE(patient.get());
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

TEST(TimedLock, GivesUpWhileHeldAndTakesItOnceFree) { GivesUpWhileHeldAndTakesItOnceFree<CKoTimedLock>(); }

TEST(TimedLock, RecursiveGivesUpWhileHeldAndTakesItOnceFree)
{
    GivesUpWhileHeldAndTakesItOnceFree<CKoRecursiveTimedLock>();
}

TEST(TimedLock, RecursiveLetsItsHolderInAgainAndFreesOnTheLastUnlock)
{
    CKoRecursiveTimedLock lock;
    lock.lock();
    EXPECT_TRUE(lock.try_lock_until(Clock::now()));
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
    lock.unlock();
    std::future<bool> other = std::async(std::launch::async, [&lock] { return lock.try_lock(); });
    EXPECT_FALSE(other.get());  // held once still
    lock.unlock();
    other = std::async(std::launch::async, [&lock] {
        const bool taken = lock.try_lock();
        if (taken) {
            lock.unlock();
        }
        return taken;
    });
    EXPECT_TRUE(other.get());
}

// Waiters with short deadlines giving up all the time never leave one that
// waits without a deadline asleep beside a free lock; the lock still counts.
TEST(TimedLock, AWaiterGivingUpNeverSwallowsTheWakeOfAnother)
{
    CKoTimedLock lock;
    int counter = 0;
    std::atomic<bool> done{false};
    std::vector<std::thread> impatient;
    for (int i = 0; i < 4; ++i) {
        impatient.emplace_back([&] {
            while (!done.load()) {
                if (lock.try_lock_until(Clock::now() + std::chrono::microseconds(200))) {
                    ++counter;
                    lock.unlock();
                }
            }
        });
    }
    std::future<void> steady = std::async(std::launch::async, [&] {
        for (int i = 0; i < 2000; ++i) {
            std::lock_guard<CKoTimedLock> guard(lock);
            ++counter;
        }
    });
    EXPECT_EQ(steady.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    done.store(true);
    for (std::thread& t : impatient) {
        t.join();
    }
    EXPECT_GE(counter, 2000);
}

}  // namespace
