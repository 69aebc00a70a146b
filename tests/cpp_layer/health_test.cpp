// The C++ layer's stream health: the counters follow a stream and reset,
// profiles carry their host receive times, and the result queue bound and
// frame length are set and refused.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

#include "tarsa/sim/simulator.h"
#include "tarsa/tarsa.hpp"
#include "layer_helpers.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

using tarsa_test::Paced;
using tarsa_test::StatusOf;

// Run one paced stream from reset to stop and read the counters afterwards. Lower bounds are used
// because the simulator keeps sending until stop(), so more than the 100 profiles taken here may
// have been counted.
TEST(CppHealth, CountersFollowAStreamAndProfilesCarryTheirReceiveTimes)
{
    tarsa::simulator sim(Paced(500));
    tarsa::device dev(sim.address());
    dev.reset_health();
    const auto wallBefore = std::chrono::system_clock::now();
    tarsa::stream_options options;
    // At 500 frames a second, 4096 places hold about eight seconds of profiles, so a slow test
    // host does not overflow the queue.
    options.capacity = 4096;
    tarsa::frame_queue q = dev.stream(options);
    std::vector<tarsa::profile> profiles;
    for (int i = 0; i < 100; ++i) {
        tarsa::profile p = q.wait(milliseconds(5000));
        // Read after wait() has returned, so a receive time later than this would be wrong. The
        // steady clock cannot be set back, which makes the order checks exact.
        const auto takenAt = std::chrono::steady_clock::now();
        ASSERT_TRUE(p.received().has_value()) << "profile " << i;
        EXPECT_LE(p.received()->steady, takenAt);
        if (!profiles.empty()) {
            EXPECT_GE(p.received()->steady, profiles.back().received()->steady);
        }
        profiles.push_back(p);
    }
    EXPECT_EQ(q.stop(), 0);
    const auto wallAfter = std::chrono::system_clock::now();
    for (tarsa::profile const& p : profiles) {
        // The wall clock can be adjusted while the test runs, hence a second of slack on both
        // sides.
        EXPECT_GE(p.received()->wall, wallBefore - seconds(1));
        EXPECT_LE(p.received()->wall, wallAfter + seconds(1));
    }
    const tarsa::stream_health h = dev.health();
    EXPECT_GE(h.result_frames, 100u);
    EXPECT_GE(h.results_handed_out, 100u);
    EXPECT_GE(h.frames_received, h.result_frames);
    // With exactly 100 result frames the floor is 100 * 2048 * 32 = 6,553,600 bytes, and it grows
    // with each further frame.
    EXPECT_GT(h.bytes_received, h.result_frames * 2048 * 32);
    EXPECT_EQ(h.frames_dropped_by_device, 0u);
    EXPECT_EQ(h.link_losses, 0u);
    ASSERT_TRUE(h.last_frame.has_value());
    // Frames may still have come in between the last profile taken and stop(), so the last frame
    // can be newer than that profile.
    EXPECT_GE(h.last_frame->steady, profiles.back().received()->steady);

    // The stream has ended by now, so no new frame can raise the counters between the reset and
    // the reading.
    dev.reset_health();
    const tarsa::stream_health zero = dev.health();
    EXPECT_EQ(zero.result_frames, 0u);
    EXPECT_EQ(zero.results_handed_out, 0u);

    // A single detection is no stream frame: it has no receive time.
    EXPECT_FALSE(dev.detect().received().has_value());
}

TEST(CppHealth, TheResultQueueBoundsAndFrameLengthAreSetAndRefused)
{
    tarsa::simulator sim;
    tarsa::device dev(sim.address());
    EXPECT_EQ(dev.result_queue_limit(), std::make_pair(0u, tarsa::queue_policy::keep_newest));
    dev.set_result_queue_limit(64, tarsa::queue_policy::keep_oldest);
    EXPECT_EQ(dev.result_queue_limit(), std::make_pair(64u, tarsa::queue_policy::keep_oldest));
    // The limit of 8 comes with a policy outside the ones used above. The next check shows that
    // the refused call did not apply its limit either.
    EXPECT_EQ(StatusOf([&] { dev.set_result_queue_limit(8, static_cast<tarsa::queue_policy>(7)); }),
              c_nKoInvalidArgument);
    EXPECT_EQ(dev.result_queue_limit(), std::make_pair(64u, tarsa::queue_policy::keep_oldest));
    // The byte bound stands beside the count bound: setting one leaves the other.
    EXPECT_EQ(dev.result_queue_byte_limit(), 0u);
    // This is 21,474,836,480, whose low 32 bits are all zero: a value cut to 32 bits anywhere on
    // the way would read back as 0.
    dev.set_result_queue_byte_limit(uint64_t{5} << 32);
    EXPECT_EQ(dev.result_queue_byte_limit(), uint64_t{5} << 32);
    EXPECT_EQ(dev.result_queue_limit(), std::make_pair(64u, tarsa::queue_policy::keep_oldest));

    // Kept for the end of the test, where a length of 0 brings this default back.
    const uint32_t byDefault = dev.max_frame_length();
    EXPECT_GE(byDefault, 4096u);
    dev.set_max_frame_length(1u << 20);
    EXPECT_EQ(dev.max_frame_length(), 1u << 20);
    EXPECT_EQ(StatusOf([&] { dev.set_max_frame_length(100); }), c_nKoInvalidArgument);
    dev.set_max_frame_length(0);
    EXPECT_EQ(dev.max_frame_length(), byDefault);
}

}  // namespace
