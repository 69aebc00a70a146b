// The queue wake: a filler wakes a waiter only when one is counted, after it
// let the queue's lock go. Whatever the order of pushes and waits, no result
// is lost to a skipped wake and no waiter sleeps past a result meant for it.
#include "stream/queue_wake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A queue filled and emptied the way the device fills and empties its result
// queue: a push under the lock, the wake after it; a take waiting on the lock.
class WakeQueue {
public:
    // Returns whether the push found a waiter to wake.
    bool Push(int value)
    {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_items.push_back(value);
            wake = m_wake.HasWaiters();
        }
        if (wake) {
            m_wake.NotifyOne();
        }
        return wake;
    }

    bool Take(unsigned int milliseconds, int* value)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_wake.Wait(lock, milliseconds, [this] { return !m_items.empty(); })) {
            return false;
        }
        *value = m_items.front();
        m_items.pop_front();
        return true;
    }

    uint32_t Waiters()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_wake.Waiters();
    }

    // Until exactly `count` threads are inside the wait (bounded).
    bool AwaitWaiters(uint32_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (Waiters() != count) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

private:
    std::mutex m_lock;
    std::deque<int> m_items;
    CKoQueueWake m_wake;
};

// A host thread taking one result with a time-out.
struct Taker {
    std::atomic<bool> done{false};
    bool got = false;
    int value = -1;
    // A wait that lasted its whole time-out: a result that came meanwhile
    // was found only by the time-out's last look, its wake lost.
    bool sleptThrough = false;
    unsigned int timeOut = 0;
    std::thread thread;

    void Start(WakeQueue& queue, unsigned int milliseconds)
    {
        timeOut = milliseconds;
        thread = std::thread([this, &queue, milliseconds] {
            const auto start = std::chrono::steady_clock::now();
            got = queue.Take(milliseconds, &value);
            sleptThrough = std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(milliseconds);
            done = true;
        });
    }
};

// One step of an interleaving.
enum class Step {
    StartTaker,      // a host thread begins a take with a long time-out
    StartShortTaker, // one with a 30 ms time-out
    AwaitWaiters,    // until `arg` threads wait
    AwaitTakersDone, // until `arg` takers have returned
    Push,            // a result, expecting it to wake a waiter when `arg` is 1
};

struct Interleaving {
    char const* name;
    std::vector<std::pair<Step, int>> steps;
    int taken;      // takers that got a result
    int timedOut;   // takers that got none
    int leftQueued; // results still queued at the end
};

class QueueWakeInterleaving : public ::testing::TestWithParam<Interleaving> {};

TEST_P(QueueWakeInterleaving, EveryResultReachesAWaiterOrStaysQueued)
{
    Interleaving const& c = GetParam();
    WakeQueue queue;
    std::vector<std::unique_ptr<Taker>> takers;
    // A failed step still joins the takers (each ends within its time-out).
    struct JoinAll {
        std::vector<std::unique_ptr<Taker>>& takers;
        ~JoinAll()
        {
            for (auto& t : takers) {
                if (t->thread.joinable()) {
                    t->thread.join();
                }
            }
        }
    } joinAll{takers};
    int pushed = 0;
    auto doneCount = [&] {
        int n = 0;
        for (auto const& t : takers) {
            n += t->done ? 1 : 0;
        }
        return n;
    };
    for (auto const& [step, arg] : c.steps) {
        switch (step) {
        case Step::StartTaker:
        case Step::StartShortTaker:
            takers.push_back(std::make_unique<Taker>());
            takers.back()->Start(queue, step == Step::StartTaker ? 5000 : 30);
            break;
        case Step::AwaitWaiters:
            ASSERT_TRUE(queue.AwaitWaiters(static_cast<uint32_t>(arg))) << c.name << ": waiters " << queue.Waiters();
            break;
        case Step::AwaitTakersDone: {
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (doneCount() < arg && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(1ms);
            }
            ASSERT_GE(doneCount(), arg) << c.name;
            break;
        }
        case Step::Push:
            EXPECT_EQ(queue.Push(pushed++), arg == 1) << c.name << ": push " << pushed - 1;
            break;
        }
    }
    for (auto& t : takers) {
        t->thread.join();
    }
    int taken = 0;
    int timedOut = 0;
    std::set<int> values;
    for (auto const& t : takers) {
        if (t->got) {
            ++taken;
            EXPECT_FALSE(t->sleptThrough) << c.name << ": result " << t->value << " found only after "
                                          << t->timeOut << " ms: its wake was lost";
            EXPECT_TRUE(values.insert(t->value).second) << c.name << ": result " << t->value << " taken twice";
        } else {
            ++timedOut;
        }
    }
    EXPECT_EQ(taken, c.taken) << c.name;
    EXPECT_EQ(timedOut, c.timedOut) << c.name;
    EXPECT_EQ(queue.Waiters(), 0u) << c.name << ": a waiter left the wait still counted";
    int left = 0;
    int value = 0;
    while (queue.Take(0, &value)) {
        EXPECT_TRUE(values.insert(value).second) << c.name;
        ++left;
    }
    EXPECT_EQ(left, c.leftQueued) << c.name;
    EXPECT_EQ(static_cast<int>(values.size()), pushed) << c.name << ": a result was lost";
}

