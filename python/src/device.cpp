// tarsa.Device and tarsa.Stream.
//
// Every call that waits on the device (commands, detections, stream waits)
// runs without the GIL, so other Python threads go on meanwhile.
#include <chrono>
#include <optional>
#include <thread>
#include <tuple>

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include "bindings.h"

namespace tarsa_py {

namespace {

// One-argument counterpart of the Milliseconds in bindings.h: it takes a negative time as zero
// where that one raises a ValueError, so a negative timeout means a wait of 0 ms.
std::chrono::milliseconds Milliseconds(double seconds)
{
    if (seconds < 0) {
        seconds = 0;
    }
    // The cast cuts off the fraction, so adding a half rounds to the nearest millisecond; this
    // works because the value is no longer negative. 0.0015 s becomes 1.5 + 0.5 = 2 ms, while
    // 0.0004 s becomes 0.9 and is cut to 0 ms.
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0 + 0.5));
}

// The iterator dev.stream() returns.
class Stream {
public:
    // Takes over the queue of a stream that Device.stream has already started. An empty count
    // means no limit, and the timeout is converted once here and then applies to each wait
    // separately, not to the whole iteration.
    Stream(tarsa::frame_queue queue, std::optional<uint64_t> count, double timeout)
        : m_queue(std::move(queue)), m_count(count), m_timeout(Milliseconds(timeout))
    {
    }

    // One step of the Python iteration: it checks the limit, waits for a profile without the GIL
    // and counts it. A Python for loop ends on stop_iteration, while any other failure reaches the
    // caller as tarsa.Error.
    tarsa::profile Next()
    {
        if (!m_queue) {
            throw py::stop_iteration();
        }
        // The limit is tested before the wait, so the stream is stopped by the step after the last
        // profile. With count 3, three calls return profiles and the fourth stops the stream and
        // ends the loop; with count 0 the first call does so. A caller that takes exactly count
        // profiles by hand and steps no further has not reached this stop.
        if (m_count && m_taken >= *m_count) {
            // The status of the stop is dropped here, so a stop command that returns a failure
            // status still ends the loop normally.
            Stop();
            throw py::stop_iteration();
        }
        tarsa::profile p;
        // The wait writes into a local profile and touches no Python object, which is what allows
        // it to run without the GIL. The lock is held again when Unlocked returns or throws, so
        // the code below may raise Python exceptions.
        const int status = Unlocked([&] { return m_queue->wait(p, m_timeout); });
        // This status has to be tested before Check, which would raise tarsa.Error for it; here it
        // means the end of the iteration.
        if (status == c_nKoResultQueueEmpty) {
            throw py::stop_iteration();
        }
        Check(status, "Stream.__next__");
        // Counted only once Check has passed, so a step that failed uses up nothing of count and
        // the caller may step again.
        ++m_taken;
        return p;
    }

    // Returns the status instead of raising it, so the caller decides what a failure means; Next()
    // and __exit__ ignore it. The queue object is kept, so Stats() and Running() go on asking it
    // afterwards.
    int Stop()
    {
        if (!m_queue) {
            return 0;
        }
        return Unlocked([&] { return m_queue->stop(); });
    }

    // Joins two sources: the queue's own counters, and the number of profiles this iterator has
    // handed to Python. Without a queue the counters come from a value-initialised record.
    py::dict Stats() const
    {
        const tarsa::stream_stats s = m_queue ? m_queue->stats() : tarsa::stream_stats{};
        py::dict d;
        d["received"] = s.received;
        d["dropped"] = s.dropped;
        d["gaps"] = s.gaps;
        d["last_frame_index"] = s.last_frame_index;
        d["taken"] = m_taken;
        return d;
    }

    bool Running() const { return m_queue && m_queue->running(); }

private:
    // Filled by the constructor and not reset by any method, not even by Stop(). The methods still
    // test it before use, because reading through an empty optional is undefined.
    std::optional<tarsa::frame_queue> m_queue;
    std::optional<uint64_t> m_count;
    std::chrono::milliseconds m_timeout;
    // Read and changed only while the GIL is held: Next() raises it after the unlocked wait has
    // returned. Moving the increment into the unlocked part would let it race with Stats() in
    // another thread.
    uint64_t m_taken = 0;
};

