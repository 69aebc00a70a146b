// Streaming through the C++ layer: the frame queue and callbacks, and what
// stopping guarantees.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "tarsa/device/recovery.h"
#include "tarsa/sim/simulator.h"
#include "tarsa/tarsa.hpp"

namespace {

using std::chrono::milliseconds;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

tarsa::simulator_options Fast()
{
    tarsa::simulator_options o;
    o.frames_per_second = 0;  // as fast as the link takes them
    return o;
}

TEST(CppStream, AThousandProfilesArriveInOrderWithoutAGap)
{
    // At a rate the host follows (a device sending faster than the host
    // reads skips frames, which would be a gap here); the sanitizer builds,
    // run with the whole suite beside them, get a slower one.
    tarsa::simulator_options paced;
    paced.frames_per_second = kSanitized ? 250 : 1000;
    tarsa::simulator sim(paced);
    tarsa::device dev(sim.address());
    tarsa::stream_options options;
    options.capacity = 4096;  // never full: nothing is dropped on this side
    tarsa::frame_queue q = dev.stream(options);
    uint64_t previous = 0;
    for (int i = 0; i < 1000; ++i) {
        tarsa::profile p = q.wait(milliseconds(5000));
        ASSERT_EQ(p.size(), 2048u);
        if (i > 0) {
            ASSERT_EQ(p.frame_index(), previous + 1) << "profile " << i;
        }
        previous = p.frame_index();
    }
    EXPECT_EQ(q.stop(), 0);
    // (A slow consumer, as under the sanitizers, may see drops after the
    // thousandth, while the device keeps sending; the indices above show none
    // before it.)
    EXPECT_EQ(q.stats().gaps, 0u);
    EXPECT_GE(q.stats().received, 1000u);
    // Stopped and drained: waits end at once with the empty-queue status.
    tarsa::profile after;
    EXPECT_EQ(q.wait(after, milliseconds(2000)), c_nKoResultQueueEmpty);
    EXPECT_FALSE(q.try_pop().has_value());
}

TEST(CppStream, AFullQueueDropsTheOldestAndCountsIt)
{
    tarsa::simulator sim(Fast());
    tarsa::device dev(sim.address());
    tarsa::stream_options options;
    options.capacity = 4;
    tarsa::frame_queue q = dev.stream(options);
    while (q.stats().received < 50) {
        std::this_thread::sleep_for(milliseconds(5));
    }
    q.stop();
    const tarsa::stream_stats s = q.stats();
    EXPECT_GE(s.dropped, s.received - 4);
}

TEST(CppStream, ATimeoutAndALostLinkAreTold)
{
    tarsa::simulator_options options = Fast();
    options.max_frames = 3;
    tarsa::simulator sim(options);
    tarsa::device dev(sim.address());
    // A link that stays lost: the device's own recovery (on by default)
    // would reconnect to the simulator, which keeps listening.
    IKoTarsaRecoveryInterface* recovery = dynamic_cast<IKoTarsaRecoveryInterface*>(dev.raw());
    ASSERT_NE(recovery, nullptr);
    ASSERT_EQ(recovery->EnableStreamRecovery(false), 0);
    tarsa::frame_queue q = dev.stream();
    tarsa::profile p;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(q.wait(p, milliseconds(5000)), 0);
    }
    EXPECT_EQ(q.wait(p, milliseconds(100)), c_nKoTimeOut);
    sim.drop_connection();
    for (int i = 0; i < 50 && dev.is_open(); ++i) {
        std::this_thread::sleep_for(milliseconds(20));
    }
    try {
        q.wait(milliseconds(50));
        FAIL() << "a wait on a lost link returned a profile";
    } catch (tarsa::error const& e) {
        EXPECT_EQ(e.code(), c_nKoLinkLost);
        EXPECT_EQ(e.operation(), "frame_queue::wait");
    }
}