const Interleaving kInterleavings[] = {
    {"queued before anyone waits: no wake, taken at once",
     {{Step::Push, 0}, {Step::StartTaker, 0}, {Step::AwaitTakersDone, 1}},
     1, 0, 0},
    {"one waiter, one result",
     {{Step::StartTaker, 0}, {Step::AwaitWaiters, 1}, {Step::Push, 1}, {Step::AwaitTakersDone, 1}},
     1, 0, 0},
    {"two waiters, two results back to back: each push wakes one",
     {{Step::StartTaker, 0}, {Step::StartTaker, 0}, {Step::AwaitWaiters, 2}, {Step::Push, 1}, {Step::Push, 1},
      {Step::AwaitTakersDone, 2}},
     2, 0, 0},
    {"two waiters, one result, then the second later",
     {{Step::StartTaker, 0}, {Step::StartTaker, 0}, {Step::AwaitWaiters, 2}, {Step::Push, 1},
      {Step::AwaitTakersDone, 1}, {Step::AwaitWaiters, 1}, {Step::Push, 1}, {Step::AwaitTakersDone, 2}},
     2, 0, 0},
    {"one waiter, a burst of three: one taken, two stay queued",
     {{Step::StartTaker, 0}, {Step::AwaitWaiters, 1}, {Step::Push, 1}, {Step::AwaitTakersDone, 1}, {Step::Push, 0},
      {Step::Push, 0}},
     1, 0, 2},
    {"a waiter whose time ran out is no longer counted: the next push wakes nobody and stays",
     {{Step::StartShortTaker, 0}, {Step::AwaitTakersDone, 1}, {Step::Push, 0}},
     0, 1, 1},
    {"a short waiter gone, a long one waiting: the push wakes the long one",
     {{Step::StartTaker, 0}, {Step::AwaitWaiters, 1}, {Step::StartShortTaker, 0}, {Step::AwaitTakersDone, 1},
      {Step::AwaitWaiters, 1}, {Step::Push, 1}, {Step::AwaitTakersDone, 2}},
     1, 1, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, QueueWakeInterleaving, ::testing::ValuesIn(kInterleavings),
                         [](::testing::TestParamInfo<Interleaving> const& info) {
                             return "Case" + std::to_string(info.index);
                         });

TEST(QueueWake, AZeroTimeOutNeverWaitsAndAnEmptyQueueTimesOut)
{
    WakeQueue queue;
    int value = 0;
    EXPECT_FALSE(queue.Take(0, &value));
    EXPECT_EQ(queue.Waiters(), 0u);
    EXPECT_FALSE(queue.Push(7));  // nobody waits: no wake
    ASSERT_TRUE(queue.Take(0, &value));
    EXPECT_EQ(value, 7);
}

TEST(QueueWake, ManyFillersAndTakersLoseNoResult)
{
    // Fillers racing takers that empty the queue and wait again, so pushes
    // land on every side of a waiter's test and count: each result is taken
    // exactly once, and no taker sleeps through the end of the stream.
    const int kFillers = 3;
    const int kPerFiller = 3000;
    const int kTakers = 3;
    WakeQueue queue;
    std::atomic<int> taken{0};
    std::vector<std::vector<int>> got(kTakers);
    std::vector<std::thread> threads;
    for (int t = 0; t < kTakers; ++t) {
        threads.emplace_back([&, t] {
            int value = 0;
            while (taken.load() < kFillers * kPerFiller) {
                if (queue.Take(20, &value)) {
                    got[t].push_back(value);
                    ++taken;
                }
            }
        });
    }
    for (int f = 0; f < kFillers; ++f) {
        threads.emplace_back([&, f] {
            for (int i = 0; i < kPerFiller; ++i) {
                queue.Push(f * kPerFiller + i);
                if (i % 64 == 0) {
                    std::this_thread::yield();  // lets the takers drain and wait again
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    std::set<int> all;
    for (auto const& list : got) {
        for (int v : list) {
            EXPECT_TRUE(all.insert(v).second) << "result " << v << " taken twice";
        }
    }
    EXPECT_EQ(all.size(), static_cast<size_t>(kFillers * kPerFiller));
    EXPECT_EQ(queue.Waiters(), 0u);
}

}  // namespace