py::tuple Region(tarsa::region const& r)
{
    return py::make_tuple(r.x, r.y, r.width, r.height);
}

// The reverse of Region(), with the same order x, y, width, height. The cast to a tuple converts,
// so a list of four integers is accepted as well; another length raises ValueError, and an element
// that is not an integer fails in its own cast.
tarsa::region ToRegion(py::handle h)
{
    auto t = h.cast<py::tuple>();
    if (t.size() != 4) {
        throw py::value_error("a region is (x, y, width, height)");
    }
    return tarsa::region{t[0].cast<int32_t>(), t[1].cast<int32_t>(), t[2].cast<int32_t>(), t[3].cast<int32_t>()};
}

}  // namespace

void BindDevice(py::module_& m)
{
    // The baseline of bench/python_stream.py: the same stream consumed by the
    // C++ layer alone (the points touched as Python touches them), in the
    // same process and run. The stop is timed apart: it drops what is still
    // queued, hundreds to over a thousand profiles in queued mode.
    m.def(
        "_stream_cpp",
        [](std::string const& address, uint64_t count, double timeout, std::size_t capacity, bool queued) {
            // Covers the whole body, which is possible because the arguments are already C++
            // values. Nothing below may create or touch a Python object.
            py::gil_scoped_release unlocked;
            tarsa::device dev(address);
            tarsa::stream_options options;
            options.capacity = capacity;
            tarsa::frame_queue q = dev.stream(options);
            // queued: time only the taking of profiles already waiting (the consumer's own cost).
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // Lets the queue fill before the clock starts, polling every 5 ms. If fewer than count
            // profiles have arrived after 30 s, the measurement starts anyway and the loop below
            // waits for the rest. With queued false the condition fails at once and arrivals are
            // part of the measured time.
            while (queued && q.stats().received < count && std::chrono::steady_clock::now() < limit) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            double touched = 0;
            const auto start = std::chrono::steady_clock::now();
            for (uint64_t i = 0; i < count; ++i) {
                const tarsa::profile p = q.wait(Milliseconds(timeout));
                // An empty profile has no first point to read, so it adds 0. The sum is returned
                // to the caller, which keeps the compiler from removing the reads as unused work.
                touched += p.size() > 0 ? p.points()[0].z : 0.0;
            }
            const auto taken = std::chrono::steady_clock::now();
            q.stop();
            const auto stopped = std::chrono::steady_clock::now();
            // A std::tuple rather than a py::tuple, because the GIL is still released here;
            // pybind11 converts it to Python after the lambda has returned and the lock is held
            // again.
            return std::make_tuple(std::chrono::duration<double>(taken - start).count(), touched,
                                   std::chrono::duration<double>(stopped - taken).count());
        },
        py::arg("address"), py::arg("count"), py::arg("timeout") = 2.0, py::arg("capacity") = 4096,
        py::arg("queued") = false,
        "Benchmark baseline: (seconds, sum, stop seconds) of streaming `count` profiles through the\n"
        "C++ layer; the stop, which drops the profiles still queued, is timed apart.");

    // Registered before Device, so that the generated signature of Device.stream can show the
    // Python name of its return type. __iter__ and __enter__ return a reference to an object
    // pybind11 already knows, so Python gets the same object back and not a copy. __exit__ returns
    // None, so an exception from the with block goes on to the caller.
    py::class_<Stream>(m, "Stream",
                       "Continuous detection, as an iterator of Profile (made by Device.stream).\n\n"
                       "Each step waits at most the stream's timeout for the next profile (without the GIL)\n"
                       "and raises tarsa.Error ('time-out', or 'link lost') when none came; iteration ends\n"
                       "after `count` profiles (the step after the last one stops the stream) or once the\n"
                       "stream is stopped. Use it as a context manager or call stop(); the stream stops\n"
                       "when it is garbage-collected too.")
        .def("__iter__", [](Stream& s) -> Stream& { return s; })
        .def("__next__", &Stream::Next)
        .def("stop", &Stream::Stop,
             "Stops continuous detection and drops the profiles still queued (the ones taken, and their\n"
             "arrays, stay valid); returns the device's status of the stop command.")
        .def_property_readonly("running", &Stream::Running, "Whether the stream still takes profiles.")
        .def_property_readonly("stats", &Stream::Stats,
                               "dict: received, dropped (queue full), gaps (missing frame indices), "
                               "last_frame_index, taken.")
        .def(
            "__enter__", [](Stream& s) -> Stream& { return s; }, "Returns the stream itself.")
        .def(
            "__exit__", [](Stream& s, py::args) { s.Stop(); }, "Stops the stream (see stop()).");

    // Kept in a variable because the functions called at the end of BindDevice add their own
    // members to the same class. The accessors here share one pattern: arguments are converted to
    // C++ values under the GIL, the device call runs inside Unlocked, and Python results are built
    // after it returns.
    py::class_<tarsa::device> deviceClass(m, "Device",
                              "A connected Tarsa device.\n\n"
                              "Device(address) connects to the device at a dotted IPv4 address (without a search);\n"
                              "Device(record) to one that tarsa.discover() found. Use it as a context manager:\n\n"
                              "    with tarsa.Device('127.0.0.5') as dev:\n"
                              "        dev.exposure = 800          # µs\n"
                              "        p = dev.detect()\n"
                              "        print(p.points[:5])         # (N, 3) float64, mm\n\n"
                              "Settings are properties; every access is one command to the device and runs\n"
                              "without the GIL. A failed status raises tarsa.Error.");
    deviceClass
        .def(py::init([](std::string const& address) { return Unlocked([&] { return tarsa::device(address); }); }),
             py::arg("address"), "Connects to the device at a dotted IPv4 address.")
        .def(py::init([](tarsa::device_record const& record) {
                 return Unlocked([&] { return tarsa::device(record); });
             }),
             py::arg("record"), "Connects to the device of a discovery record.")
        .def(
            "__enter__", [](tarsa::device& d) -> tarsa::device& { return d; }, "Returns the device itself.")
        .def(
            "__exit__", [](tarsa::device& d, py::args) { Unlocked([&] { d.close(); }); },
            "Closes the connection (see close()).")
        .def(
            "open", [](tarsa::device& d) { Unlocked([&] { d.open(); }); }, "Connects again after close().")
        .def(
            "close", [](tarsa::device& d) { Unlocked([&] { d.close(); }); },
            "Drops the connection (a running stream is stopped). Arrays of profiles already taken stay valid.")
        .def_property_readonly("is_open", &tarsa::device::is_open, "Whether the connection is held and intact.")
        .def_property_readonly(
            "address", [](tarsa::device const& d) { return d.address(); }, "The device's address.")
        .def_property_readonly(
            "info", [](tarsa::device const& d) { return d.info(); }, "The device's own record (DeviceRecord).")
        .def_property_readonly("resolution", &tarsa::device::resolution, "(width, height) of the images in pixels.")
        .def_property(
            "exposure", [](tarsa::device& d) { return Unlocked([&] { return d.exposure().time_us; }); },
            [](tarsa::device& d, uint32_t us) { Unlocked([&] { d.set_exposure_time(us); }); },
            "Exposure time in µs; setting it chooses the manual mode.")
        .def_property(
            "auto_exposure",
            [](tarsa::device& d) {
                return Unlocked([&] { return d.exposure().mode == tarsa::exposure_mode::automatic; });
            },
            [](tarsa::device& d, bool on) {
                Unlocked([&] {
                    // set_exposure() takes mode and time together, so the present record is read
                    // first and only its mode replaced. Sending a fresh record would also
                    // overwrite the exposure time. Setting this property therefore takes a read
                    // and a write.
                    tarsa::exposure e = d.exposure();
                    e.mode = on ? tarsa::exposure_mode::automatic : tarsa::exposure_mode::manual;
                    d.set_exposure(e);
                });
            },
            "Whether the device chooses the exposure time itself.")
        .def_property(
            "gain", [](tarsa::device& d) { return Unlocked([&] { return d.gain(); }); },
            [](tarsa::device& d, uint16_t g) { Unlocked([&] { d.set_gain(g); }); }, "Camera gain (device steps).")
        .def_property(
            "frame_rate", [](tarsa::device& d) { return Unlocked([&] { return d.frame_rate(); }); },
            [](tarsa::device& d, uint16_t r) { Unlocked([&] { d.set_frame_rate(r); }); },
            "Frame rate in frames per second.")
        .def_property(
            "trigger_mode",
            [](tarsa::device& d) { return static_cast<uint32_t>(Unlocked([&] { return d.trigger_mode(); })); },
            [](tarsa::device& d, uint32_t mode) {
                // The number is cast without a range check in the binding, so dealing with values
                // other than 0 and 1 is left to set_trigger_mode() and what lies behind it.
                Unlocked([&] { d.set_trigger_mode(static_cast<tarsa::trigger_mode>(mode)); });
            },
            "The trigger mode: 0 free run (frames at the frame rate), 1 software trigger (one frame per\n"
            "software_trigger()). Applies from the next stream.")
        .def(
            "software_trigger", [](tarsa::device& d) { Unlocked([&] { d.software_trigger(); }); },
            "With trigger_mode 1 and a stream running: the device takes one frame.")
        .def_property(
            "thresholds",
            [](tarsa::device& d) {
                const tarsa::thresholds t = Unlocked([&] { return d.thresholds(); });
                // Built outside Unlocked, since creating a tuple needs the GIL.
                return py::make_tuple(t.first, t.second);
            },
            [](tarsa::device& d, std::pair<int, int> t) {
                // pybind11 fills the pair from any sequence of two integers; another length or a
                // float raises TypeError before a command is sent.
                Unlocked([&] { d.set_thresholds(tarsa::thresholds{t.first, t.second}); });
            },
            "The two detection thresholds (first, second).")
        .def_property(
            "regions",
            [](tarsa::device& d) {
                const tarsa::regions r = Unlocked([&] { return d.regions(); });
                return py::make_tuple(Region(r.left), Region(r.right));
            },
            [](tarsa::device& d, py::tuple both) {
                // The outer value must be a real tuple, because pybind11 checks the argument's
                // type without converting it; only the two regions inside may be lists.
                if (both.size() != 2) {
                    throw py::value_error("regions are (left, right), each (x, y, width, height)");
                }
                // Both regions are converted before the GIL is released, as the casts read Python
                // objects. It also means that a malformed right region raises before anything is
                // sent, so the left one is not changed alone.
                const tarsa::regions r{ToRegion(both[0]), ToRegion(both[1])};
                Unlocked([&] { d.set_regions(r); });
            },
            "The detection regions ((x, y, width, height) of the left eye, then of the right), in pixels.")
        .def_property_readonly(
            "q_matrix",
            [](tarsa::device& d) {
                const std::array<double, 16> q = Unlocked([&] { return d.q_matrix(); });
                // The new array is laid out row by row, so the 16 values can be copied straight
                // through: q[6] lands in row 1, column 2. Python owns this memory, and writing to
                // it changes nothing on the device.
                py::array_t<double> a({4, 4});
                std::copy(q.begin(), q.end(), a.mutable_data());
                return a;
            },
            "The 4x4 reprojection matrix (a copy).")
        .def(
            "detect", [](tarsa::device& d) { return Unlocked([&] { return d.detect(); }); },
            "One laser detection: the Profile of the frame.")
        .def(
            "stream",
            [](tarsa::device& d, std::optional<uint64_t> count, double timeout, std::size_t capacity) {
                tarsa::stream_options options;
                options.capacity = capacity;
                // Only the start of the stream runs unlocked. The queue is then moved into the
                // Stream, which becomes its owner; count and timeout stay on the Python side and
                // are not passed to the device layer.
                tarsa::frame_queue q = Unlocked([&] { return d.stream(options); });
                return Stream(std::move(q), count, timeout);
            },
            py::arg("count") = py::none(), py::arg("timeout") = 1.0, py::arg("capacity") = 256,
            "Starts continuous detection; returns a Stream iterating over its profiles.\n\n"
            "count: stop after this many profiles (None: until stopped).\n"
            "timeout: the longest wait for one profile in seconds.\n"
            "capacity: profiles queued at most; when full the oldest is dropped (see Stream.stats).");
    // These calls extend the class object above with further members, so they need it to be
    // registered already.
    BindDeviceLink(deviceClass);
    BindDeviceRecovery(deviceClass);
    BindDeviceHealth(deviceClass);
}

}  // namespace tarsa_py
