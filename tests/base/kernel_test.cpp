// Events and threads of the base layer.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "tarsa/base/kernel.h"

namespace {

// Upper bound for anything that should happen "at once"; never a measurement.
const unsigned int c_nGenerous = 10000;

// The caller owns the returned event and releases it with KoSafeRelease.
IKoEvent* MakeEvent(bool manualReset, bool initiallySet)
{
    IKoEvent* event = nullptr;
    EXPECT_TRUE(KoKernel::KoCreateEvent(manualReset, initiallySet, &event));
    return event;
}

struct EventCase {
    char const* name;
    bool manualReset;
    bool secondWaitSucceeds;  // after one Set, does a second Wait still see it?
};

class EventResetTest : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventResetTest, SetIsConsumedOnlyByAutoReset)
{
    IKoEvent* event = MakeEvent(GetParam().manualReset, false);
    EXPECT_FALSE(event->Wait(0)) << "a fresh event is not set";
    // Tried both as a poll and with a timeout, since a wait that expires must not report success.
    EXPECT_FALSE(event->Wait(20)) << "a timed wait on an unset event ends unset";
    event->Set();
    EXPECT_TRUE(event->Wait(0));
    // The first Wait has already seen the signal. A manual event keeps it until Reset, an
    // automatic one gave it up to that Wait.
    EXPECT_EQ(GetParam().secondWaitSucceeds, event->Wait(0));
    event->Set();
    event->Reset();
    EXPECT_FALSE(event->Wait(0)) << "Reset clears the signal";
    KoSafeRelease(&event);
}