// With the software trigger each trigger gives the stream one profile, and
// none comes without one.
TEST(CppStream, SoftwareTriggerGivesOneProfilePerTrigger)
{
    tarsa::simulator sim(Fast());
    tarsa::device dev(sim.address());
    dev.set_trigger_mode(tarsa::trigger_mode::software);
    tarsa::frame_queue q = dev.stream();
    tarsa::profile p;
    EXPECT_EQ(q.wait(p, milliseconds(300)), c_nKoTimeOut);
    for (int i = 0; i < 3; ++i) {
        dev.software_trigger();
        ASSERT_EQ(q.wait(p, milliseconds(5000)), 0) << i;
        EXPECT_EQ(p.size(), 2048u);
    }
    EXPECT_EQ(q.wait(p, milliseconds(200)), c_nKoTimeOut);
    EXPECT_EQ(q.stats().received, 3u);
    q.stop();
    dev.set_trigger_mode(tarsa::trigger_mode::free_run);
    tarsa::frame_queue free = dev.stream();
    EXPECT_EQ(free.wait(p, milliseconds(5000)), 0);
}

// Once stop() has returned the callback is never called again, even with
// profiles still arriving and a callback that is slow.
TEST(CppStream, NoCallbackAfterStopReturns)
{
    tarsa::simulator sim(Fast());
    tarsa::device dev(sim.address());
    std::atomic<uint64_t> calls{0};
    std::atomic<bool> stopped{false};
    std::atomic<bool> lateCall{false};
    uint64_t previous = 0;
    bool ordered = true;
    tarsa::callback_stream s = dev.stream([&](tarsa::profile const& p) {
        if (stopped.load()) {
            lateCall = true;
        }
        if (calls.load() > 0 && p.frame_index() <= previous) {
            ordered = false;
        }
        previous = p.frame_index();
        calls.fetch_add(1);
        std::this_thread::sleep_for(milliseconds(1));
    });
    while (calls.load() < 100) {
        std::this_thread::sleep_for(milliseconds(5));
    }
    EXPECT_EQ(s.stop(), 0);
    stopped = true;
    const uint64_t atStop = calls.load();
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(calls.load(), atStop);
    EXPECT_FALSE(lateCall.load());
    EXPECT_TRUE(ordered);
    EXPECT_EQ(s.delivered(), atStop);

    // The device is free for another stream, and a single detection.
    tarsa::frame_queue q = dev.stream();
    EXPECT_FALSE(q.wait(milliseconds(5000)).empty());
    q.stop();
    EXPECT_FALSE(dev.detect().empty());
}

TEST(CppStream, ACallbackThatThrowsEndsTheStreamAndKeepsTheException)
{
    tarsa::simulator sim(Fast());
    tarsa::device dev(sim.address());
    std::atomic<int> calls{0};
    tarsa::callback_stream s = dev.stream([&](tarsa::profile const&) {
        if (++calls == 3) {
            throw std::runtime_error("enough");
        }
    });
    for (int i = 0; i < 500 && s.running(); ++i) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_FALSE(s.running());
    s.stop();
    EXPECT_EQ(calls.load(), 3);
    ASSERT_TRUE(s.failure() != nullptr);
    EXPECT_THROW(std::rethrow_exception(s.failure()), std::runtime_error);
}

// A stream's handle acts on its own stream only: a stopped one destroyed, or
// waited on, after the device started the next stream neither ends that
// stream nor takes its profiles.
TEST(CppStream, AnEndedStreamsHandleLeavesTheNextStreamAlone)
{
    tarsa::simulator sim(Fast());
    tarsa::device dev(sim.address());
    std::optional<tarsa::frame_queue> first(dev.stream());
    ASSERT_FALSE(first->wait(milliseconds(5000)).empty());
    dev.close();  // ends the first stream from the device's side
    dev.open();
    tarsa::frame_queue second = dev.stream();
    tarsa::profile p;
    EXPECT_EQ(first->wait(p, milliseconds(200)), c_nKoResultQueueEmpty);
    EXPECT_FALSE(first->running());
    first.reset();  // its stop() must not reach the second stream
    EXPECT_TRUE(second.running());
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(second.wait(p, milliseconds(5000)), 0) << i;
    }
}

// Streams and profiles keep what they need: the device handle may go first.
TEST(CppStream, TheQueueOutlivesTheDeviceHandle)
{
    tarsa::simulator sim(Fast());
    std::optional<tarsa::frame_queue> q;
    {
        tarsa::device dev(sim.address());
        q.emplace(dev.stream());
    }
    tarsa::profile p = q->wait(milliseconds(5000));
    EXPECT_EQ(p.size(), 2048u);
    q.reset();
    EXPECT_EQ(p.points().size(), 2048u);
}

}  // namespace
