// The extension module tarsa._tarsa; the package tarsa (tarsa/__init__.py)
// re-exports it.
#include "bindings.h"
#include "tarsa/version.h"

PYBIND11_MODULE(_tarsa, m)
{
    m.doc() = "Host library of the Tarsa laser-line 3D vision sensor: discovery, devices, laser profiles as "
              "numpy arrays, and the simulated device.";
    // The version the module was built against; library_version() is the one loaded.
    m.attr("__version__") = TARSA_VERSION_STRING;
    m.def(
        "library_version", [] { return std::string(KoGetLibraryVersion(nullptr, nullptr, nullptr)); },
        "The version of the tarsa library actually loaded, as text.");
    tarsa_py::BindErrors(m);
    tarsa_py::BindDiscovery(m);
    tarsa_py::BindProfile(m);
    tarsa_py::BindDevice(m);
    tarsa_py::BindSimulator(m);
    tarsa_py::BindScan(m);
    tarsa_py::BindRecording(m);
}
