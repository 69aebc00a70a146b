// The C++ layer's link settings: the library's defaults, the time-outs and
// keepalive read back as set, and a refused value changing nothing (the
// behaviour of each time-out is tested with the device object itself).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "tarsa/sim/simulator.h"
#include "tarsa/tarsa.hpp"
#include "layer_helpers.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

using tarsa_test::StatusOf;

bool SameLink(tarsa::link_settings const& a, tarsa::link_settings const& b)
{
    return a.connect_timeout == b.connect_timeout && a.command_timeout == b.command_timeout &&
           a.stop_timeout == b.stop_timeout && a.keepalive.enabled == b.keepalive.enabled &&
           a.keepalive.idle == b.keepalive.idle && a.keepalive.interval == b.keepalive.interval &&
           a.keepalive.count == b.keepalive.count;
}

TEST(CppLink, SettingsAreReadBackAndARefusedOneChangesNothing)
{
    tarsa::simulator sim;
    tarsa::device dev(sim.address());
    const tarsa::link_settings defaults = dev.link_settings();
    EXPECT_EQ(defaults.connect_timeout, milliseconds(c_nKoDefaultConnectTimeOutMs));
    EXPECT_EQ(defaults.command_timeout, milliseconds(c_nKoDefaultCommandTimeOutMs));
    EXPECT_EQ(defaults.stop_timeout, milliseconds(c_nKoDefaultStopTimeOutMs));
    EXPECT_EQ(defaults.keepalive.enabled, c_sKoDefaultKeepAlive.bEnabled != 0);
    EXPECT_EQ(defaults.keepalive.idle, seconds(c_sKoDefaultKeepAlive.nIdleSeconds));
    EXPECT_EQ(defaults.keepalive.count, c_sKoDefaultKeepAlive.nCount);
    // The layer's own defaults are the library's.
    EXPECT_TRUE(SameLink(defaults, tarsa::link_settings{}));

    tarsa::link_settings wanted;
    wanted.connect_timeout = milliseconds(1500);
    wanted.command_timeout = std::nullopt;  // without limit, asked for
    wanted.stop_timeout = milliseconds(800);
    wanted.keepalive = tarsa::keepalive{false, seconds(9), seconds(2), 4};
    dev.set_link_settings(wanted);
    EXPECT_TRUE(SameLink(dev.link_settings(), wanted));
    // Commands run under the new settings.
    dev.set_gain(3);
    EXPECT_EQ(dev.gain(), 3);

    struct Case {
        char const* what;
        void (*spoil)(tarsa::link_settings&);
    };
    const Case cases[] = {
        {"connect 0", [](tarsa::link_settings& s) { s.connect_timeout = milliseconds(0); }},
        {"command above ten minutes", [](tarsa::link_settings& s) { s.command_timeout = milliseconds(600001); }},
        {"stop 0", [](tarsa::link_settings& s) { s.stop_timeout = milliseconds(0); }},
        {"keepalive idle 0", [](tarsa::link_settings& s) { s.keepalive.idle = seconds(0); }},
        {"keepalive 200 probes", [](tarsa::link_settings& s) { s.keepalive.count = 200; }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        tarsa::link_settings bad = wanted;
        bad.connect_timeout = milliseconds(2500);  // a good change beside the bad one
        c.spoil(bad);
        EXPECT_EQ(StatusOf([&] { dev.set_link_settings(bad); }), c_nKoInvalidArgument);
        EXPECT_TRUE(SameLink(dev.link_settings(), wanted));
    }
}

}  // namespace
