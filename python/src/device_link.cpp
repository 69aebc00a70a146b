// tarsa.Device's link: the time-outs of connecting, of commands and of
// stopping, and TCP keepalive. Times are seconds (floats); None asks for no
// limit where the library allows it.
#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include <pybind11/stl.h>

#include "bindings.h"

namespace tarsa_py {

namespace {

// Exposes the link settings of a device as Python properties in seconds, with None standing for an
// empty optional. A getter fetches a copy of all settings without the GIL and converts the one
// field it needs. A setter converts and checks its value first, while Python objects may be used,
// and then passes a small lambda to ChangeLink(), which reads the settings, alters one field and
// writes them all back. The keepalive setter also merges its dict into the present values before
// that step.
std::optional<double> OptionalSeconds(std::optional<std::chrono::milliseconds> const& t)
{
    if (!t) {
        return std::nullopt;
    }
    return Seconds(*t);
}

// Only None gives an empty optional. Every number goes on to Milliseconds(), so 0 is not mistaken
// for "no limit" here.
std::optional<std::chrono::milliseconds> OptionalMilliseconds(std::optional<double> seconds, char const* what)
{
    if (!seconds) {
        return std::nullopt;
    }
    return Milliseconds(*seconds, what);
}

// The two times become floats and count stays an integer: an idle time of 30 reads as 30.0.
// WholeSeconds() accepts 30.0 again, so a dict that was read can be edited and assigned back.
py::dict Keepalive(tarsa::keepalive const& k)
{
    py::dict d;
    d["enabled"] = k.enabled;
    d["idle"] = static_cast<double>(k.idle.count());
    d["interval"] = static_cast<double>(k.interval.count());
    d["count"] = k.count;
    return d;
}

std::chrono::seconds WholeSeconds(py::handle value, char const* what)
{
    const double s = value.cast<double>();
    // Accepts 30 and 30.0, refuses 1.5 and -1. The test for finite values is needed because
    // infinity equals its own floor and would pass the last comparison.
    if (!std::isfinite(s) || s < 0 || std::floor(s) != s) {
        throw py::value_error(std::string("keepalive ") + what + " is a whole number of seconds");
    }
    return std::chrono::seconds(static_cast<long long>(s));
}

// Changes one field of the link settings, keeping the others.
template <typename F>
void ChangeLink(tarsa::device& d, F&& change)
{
    // The settings can only be written as a whole, so they are read first. The change runs inside
    // the unlocked section too, so it may assign ready C++ values but must not touch a Python
    // object.
    Unlocked([&] {
        tarsa::link_settings s = d.link_settings();
        change(s);
        d.set_link_settings(s);
    });
}

}  // namespace

void BindDeviceLink(py::class_<tarsa::device>& device)
{
    device
        .def_property(
            "connect_timeout",
            [](tarsa::device& d) { return OptionalSeconds(Unlocked([&] { return d.link_settings(); }).connect_timeout); },
            [](tarsa::device& d, std::optional<double> seconds) {
                // Converted before ChangeLink(), so a value that is refused leaves the settings
                // unchanged.
                const auto t = OptionalMilliseconds(seconds, "connect_timeout");
                ChangeLink(d, [&](tarsa::link_settings& s) { s.connect_timeout = t; });
            },
            "Seconds a connection attempt may take (None: the system's own limit). Applies to the next\n"
            "connection.")
        .def_property(
            "command_timeout",
            [](tarsa::device& d) { return OptionalSeconds(Unlocked([&] { return d.link_settings(); }).command_timeout); },
            [](tarsa::device& d, std::optional<double> seconds) {
                const auto t = OptionalMilliseconds(seconds, "command_timeout");
                ChangeLink(d, [&](tarsa::link_settings& s) { s.command_timeout = t; });
            },
            "Seconds of the device's silence a command waits through (None: without limit).")
        .def_property(
            "stop_timeout",
            [](tarsa::device& d) { return Seconds(Unlocked([&] { return d.link_settings(); }).stop_timeout); },
            [](tarsa::device& d, double seconds) {
                // Takes a plain double, not an optional, so None is refused for this time-out.
                const auto t = Milliseconds(seconds, "stop_timeout");
                ChangeLink(d, [&](tarsa::link_settings& s) { s.stop_timeout = t; });
            },
            "Seconds a stop of a stream waits for the device at most.")
        .def_property(
            "keepalive", [](tarsa::device& d) { return Keepalive(Unlocked([&] { return d.link_settings(); }).keepalive); },
            [](tarsa::device& d, py::dict change) {
                // Starts from the present values, so keys missing from the dict keep what they
                // had.
                tarsa::keepalive k = Unlocked([&] { return d.link_settings(); }).keepalive;
                for (auto item : change) {
                    const std::string key = item.first.cast<std::string>();
                    if (key == "enabled") {
                        k.enabled = item.second.cast<bool>();
                    } else if (key == "idle") {
                        k.idle = WholeSeconds(item.second, "idle");
                    } else if (key == "interval") {
                        k.interval = WholeSeconds(item.second, "interval");
                    } else if (key == "count") {
                        k.count = item.second.cast<uint32_t>();
                    } else {
                        throw py::key_error("keepalive has enabled, idle, interval and count, not '" + key + "'");
                    }
                }
                // Reached only when every key and value was accepted. With {"idle": 10, "foo": 1}
                // the KeyError comes first and idle keeps its old value, although k already held
                // 10.
                ChangeLink(d, [&](tarsa::link_settings& s) { s.keepalive = k; });
            },
            "TCP keepalive: dict of enabled, idle and interval (whole seconds) and count (probes).\n"
            "Setting a dict changes the keys it has.");
}

}  // namespace tarsa_py
