// The pieces of the tarsa Python module, each defined in its own file.
#pragma once

#include <chrono>
#include <cmath>
#include <string>

#include <pybind11/pybind11.h>

#include "tarsa/tarsa.hpp"

namespace tarsa_py {

namespace py = pybind11;

// tarsa.Error and the translation of tarsa::error into it (errors.cpp).
void BindErrors(py::module_& m);
// Raises tarsa.Error for a status other than 0.
void Check(int status, char const* operation);

// Runs f with the interpreter's lock released (a call that may wait on the
// device or the network).
template <typename F>
auto Unlocked(F&& f) -> decltype(f())
{
    py::gil_scoped_release unlocked;
    return f();
}

// A duration in seconds, as Python gives them.
inline double Seconds(std::chrono::nanoseconds t)
{
    return std::chrono::duration<double>(t).count();
}

// Seconds from Python as milliseconds; what names the argument in the error.
inline std::chrono::milliseconds Milliseconds(double seconds, char const* what)
{
    if (!std::isfinite(seconds) || seconds < 0) {
        throw py::value_error(std::string(what) + " must be a finite number of seconds, not negative");
    }
    return std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000.0)));
}

void BindDiscovery(py::module_& m);  // discovery.cpp
void BindProfile(py::module_& m);    // profile.cpp
void BindDevice(py::module_& m);     // device.cpp
void BindSimulator(py::module_& m);  // simulator.cpp
void BindScan(py::module_& m);       // scan.cpp
void BindRecording(py::module_& m);  // recording.cpp
// tarsa.Device's stream health and result queue bound, and the receive time
// of tarsa.Profile (device_health.cpp).
void BindDeviceHealth(py::class_<tarsa::device>& device);
void BindProfileReceiveTime(py::class_<tarsa::profile>& profile);
// tarsa.Device's link time-outs and keepalive (device_link.cpp).
void BindDeviceLink(py::class_<tarsa::device>& device);
// tarsa.Device's stream recovery (device_recovery.cpp).
void BindDeviceRecovery(py::class_<tarsa::device>& device);

}  // namespace tarsa_py
