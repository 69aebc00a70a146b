// tarsa.Simulator: the project's simulated device inside the Python process
// (the same object as the C++ tarsa::simulator).
#include <optional>

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include "bindings.h"
#include "tarsa/sim/simulator.h"

namespace tarsa_py {

namespace {

// Copies the points into a new array that owns its memory, so the result stays valid after the
// vector, a temporary in both callers, is gone.
py::array_t<double> Points(std::vector<tarsa::simulator_point> const& points)
{
    // The shape is (N, 3) in pybind11's default row-major order, which the sequential writes below
    // depend on. An empty vector gives a (0, 3) array, so callers can index columns without a
    // special case.
    py::array_t<double> a({static_cast<py::ssize_t>(points.size()), py::ssize_t(3)});
    // One pointer walks the whole buffer, three doubles a point. With two points, the second
    // point's y is the fifth value written and is read back as a[1, 1].
    double* out = a.mutable_data();
    for (tarsa::simulator_point const& p : points) {
        *out++ = p.x;
        *out++ = p.y;
        *out++ = p.z;
    }
    return a;
}

}  // namespace

// The constructor, stop, pull_cable, plug_cable and __exit__ release the GIL, so other Python
// threads can run while these calls wait. The remaining methods and properties keep it. A new
// binding that may block should follow the first group, and must not touch Python objects while
// the lock is released.
void BindSimulator(py::module_& m)
{
    py::class_<tarsa::simulator>(m, "Simulator",
                                 "A simulated Tarsa device running in this process, for tests without hardware.\n\n"
                                 "    with tarsa.Simulator() as sim:          # a free 127.x.y.z\n"
                                 "        with tarsa.Device(sim.address) as dev:\n"
                                 "            p = dev.detect()\n\n"
                                 "It answers commands on address:6677 with a synthetic scene (a plane at 600 mm with\n"
                                 "a 100 mm box passing under the laser line) and, with discovery=True, discovery\n"
                                 "requests sent to its address.")
        .def(py::init([](std::string address, uint16_t port, bool discovery, double frames_per_second,
                         uint64_t max_frames, bool stream_images, uint32_t points, bool box_in_single_result,
                         std::string device_id, uint32_t protocol_version, uint32_t width, uint32_t height) {
                 // The arguments have already been converted to C++ values here, so nothing below
                 // needs the interpreter. The defaults a Python caller gets are those in the
                 // py::arg list, because each option named there is assigned explicitly.
                 tarsa::simulator_options o;
                 o.address = std::move(address);
                 o.port = port;
                 o.discovery = discovery;
                 o.frames_per_second = frames_per_second;
                 o.max_frames = max_frames;
                 o.stream_images = stream_images;
                 o.points = points;
                 o.box_in_single_result = box_in_single_result;
                 o.device_id = std::move(device_id);
                 o.protocol_version = protocol_version;
                 o.width = width;
                 o.height = height;
                 // Released from here to the end of the lambda, so that starting the device does
                 // not stall other Python threads. The guard's destructor takes the lock back on
                 // return and also when the constructor throws, before pybind11 turns the
                 // exception into a Python one.
                 py::gil_scoped_release unlocked;
                 // pybind11 moves the returned value into the object it allocates, so
                 // tarsa::simulator has to stay move constructible.
                 return tarsa::simulator(o);
             }),
             py::arg("address") = "", py::kw_only(), py::arg("port") = 6677, py::arg("discovery") = true,
             py::arg("frames_per_second") = 100.0, py::arg("max_frames") = 0, py::arg("stream_images") = false,
             py::arg("points") = 2048, py::arg("box_in_single_result") = false,
             py::arg("device_id") = "TSIM-000001", py::arg("protocol_version") = 3, py::arg("width") = 1280,
             py::arg("height") = 1024,
             "Starts the device. address: dotted IPv4 to listen on ('' picks a free 127.x.y.z).\n"
             "frames_per_second: continuous results a second (0: as fast as the link takes them).\n"
             "max_frames: results per start of continuous detection (0: until stopped).\n"
             "points: points of each continuous profile. Raises RuntimeError when it cannot listen.")
        .def_property_readonly("address", &tarsa::simulator::address, "The address the device listens on.")
        .def_property_readonly("port", &tarsa::simulator::port, "The TCP port of its command service.")
        .def_property_readonly("running", &tarsa::simulator::running, "Whether the device runs.")
        .def_property_readonly("commands_executed", &tarsa::simulator::commands_executed,
                               "Commands executed since the start.")
        .def_property_readonly("connections", &tarsa::simulator::connections, "Connections accepted.")
        .def_property_readonly("results_sent", &tarsa::simulator::results_sent, "Continuous results sent.")
        .def(
            "stop", [](tarsa::simulator& s) { py::gil_scoped_release unlocked; s.stop(); },
            "Stops the device and joins its threads.")
        .def(
            "drop_connection", [](tarsa::simulator& s) { s.drop_connection(); },
            "Closes the host's connection from the device side (a pulled cable).")
        .def(
            "pull_cable",
            [](tarsa::simulator& s, std::optional<double> seconds) {
                // Adding 0.5 before the truncating cast rounds to the nearest millisecond: 0.0016
                // s gives 2.1 and so 2 ms, where plain truncation would give 1. None becomes -1,
                // the value passed on for a pull without a time limit.
                const long long ms = seconds ? static_cast<long long>(*seconds * 1000.0 + 0.5) : -1;
                // The test looks at the seconds and not at ms, because a small negative time can
                // round to the marker for None: -0.002 s gives -1.5, which truncates to -1.
                if (seconds && *seconds < 0) {
                    throw py::value_error("seconds must not be negative (None pulls it until plug_cable())");
                }
                // Taken after the argument check, and held released while pull_cable waits for the
                // link to go down.
                py::gil_scoped_release unlocked;
                s.pull_cable(std::chrono::milliseconds(ms));
            },
            py::arg("seconds") = py::none(),
            "Pulls the cable: the host's connection is closed and connections are refused for `seconds`\n"
            "(None: until plug_cable()), then accepted again. Returns once the link is down.")
        .def(
            "plug_cable", [](tarsa::simulator& s) { py::gil_scoped_release unlocked; s.plug_cable(); },
            "Ends a pull now; returns once connections are accepted again.")
        .def_property_readonly("cable_plugged", &tarsa::simulator::cable_plugged,
                               "Whether the cable is plugged (no pull in progress).")
        .def(
            "pause_stream", [](tarsa::simulator& s, bool paused) { s.pause_stream(paused); },
            py::arg("paused") = true,
            "A silent device: while paused no result is sent (the link stays up, commands are answered);\n"
            "the frames not sent show as a gap in the frame indices afterwards.")
        .def("set_result_kind", &tarsa::simulator::set_result_kind, py::arg("detect_type"),
             "The detect type code single detections answer with (0: laser profiles).")
        .def(
            "single_profile", [](tarsa::simulator const& s) { return Points(s.single_profile()); },
            "(N, 3) float64: the points (mm) a single detection reports.")
        .def(
            "stream_profile", [](tarsa::simulator const& s, bool box) { return Points(s.stream_profile(box)); },
            py::arg("box") = false, "(N, 3) float64: the points (mm) of a continuous profile, with or without the box.")
        .def("__enter__", [](tarsa::simulator& s) -> tarsa::simulator& { return s; })
        .def("__exit__", [](tarsa::simulator& s, py::args) {
            // The exception details Python passes are accepted and ignored. The lambda returns
            // nothing, which Python sees as None, so an exception raised inside the with block
            // carries on to the caller. The guard is destroyed before the args parameter, so the
            // lock is held again when that Python object is released.
            py::gil_scoped_release unlocked;
            // This is the same call as stop(), so a block that stops the device itself reaches it
            // a second time here.
            s.stop();
        });
}

}  // namespace tarsa_py
