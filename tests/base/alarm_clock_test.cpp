// The alarm clock the command transfer waits on.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

TEST(AlarmClockTest, CreateRejectsNullOutput) { EXPECT_FALSE(KoCreateAlarmClock(nullptr)); }

}  // namespace