// The lambda puts the case name into the test name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, EventResetTest,
                         ::testing::Values(EventCase{"manual", true, true}, EventCase{"automatic", false, false}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(EventTest, InitiallySetEventIsSet)
{
    IKoEvent* manual = MakeEvent(true, true);
    IKoEvent* automatic = MakeEvent(false, true);
    EXPECT_TRUE(manual->Wait(0));
    EXPECT_TRUE(automatic->Wait(0));
    // An initial signal counts as one Set: the first Wait uses it up.
    EXPECT_FALSE(automatic->Wait(0));
    KoSafeRelease(&manual);
    KoSafeRelease(&automatic);
}

TEST(EventTest, SetFromAnotherThreadWakesTimedAndEndlessWaits)
{
    for (unsigned int limit : {c_nGenerous, c_nKoInfinite}) {
        IKoEvent* event = MakeEvent(false, false);
        // The delay makes it likely that the main thread is already blocked when Set comes. The
        // event is released only after the join, so the setter cannot touch a dead object.
        std::thread setter([event] {
            KoSleep(20);
            event->Set();
        });
        EXPECT_TRUE(event->Wait(limit));
        setter.join();
        KoSafeRelease(&event);
    }
}

TEST(EventTest, ManualResetWakesEveryWaiterAutoResetExactlyOne)
{
    for (bool manual : {true, false}) {
        IKoEvent* event = MakeEvent(manual, false);
        std::atomic<int> woken{0};
        std::thread waiters[3];
        for (auto& waiter : waiters) {
            waiter = std::thread([&] {
                // Two of the three automatic waiters are meant to time out, so they get 300 ms
                // instead of holding up the test for the generous limit.
                if (event->Wait(manual ? c_nGenerous : 300)) {
                    ++woken;
                }
            });
        }
        // Set may come before some threads have reached Wait. The counts hold anyway, because the
        // signal stays until a waiter takes it or, for a manual event, for good.
        event->Set();
        for (auto& waiter : waiters) {
            waiter.join();
        }
        EXPECT_EQ(manual ? 3 : 1, woken.load()) << (manual ? "manual" : "auto");
        KoSafeRelease(&event);
    }
}

TEST(EventTest, CreateRejectsNullOutput) { EXPECT_FALSE(KoKernel::KoCreateEvent(true, false, nullptr)); }

// ---- threads ----------------------------------------------------------------

struct LoopState {
    // The atomics may be read while the thread runs. name is a plain array and may only be read
    // after Wait has returned true.
    std::atomic<bool> entered{false};
    std::atomic<bool> left{false};
    std::atomic<int> runs{0};
    char name[32] = {};
};

unsigned int LoopUntilStopped(void* user, IKoEvent* stop)
{
    LoopState* state = static_cast<LoopState*>(user);
    ::pthread_getname_np(::pthread_self(), state->name, sizeof(state->name));
    ++state->runs;
    // Set after the name and the run count, so a test that sees entered knows both are written.
    state->entered = true;
    // Each expired wait just starts the next one; only the stop signal ends the loop.
    while (!stop->Wait(5)) {
    }
    state->left = true;
    return 0;
}

unsigned int ReturnAtOnce(void* user, IKoEvent* /*stop*/)
{
    // The stop event is ignored, so the thread ends by itself and a successful Wait cannot be owed
    // to Stop.
    ++static_cast<LoopState*>(user)->runs;
    return 7;
}

IKoThread* MakeThread()
{
    IKoThread* thread = nullptr;
    EXPECT_TRUE(KoKernel::KoCreateThread(&thread, 0xFFFFFFFFu));
    return thread;
}

TEST(ThreadTest, RunsUntilStoppedAndWaitJoins)
{
    // The state lives on the test's stack, so the thread has to end before the test returns.
    LoopState state;
    IKoThread* thread = MakeThread();
    EXPECT_EQ(0u, thread->GetThreadID());
    ASSERT_TRUE(thread->Start(LoopUntilStopped, "tarsa-receive-thread-long-name", &state));
    thread->SetPriority(4);  // best effort; must not stop the thread from running
    ASSERT_TRUE(thread->Run(0));
    EXPECT_NE(0u, thread->GetThreadID());
    EXPECT_TRUE(thread->IsRunning());
    // A wait that times out leaves the thread running and can be repeated.
    EXPECT_FALSE(thread->Wait(30)) << "the function only ends once stopped";
    thread->Stop();
    EXPECT_TRUE(thread->Wait(c_nGenerous));
    EXPECT_TRUE(state.left);
    EXPECT_FALSE(thread->IsRunning());
    // Linux keeps 16 bytes for a thread name including the terminator, which leaves 15 characters
    // of the longer name.
    EXPECT_STREQ("tarsa-receive-t", state.name) << "the name is cut to 15 characters";
    EXPECT_TRUE(thread->Wait(0)) << "waiting again after the end returns at once";
    KoSafeRelease(&thread);
}

TEST(ThreadTest, WaitAfterTheFunctionEndedReturnsTrueWithoutStop)
{
    LoopState state;
    IKoThread* thread = MakeThread();
    ASSERT_TRUE(thread->Start(ReturnAtOnce, "quick", &state));
    ASSERT_TRUE(thread->Run(0));
    EXPECT_TRUE(thread->Wait(c_nGenerous));
    EXPECT_TRUE(thread->Wait(0));
    EXPECT_EQ(1, state.runs.load());
    KoSafeRelease(&thread);
}

TEST(ThreadTest, DestroyingTheThreadObjectStopsAndJoins)
{
    LoopState state;
    IKoThread* thread = MakeThread();
    ASSERT_TRUE(thread->Start(LoopUntilStopped, "doomed", &state));
    ASSERT_TRUE(thread->Run(0));
    // Makes sure the release meets a thread that is inside its function, not one still starting
    // up.
    while (!state.entered) {
        KoSleep(1);
    }
    KoSafeRelease(&thread);
    EXPECT_TRUE(state.left) << "the function has returned by the time the object is gone";
}

TEST(ThreadTest, RunNeedsStartAndRunsOncePerStart)
{
    LoopState state;
    IKoThread* thread = MakeThread();
    EXPECT_FALSE(thread->Run(0)) << "nothing to run before Start";
    EXPECT_FALSE(thread->Start(nullptr, "none", nullptr));
    EXPECT_TRUE(thread->Wait(0)) << "no thread runs, so there is nothing to wait for";
    ASSERT_TRUE(thread->Start(LoopUntilStopped, "once", &state));
    ASSERT_TRUE(thread->Run(0));
    EXPECT_FALSE(thread->Run(0)) << "a second Run while running";
    // A refused Start must not replace the running function. ReturnAtOnce also counts runs, so the
    // total of 2 at the end would be off if it had been called.
    EXPECT_FALSE(thread->Start(ReturnAtOnce, "busy", &state)) << "Start while running";
    thread->Stop();
    ASSERT_TRUE(thread->Wait(c_nGenerous));
    // Restart after the end: the stop event is cleared again by Start.
    ASSERT_TRUE(thread->Start(LoopUntilStopped, "twice", &state));
    ASSERT_TRUE(thread->Run(0));
    // If the stop signal of the first run were still set, the loop would end at once and this Wait
    // would succeed.
    EXPECT_FALSE(thread->Wait(20));
    thread->Stop();
    EXPECT_TRUE(thread->Wait(c_nGenerous));
    EXPECT_EQ(2, state.runs.load());
    KoSafeRelease(&thread);
}

struct SelfRelease {
    IKoThread* thread = nullptr;
    IKoEvent* done = nullptr;
};

unsigned int ReleaseOwnThread(void* user, IKoEvent* /*stop*/)
{
    SelfRelease* self = static_cast<SelfRelease*>(user);
    KoSafeRelease(&self->thread);  // the last reference, dropped on the thread itself
    // Comes after the release, so the event shows that dropping the last reference returned
    // instead of waiting for its own thread to end.
    self->done->Set();
    return 0;
}

TEST(ThreadTest, LastReleaseOnItsOwnThreadDoesNotDeadlock)
{
    SelfRelease self;
    self.done = MakeEvent(true, false);
    self.thread = MakeThread();
    // A local copy, so the test does not read self.thread while the worker passes its address to
    // KoSafeRelease. After Run the object may be gone at any moment and is not touched again.
    IKoThread* thread = self.thread;
    ASSERT_TRUE(thread->Start(ReleaseOwnThread, "self", &self));
    ASSERT_TRUE(thread->Run(0));
    EXPECT_TRUE(self.done->Wait(c_nGenerous));
    KoSleep(20);  // let the detached thread finish before the test ends
    KoSafeRelease(&self.done);
}

struct NiceProbe {
    // Nice values run from -20 to 19, so -100 means that no reading has been taken yet.
    std::atomic<int> atStart{-100};
    std::atomic<int> later{-100};
    IKoEvent* look = nullptr;  // set by the test when the nice value should be read again
};

// On Linux the nice value belongs to the thread, and PRIO_PROCESS with a thread id reads the value
// of that thread alone.
int OwnNice() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))); }

