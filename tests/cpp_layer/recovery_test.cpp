// The C++ layer's stream recovery: its settings (a refused one changes
// nothing), a stream that survives a pulled cable and counts what it lost,
// and with recovery off a stream that reports the lost link and stays down.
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

TEST(CppRecovery, SettingsAreReadBackAndARefusedOneChangesNothing)
{
    tarsa::simulator sim;
    tarsa::device dev(sim.address());
    const tarsa::recovery_settings defaults = dev.recovery_settings();
    EXPECT_TRUE(defaults.enabled);
    EXPECT_EQ(defaults.first_delay, milliseconds(c_nKoDefaultRecoveryFirstDelayMs));
    EXPECT_EQ(defaults.ceiling, milliseconds(c_nKoDefaultRecoveryCeilingMs));
    EXPECT_EQ(defaults.watchdog, milliseconds(c_nKoDefaultStreamWatchdogMs));
    EXPECT_EQ(dev.recovery_status().state, tarsa::stream_link_state::idle);

    const tarsa::recovery_settings wanted{false, milliseconds(20), milliseconds(400), milliseconds(0)};
    dev.set_recovery_settings(wanted);
    struct Case {
        char const* what;
        tarsa::recovery_settings settings;
    };
    const Case cases[] = {
        {"first delay 0", {true, milliseconds(0), milliseconds(400), milliseconds(100)}},
        {"ceiling below the first delay", {true, milliseconds(500), milliseconds(400), milliseconds(100)}},
        {"ceiling above ten minutes", {true, milliseconds(20), milliseconds(600001), milliseconds(100)}},
        {"watchdog above ten minutes", {true, milliseconds(20), milliseconds(400), milliseconds(600001)}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StatusOf([&] { dev.set_recovery_settings(c.settings); }), c_nKoInvalidArgument);
        const tarsa::recovery_settings now = dev.recovery_settings();
        EXPECT_FALSE(now.enabled);
        EXPECT_EQ(now.first_delay, wanted.first_delay);
        EXPECT_EQ(now.ceiling, wanted.ceiling);
        EXPECT_EQ(now.watchdog, wanted.watchdog);
    }
}

// Takes profiles until done() or the time is up; returns the profiles taken
// and the statuses other than 0 seen (each run of one status once).
struct Taken {
    std::vector<tarsa::profile> profiles;
    std::vector<int> statuses;
};
Taken TakeFor(tarsa::frame_queue& q, milliseconds total, std::function<bool(Taken const&)> const& done)
{
    Taken taken;
    const auto deadline = std::chrono::steady_clock::now() + total;
    while (std::chrono::steady_clock::now() < deadline && !done(taken)) {
        tarsa::profile p;
        const int status = q.wait(p, milliseconds(100));
        if (status == tarsa::ok) {
            taken.profiles.push_back(p);
        } else if (taken.statuses.empty() || taken.statuses.back() != status) {
            taken.statuses.push_back(status);
        }
    }
    return taken;
}

TEST(CppRecovery, AStreamResumesAfterAPulledCableAndCountsWhatItLost)
{
    tarsa::simulator sim(Paced(200));
    tarsa::device dev(sim.address());
    tarsa::stream_options options;
    options.capacity = 4096;
    tarsa::frame_queue q = dev.stream(options);
    ASSERT_EQ(TakeFor(q, seconds(10), [](Taken const& t) { return t.profiles.size() >= 40; }).profiles.size(), 40u);
    const tarsa::stream_health before = dev.health();

    sim.pull_cable(milliseconds(400));
    const Taken after = TakeFor(q, seconds(20), [](Taken const& t) {
        // Profiles of the restarted stream: a run of 20 after the outage.
        return t.profiles.size() >= 60;
    });
    ASSERT_GE(after.profiles.size(), 60u) << "the stream did not resume";
    const tarsa::recovery_status status = dev.recovery_status();
    EXPECT_EQ(status.state, tarsa::stream_link_state::up);
    EXPECT_EQ(status.outages, 1u);
    EXPECT_EQ(status.recoveries, 1u);
    EXPECT_GE(status.last_outage, milliseconds(300));
    // About 80 frames at 200 a second in 0.4 s (more with the reconnect).
    EXPECT_GE(status.last_frames_lost, 40u);
    EXPECT_GE(status.reconnect_attempts, 1u);

    const tarsa::stream_health health = dev.health();
    EXPECT_EQ(health.link_losses - before.link_losses, 1u);
    EXPECT_EQ(health.reconnects - before.reconnects, 1u);
    EXPECT_EQ(health.frames_lost_in_outages, status.total_frames_lost);
    EXPECT_GE(health.outage_time, status.last_outage);
    EXPECT_FALSE(health.link_down);
    EXPECT_EQ(q.stop(), 0);
}

TEST(CppRecovery, WithRecoveryOffAStreamReportsTheLostLinkAndStays)
{
    tarsa::simulator sim(Paced(200));
    tarsa::device dev(sim.address());
    tarsa::recovery_settings off = dev.recovery_settings();
    off.enabled = false;
    dev.set_recovery_settings(off);
    tarsa::frame_queue q = dev.stream();
    ASSERT_EQ(TakeFor(q, seconds(10), [](Taken const& t) { return t.profiles.size() >= 20; }).profiles.size(), 20u);
    sim.pull_cable(milliseconds(200));
    const Taken after = TakeFor(q, seconds(2), [](Taken const&) { return false; });
    ASSERT_FALSE(after.statuses.empty());
    EXPECT_EQ(after.statuses.back(), c_nKoLinkLost);
    // What was on its way before the pull may still come; nothing after it.
    EXPECT_LT(after.profiles.size(), 20u);
    EXPECT_EQ(dev.recovery_status().recoveries, 0u);
    EXPECT_FALSE(dev.is_open());
}

}  // namespace
