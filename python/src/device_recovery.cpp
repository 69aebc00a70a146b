// tarsa.Device's stream recovery: whether and how a stream recovers from a
// lost link, and what the recovery did. Durations are seconds (floats).
#include <chrono>
#include <cmath>
#include <string>

#include <pybind11/stl.h>

#include "bindings.h"

namespace tarsa_py {

namespace {

// Lets Python read and set how a stream recovers from a lost link, and read what the recovery has
// done. Settings are changed through ChangeRecovery(), which fetches the whole struct, alters it
// and stores it again. Setters turn seconds into milliseconds before that call, so a refused value
// never reaches the device. The status is a separate, read-only snapshot that RecoveryStatus()
// turns into a dict, with this function giving the text of its state.
char const* StateName(tarsa::stream_link_state state)
{
    switch (state) {
    case tarsa::stream_link_state::idle:
        return "idle";
    case tarsa::stream_link_state::up:
        return "up";
    case tarsa::stream_link_state::lost:
        return "lost";
    case tarsa::stream_link_state::replaying:
        return "replaying";
    case tarsa::stream_link_state::awaiting_frame:
        return "awaiting_frame";
    }
    // The switch has no default, so a compiler can warn when a new state has no case. A value
    // without a case ends here.
    return "unknown";
}

// Both device calls and the change itself run without the GIL, so the change may only use C++
// values captured beforehand. Fields it does not assign are written back as they were read.
template <typename F>
void ChangeRecovery(tarsa::device& d, F&& change)
{
    Unlocked([&] {
        tarsa::recovery_settings s = d.recovery_settings();
        change(s);
        d.set_recovery_settings(s);
    });
}

// Builds Python objects and so needs the GIL; the caller takes the snapshot in Unlocked() first
// and passes it here afterwards.
py::dict RecoveryStatus(tarsa::recovery_status const& s)
{
    py::dict d;
    d["state"] = StateName(s.state);
    d["last_error"] = s.last_error;
    d["outages"] = s.outages;
    d["recoveries"] = s.recoveries;
    d["reconnect_attempts"] = s.reconnect_attempts;
    d["watchdog_expiries"] = s.watchdog_expiries;
    d["last_outage"] = Seconds(s.last_outage);
    d["last_frames_lost"] = s.last_frames_lost;
    d["last_restart"] = Seconds(s.last_restart);
    d["total_outage"] = Seconds(s.total_outage);
    d["total_frames_lost"] = s.total_frames_lost;
    return d;
}

}  // namespace

void BindDeviceRecovery(py::class_<tarsa::device>& device)
{
    device
        .def_property(
            "recovery", [](tarsa::device& d) { return Unlocked([&] { return d.recovery_settings(); }).enabled; },
            [](tarsa::device& d, bool on) { ChangeRecovery(d, [&](tarsa::recovery_settings& s) { s.enabled = on; }); },
            "Whether a stream recovers by itself from a lost link (reconnects, sends the settings again,\n"
            "restarts; on by default). Applies from the next stream.")
        .def_property(
            "recovery_backoff",
            [](tarsa::device& d) {
                // Both delays come from one copy of the settings, so the tuple cannot mix values
                // from before and after a change.
                const tarsa::recovery_settings s = Unlocked([&] { return d.recovery_settings(); });
                return std::make_pair(Seconds(s.first_delay), Seconds(s.ceiling));
            },
            [](tarsa::device& d, std::pair<double, double> delays) {
                // Both values are converted before either is stored: if the ceiling is refused,
                // the first delay stays unchanged too.
                const auto first = Milliseconds(delays.first, "the first delay");
                const auto ceiling = Milliseconds(delays.second, "the ceiling");
                // Stores both delays in one write, so the device does not get a new first delay
                // with an old ceiling. By the rule in the text below, (0.5, 3.0) means waits of 0,
                // 0.5, 1, 2, 3 and again 3 seconds.
                ChangeRecovery(d, [&](tarsa::recovery_settings& s) {
                    s.first_delay = first;
                    s.ceiling = ceiling;
                });
            },
            "(first_delay, ceiling) in seconds: the reconnects of an outage, the first at once, the next\n"
            "after first_delay, doubling up to ceiling.")
        .def_property(
            "stream_watchdog",
            [](tarsa::device& d) { return Seconds(Unlocked([&] { return d.recovery_settings(); }).watchdog); },
            [](tarsa::device& d, double seconds) {
                const auto t = Milliseconds(seconds, "stream_watchdog");
                ChangeRecovery(d, [&](tarsa::recovery_settings& s) { s.watchdog = t; });
            },
            "Seconds without a profile after which a stream's link counts as lost (0: no watchdog).")
        .def_property_readonly(
            "recovery_status", [](tarsa::device& d) { return RecoveryStatus(Unlocked([&] { return d.recovery_status(); })); },
            "dict: state ('idle', 'up', 'lost', 'replaying', 'awaiting_frame'), last_error, outages,\n"
            "recoveries, reconnect_attempts, watchdog_expiries, last_outage (s), last_frames_lost,\n"
            "last_restart (s), total_outage (s), total_frames_lost.");
}

}  // namespace tarsa_py