unsigned int ProbeNice(void* user, IKoEvent* stop)
{
    NiceProbe* probe = static_cast<NiceProbe*>(user);
    probe->atStart = OwnNice();
    // Waits are bounded so that a failing test still ends. If look is never set, later keeps -100
    // and the check for 19 fails.
    if (probe->look->Wait(c_nGenerous)) {
        probe->later = OwnNice();
    }
    stop->Wait(c_nGenerous);
    return 0;
}

// Lowering a thread's scheduling setting needs no privilege, so the lowest
// setting can be checked both before Run and on a running thread.
TEST(ThreadTest, SetPriorityIsAppliedBeforeAndAfterRun)
{
    for (bool beforeRun : {true, false}) {
        NiceProbe probe;
        probe.look = MakeEvent(true, false);
        IKoThread* thread = MakeThread();
        ASSERT_TRUE(thread->Start(ProbeNice, "nice", &probe));
        if (beforeRun) {
            thread->SetPriority(0);
        }
        ASSERT_TRUE(thread->Run(0));
        if (!beforeRun) {
            // A reading in atStart proves that the thread is running, so SetPriority acts on a
            // live thread.
            while (probe.atStart == -100) {
                KoSleep(1);
            }
            thread->SetPriority(0);
        }
        // Set after SetPriority in both orders, so the second reading shows its effect.
        probe.look->Set();
        thread->Stop();
        ASSERT_TRUE(thread->Wait(c_nGenerous));
        // In the other order the first reading precedes SetPriority and is merely the inherited
        // value. 19 is the lowest priority on Linux.
        if (beforeRun) {
            EXPECT_EQ(19, probe.atStart.load());
        }
        EXPECT_EQ(19, probe.later.load()) << (beforeRun ? "given before Run" : "given while running");
        KoSafeRelease(&thread);
        KoSafeRelease(&probe.look);
    }
}

TEST(ThreadTest, CreateRejectsNullOutput) { EXPECT_FALSE(KoKernel::KoCreateThread(nullptr, 0xFFFFFFFFu)); }

}  // namespace
