// The pieces of the tarsa Python module, each defined in its own file.
#pragma once

#include <pybind11/pybind11.h>

#include "tarsa/tarsa.hpp"

namespace tarsa_py {

namespace py = pybind11;

// tarsa.Error and the translation of tarsa::error into it (errors.cpp).
void BindErrors(py::module_& m);
// Raises tarsa.Error for a status other than 0.
void Check(int status, char const* operation);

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
