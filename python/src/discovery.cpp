// tarsa.discover and tarsa.DeviceRecord.
#include <chrono>

#include <pybind11/stl.h>

#include "bindings.h"

namespace tarsa_py {

// Registers the record type that describes a found device, and the search that returns a list of
// such records. The search first turns its Python arguments into a plain options struct, then
// releases the GIL for the search alone. The order matters: the address replaces the whole struct,
// so cards and duration are filled in after it.
void BindDiscovery(py::module_& m)
{
    py::class_<tarsa::device_record>(m, "DeviceRecord",
                                     "One device as discovery found it. Pass it to tarsa.Device to open it.")
        .def_readonly("address", &tarsa::device_record::address, "Dotted IPv4 address of the device.")
        .def_readonly("mac", &tarsa::device_record::mac, "MAC address text.")
        .def_readonly("identifier", &tarsa::device_record::identifier, "The device's identifier.")
        .def_readonly("name", &tarsa::device_record::name, "The device's name.")
        .def_readonly("description", &tarsa::device_record::description, "The device's description text.")
        .def_readonly("protocol_version", &tarsa::device_record::protocol_version, "Protocol version.")
        .def_readonly("width", &tarsa::device_record::width, "Image width in pixels.")
        .def_readonly("height", &tarsa::device_record::height, "Image height in pixels.")
        .def("__repr__", [](tarsa::device_record const& r) {
            return "<tarsa.DeviceRecord " + r.address + " " + r.identifier + ">";
        });

    m.def(
        "discover",
        [](py::object address, double duration, py::object cards) {
            tarsa::discover_options options;
            if (!address.is_none()) {
                // Assigns a complete new options object. Placed after the lines below, it would
                // discard the cards and the duration.
                options = tarsa::discover_options::only(address.cast<std::string>());
            }
            if (!cards.is_none()) {
                for (py::handle c : cards) {
                    auto t = c.cast<py::tuple>();
                    tarsa::network_card card;
                    // Name and address are required: a tuple with fewer than two entries raises an
                    // error here, before any search starts.
                    card.name = t[0].cast<std::string>();
                    card.address = t[1].cast<std::string>();
                    // Without a third entry the mask keeps the default of tarsa::network_card.
                    if (t.size() > 2) {
                        card.mask = t[2].cast<std::string>();
                    }
                    options.cards.push_back(card);
                }
            }
            // The cast cuts off fractions of a millisecond: 1.2345 s becomes 1234 ms, and anything
            // below 0.001 s becomes 0.
            options.duration = std::chrono::milliseconds(static_cast<long long>(duration * 1000.0));
            // From here on no Python object may be used. As a local this is destroyed before the
            // parameters, so the GIL is back when address and cards drop their references and when
            // the result is converted to a list.
            py::gil_scoped_release unlocked;
            return tarsa::discover(options);
        },
        py::arg("address") = py::none(), py::arg("duration") = 0.0, py::arg("cards") = py::none(),
        "Searches for devices and returns a list of DeviceRecord, one per device address.\n\n"
        "address: search that one address only (on loopback through 'lo'); None searches every card\n"
        "    of the host (or the given cards) by broadcast.\n"
        "duration: the least time of the search in seconds; one round ends 0.8 s after the last reply.\n"
        "cards: a list of (interface name, address[, mask]) tuples to search on; a mask of\n"
        "    255.255.255.255 asks that address alone.\n"
        "The search runs without the GIL.");
}

}  // namespace tarsa_py
