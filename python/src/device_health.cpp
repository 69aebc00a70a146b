// tarsa.Device's stream health counters and the bound of its result queue,
// and the receive time of tarsa.Profile. Durations are seconds (floats);
// receive times are nanoseconds on the clocks of time.monotonic_ns() and
// time.time_ns().
#include <chrono>
#include <optional>
#include <string>

#include <pybind11/stl.h>

#include "bindings.h"

namespace tarsa_py {

namespace {

// Carries the stream counters, the limits of the result queue and a profile's receive times
// between the library and Python. For a read, the device is asked inside Unlocked(), without the
// GIL, and its plain C++ answer becomes a dict, tuple or number once the GIL is held again. For a
// write, the Python value is converted first, and a policy name must pass Policy() before the
// device is touched. Both Bind functions add to a class object that their caller has already
// created.
tarsa::queue_policy Policy(std::string const& name)
{
    if (name == "keep_newest") {
        return tarsa::queue_policy::keep_newest;
    }
    if (name == "keep_oldest") {
        return tarsa::queue_policy::keep_oldest;
    }
    throw py::value_error("the policy is 'keep_newest' or 'keep_oldest', not '" + name + "'");
}

// The clock is part of the argument's type, so the compiler picks the overload and a steady time
// cannot be read as a wall time. A clock with a coarser tick is scaled up: 5 microseconds give
// 5000.
long long SinceEpochNs(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The wall clock counts from the Unix epoch, so the result compares directly with time.time_ns().
// Unlike the steady value it can jump when the system time is set.
long long SinceEpochNs(std::chrono::system_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Works on one snapshot the device has already returned, so the values belong together. Each
// assignment creates Python objects, so this must run with the GIL held, outside Unlocked().
py::dict Health(tarsa::stream_health const& h)
{
    py::dict d;
    d["frames_received"] = h.frames_received;
    d["bytes_received"] = h.bytes_received;
    d["result_frames"] = h.result_frames;
    d["results_handed_out"] = h.results_handed_out;
    d["frames_dropped_by_device"] = h.frames_dropped_by_device;
    d["results_dropped_by_host"] = h.results_dropped_by_host;
    d["stamp_jumps"] = h.stamp_jumps;
    d["stamp_steps_back"] = h.stamp_steps_back;
    d["link_losses"] = h.link_losses;
    d["reconnects"] = h.reconnects;
    d["outage_time"] = Seconds(h.outage_time);
    d["frames_lost_in_outages"] = h.frames_lost_in_outages;
    d["resync_events"] = h.resync_events;
    d["resync_bytes_skipped"] = h.resync_bytes_skipped;
    d["resync_frames_skipped"] = h.resync_frames_skipped;
    d["queue_depth"] = h.queue_depth;
    d["queue_peak"] = h.queue_peak;
    d["queue_bytes"] = h.queue_bytes;
    // The optional is tested before it is dereferenced. Without a last frame the value is None and
    // not 0, since 0 would read as a real time.
    d["last_frame_monotonic_ns"] = h.last_frame ? py::cast(SinceEpochNs(h.last_frame->steady)) : py::none();
    // Tests the same last_frame as the line above, so the two times are either both None or both
    // numbers.
    d["last_frame_wall_ns"] = h.last_frame ? py::cast(SinceEpochNs(h.last_frame->wall)) : py::none();
    d["link_down"] = h.link_down;
    return d;
}

}  // namespace

// Called at the end of BindProfile(), which owns the class object; the two properties here read
// the two clocks of the same received() value.
void BindProfileReceiveTime(py::class_<tarsa::profile>& profile)
{
    profile
        .def_property_readonly(
            "received_monotonic_ns",
            [](tarsa::profile const& p) -> std::optional<long long> {
                // An empty std::optional reaches Python as None through the casters of
                // pybind11/stl.h.
                if (!p.received()) {
                    return std::nullopt;
                }
                return SinceEpochNs(p.received()->steady);
            },
            "When the frame came off the link, in ns on the clock of time.monotonic_ns() (None when not\n"
            "known: single detections, recordings).")
        .def_property_readonly(
            "received_wall_ns",
            [](tarsa::profile const& p) -> std::optional<long long> {
                if (!p.received()) {
                    return std::nullopt;
                }
                return SinceEpochNs(p.received()->wall);
            },
            "The same moment in ns on the clock of time.time_ns() (None when not known).");
}

void BindDeviceHealth(py::class_<tarsa::device>& device)
{
    // In health() the inner lambda returns the counters by value from the unlocked section, and
    // only then does Health() build the dict. Moving Health() inside Unlocked() would create
    // Python objects without the GIL.
    device
        .def(
            "health", [](tarsa::device& d) { return Health(Unlocked([&] { return d.health(); })); },
            "The stream counters, all of one moment, as a dict (frames_received, bytes_received,\n"
            "result_frames, results_handed_out, frames_dropped_by_device, results_dropped_by_host,\n"
            "stamp_jumps, stamp_steps_back, link_losses, reconnects, outage_time (s),\n"
            "frames_lost_in_outages, resync_events, resync_bytes_skipped, resync_frames_skipped,\n"
            "queue_depth, queue_peak, queue_bytes, last_frame_monotonic_ns, last_frame_wall_ns, link_down).")
        .def(
            "reset_health", [](tarsa::device& d) { Unlocked([&] { d.reset_health(); }); },
            "Sets the counters of health() to 0.")
        .def_property(
            "result_queue_limit",
            [](tarsa::device& d) {
                const auto limit = Unlocked([&] { return d.result_queue_limit(); });
                // Any policy other than keep_oldest reads as "keep_newest". Both names are ones
                // Policy() accepts, so a tuple that was read can be assigned back.
                return std::make_pair(limit.first, std::string(limit.second == tarsa::queue_policy::keep_oldest
                                                                   ? "keep_oldest"
                                                                   : "keep_newest"));
            },
            [](tarsa::device& d, std::pair<uint32_t, std::string> limit) {
                // Parsed before the device is called: (100, "newest") raises ValueError and leaves
                // the limit and the policy as they were. A negative limit fails even earlier, when
                // pybind11 converts it to uint32_t.
                const tarsa::queue_policy policy = Policy(limit.second);
                // Limit and policy go to the device in one call, so a caller who wants to change
                // one must pass the other too.
                Unlocked([&] { d.set_result_queue_limit(limit.first, policy); });
            },
            "(limit, policy) of the library's own result queue (0: no limit; policy 'keep_newest' or\n"
            "'keep_oldest'). Device.stream() has its own capacity.")
        .def_property(
            "result_queue_byte_limit",
            [](tarsa::device& d) { return Unlocked([&] { return d.result_queue_byte_limit(); }); },
            [](tarsa::device& d, uint64_t bytes) { Unlocked([&] { d.set_result_queue_byte_limit(bytes); }); },
            "Bytes the results waiting in the library's own result queue may keep alive (their frames,\n"
            "arrays and images; 0: no limit). The policy of result_queue_limit says which go.")
        .def_property(
            "max_frame_length", [](tarsa::device& d) { return Unlocked([&] { return d.max_frame_length(); }); },
            [](tarsa::device& d, uint32_t bytes) { Unlocked([&] { d.set_max_frame_length(bytes); }); },
            "The longest frame in bytes the receive path believes (0 sets the default back).");
}

}  // namespace tarsa_py
