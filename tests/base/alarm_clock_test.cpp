// The alarm clock the command transfer waits on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tarsa/base/alarm_clock.h"

namespace {

IKoAlarmClock* MakeClock()
{
    IKoAlarmClock* clock = nullptr;
    EXPECT_TRUE(KoCreateAlarmClock(&clock));
    return clock;
}

TEST(AlarmClockTest, StopBeforeWaitStillReleasesTheWaiter)
{
    IKoAlarmClock* clock = MakeClock();
    clock->Start(60000);
    clock->Stop();  // the device answered before the sender began to wait
    EXPECT_TRUE(clock->Wait());
    EXPECT_TRUE(clock->Wait()) << "the stop stays until the next Start";
    KoSafeRelease(&clock);
}

TEST(AlarmClockTest, ExpiryReturnsFalse)
{
    IKoAlarmClock* clock = MakeClock();
    clock->Start(50);
    EXPECT_FALSE(clock->Wait());
    clock->Restart();  // nothing runs any more: no effect
    EXPECT_FALSE(clock->Wait());
    KoSafeRelease(&clock);
}

TEST(AlarmClockTest, StartClearsAnEarlierStop)
{
    IKoAlarmClock* clock = MakeClock();
    clock->Stop();
    clock->Start(30);
    EXPECT_FALSE(clock->Wait()) << "the stop of the previous command does not end this one";
    KoSafeRelease(&clock);
}

TEST(AlarmClockTest, WaitWithoutStartEndsAtOnce)
{
    IKoAlarmClock* clock = MakeClock();
    clock->Restart();
    EXPECT_FALSE(clock->Wait());
    KoSafeRelease(&clock);
}

TEST(AlarmClockTest, StopFromAnotherThreadWakesTheWaiter)
{
    for (unsigned int length : {60000u, 0xFFFFFFFFu}) {
        IKoAlarmClock* clock = MakeClock();
        clock->Start(length);
        std::thread receiver([clock] {
            KoSleep(20);
            clock->Stop();
        });
        EXPECT_TRUE(clock->Wait());
        receiver.join();
        KoSafeRelease(&clock);
    }
}

// Every received frame restarts the count-down: a receiver that keeps
// restarting a 1000 ms count-down every 20 ms for 2.4 s keeps the sender
// waiting until it stops the clock.
TEST(AlarmClockTest, RestartKeepsTheCountDownRunning)
{
    IKoAlarmClock* clock = MakeClock();
    std::atomic<bool> stopped{false};
    clock->Start(1000);
    std::thread receiver([&] {
        for (int frame = 0; frame < 120; ++frame) {
            KoSleep(20);
            clock->Restart();
        }
        stopped = true;
        clock->Stop();
    });
    EXPECT_TRUE(clock->Wait());
    EXPECT_TRUE(stopped.load()) << "the wait ended before the receiver stopped the clock";
    receiver.join();
    KoSafeRelease(&clock);
}

using SteadyClock = std::chrono::steady_clock;

double MsSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// The waiter spins a little before it sleeps: a Stop from another thread may
// land before the wait, while it spins, just as it turns to sleep, or while
// it sleeps. Each delay puts the Stop in one of those places (or across the
// turn, on a loaded host); a Stop that is lost there leaves the waiter until
// the deadline, when the wait sees the stop a whole second late.
TEST(AlarmClockTest, AStopRacingTheWaitIsNeverLost)
{
    const int delaysUs[] = {0, 20, 100, 200, 280, 300, 320, 500, 1000, 5000};
    IKoAlarmClock* clock = MakeClock();
    for (int delayUs : delaysUs) {
        for (int round = 0; round < 40; ++round) {
            clock->Start(1000);
            std::atomic<bool> ready{false};
            std::atomic<bool> go{false};
            std::thread receiver([&] {
                ready = true;
                while (!go.load()) {
                }
                const auto at = SteadyClock::now() + std::chrono::microseconds(delayUs);
                while (SteadyClock::now() < at) {
                }
                clock->Stop();
            });
            while (!ready.load()) {
            }
            const auto start = SteadyClock::now();
            go = true;
            const bool stopped = clock->Wait();
            const double waitedMs = MsSince(start);
            receiver.join();
            ASSERT_TRUE(stopped) << "stop after " << delayUs << " us, round " << round;
            ASSERT_LT(waitedMs, 500.0) << "stop after " << delayUs << " us was seen late, round " << round;
        }
    }
    KoSafeRelease(&clock);
}

// Count-downs that end by themselves, shorter and longer than the spin, and
// restarted during the wait: the wait ends false, not before the deadline
// as last moved, and within a generous bound after it.
TEST(AlarmClockTest, ACountDownRunsOutAtItsDeadlineAsLastMoved)
{
    struct Case {
        char const* name;
        unsigned int lengthMs;
        std::vector<int> restartAtMs;  // from the start, on another thread
        double earliestMs;             // the deadline the restarts leave
    };
    const Case cases[] = {
        {"zero length", 0, {}, 0},
        {"shorter than a scheduler tick", 1, {}, 1},
        {"plain", 40, {}, 40},
        {"one restart moves it on", 60, {40}, 100},
        {"restarts while asleep", 50, {20, 40, 60, 80}, 130},
    };
    for (Case const& c : cases) {
        IKoAlarmClock* clock = MakeClock();
        const auto start = SteadyClock::now();
        clock->Start(c.lengthMs);
        std::thread receiver([&] {
            for (int at : c.restartAtMs) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(at));
                clock->Restart();
            }
        });
        const bool stopped = clock->Wait();
        const double waitedMs = MsSince(start);
        receiver.join();
        EXPECT_FALSE(stopped) << c.name;
        EXPECT_GE(waitedMs, c.earliestMs) << c.name << ": ended before its deadline";
        EXPECT_LT(waitedMs, c.earliestMs + 1500.0) << c.name << ": ended long after its deadline";
        KoSafeRelease(&clock);
    }
}

// What Restart must leave alone: a stopped clock stays stopped, an endless
// one stays endless (a stop still ends it), and a clock that ran out is not
// brought back by a late frame.
TEST(AlarmClockTest, RestartLeavesStoppedEndlessAndRunOutClocksAlone)
{
    IKoAlarmClock* clock = MakeClock();
    clock->Start(60000);
    clock->Stop();
    clock->Restart();
    EXPECT_TRUE(clock->Wait()) << "a restart after the end frame undid the stop";

    clock->Start(0xFFFFFFFFu);
    clock->Restart();
    std::thread receiver([clock] {
        KoSleep(30);
        clock->Stop();
    });
    EXPECT_TRUE(clock->Wait()) << "a restart turned the endless count-down into one that runs out";
    receiver.join();

    clock->Start(300);
    EXPECT_FALSE(clock->Wait());
    clock->Restart();
    const auto start = SteadyClock::now();
    EXPECT_FALSE(clock->Wait());
    EXPECT_LT(MsSince(start), 150.0) << "a restart after the expiry started a new count-down";
    KoSafeRelease(&clock);
}

TEST(AlarmClockTest, CreateRejectsNullOutput) { EXPECT_FALSE(KoCreateAlarmClock(nullptr)); }

}  // namespace
