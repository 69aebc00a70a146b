// tarsa.Scan and tarsa.write_profile: profiles assembled into a 3D scan and
// written as files PCL, Open3D and numpy load (docs/formats.md).
#include <pybind11/stl.h>

#include <map>
#include <string>

#include "bindings.h"

namespace tarsa_py {

namespace {

// Looks up the export code for a format name by exact, case-sensitive match, so "PLY" is refused
// while "ply" is found. The error text spells out the accepted names by hand, so a new map entry
// has to be added there too.
uint32_t Format(std::string const& name)
{
    // Built once, on the first call, and read-only afterwards.
    static const std::map<std::string, uint32_t> formats = {
        {"ply", KoIoPlyBinary}, {"ply-ascii", KoIoPlyAscii}, {"pcd", KoIoPcdBinary},
        {"pcd-ascii", KoIoPcdAscii}, {"csv", KoIoCsv}, {"npy", KoIoNpy},
    };
    auto found = formats.find(name);
    if (found == formats.end()) {
        throw py::value_error("unknown format '" + name + "' (ply, ply-ascii, pcd, pcd-ascii, csv, npy)");
    }
    return found->second;
}

// A bad argument is a ValueError, a file that cannot be written an OSError.
template <typename F>
auto Translate(F&& f) -> decltype(f())
{
    try {
        // Works for callables that return nothing as well as for those with a result, because the
        // return type is taken from f itself. Exceptions other than tarsa::io_error, such as the
        // ValueError from Format, pass through unchanged.
        return f();
    } catch (tarsa::io_error const& e) {
        if (e.code() == KoIoBadArgument || e.code() == KoIoNoData) {
            throw py::value_error(e.what());
        }
        // The Python error must be set first: error_already_set takes over the error that is
        // pending in the interpreter at the moment it is constructed.
        PyErr_SetString(PyExc_OSError, e.what());
        throw py::error_already_set();
    }
}

py::dict Summary(tarsa::scan const& s)
{
    // One snapshot is taken and the whole dict is filled from it, so the counts and the bounding
    // box belong together.
    const SKoScanSummary v = s.summary();
    py::dict d;
    d["width"] = v.nWidth;
    d["rows"] = v.nRows;
    d["profiles"] = v.nProfiles;
    d["missing_rows"] = v.nMissingRows;
    d["refused"] = v.nRefused;
    d["points"] = v.nPoints;
    d["min"] = py::make_tuple(v.fMin[0], v.fMin[1], v.fMin[2]);
    d["max"] = py::make_tuple(v.fMax[0], v.fMax[1], v.fMax[2]);
    d["travel"] = py::make_tuple(v.dFirstTravel, v.dLastTravel);
    return d;
}

}  // namespace

void BindScan(py::module_& m)
{
    py::class_<tarsa::scan>(m, "Scan",
                            "Profiles assembled into a 3D scan: an organized cloud of one row a frame and one\n"
                            "column a point, placed along y by step= mm a frame (by frame index: dropped frames\n"
                            "leave empty rows; by_arrival=True: one step a profile) or by the device's time\n"
                            "stamps and speed= mm/s.")
        .def(py::init([](py::object step, py::object speed, bool byArrival, bool keepPixels) {
                 // The two tests are equal when both arguments are missing or both are given, so
                 // one comparison rejects both cases.
                 if (step.is_none() == speed.is_none()) {
                     throw py::value_error("give one of step= (mm a frame) or speed= (mm/s)");
                 }
                 // speed= is looked at first, and by_arrival only chooses between the two step
                 // placements. Scan(step=0.5, by_arrival=True) becomes by_arrival(0.5). The
                 // argument that is None is not cast, since the conditional evaluates just the
                 // chosen branch.
                 const tarsa::scan_placement where =
                     !speed.is_none() ? tarsa::scan_placement::by_speed(speed.cast<double>())
                     : byArrival      ? tarsa::scan_placement::by_arrival(step.cast<double>())
                                      : tarsa::scan_placement::by_step(step.cast<double>());
                 // The placement is built before Translate is entered; only an io_error from the
                 // scan constructor itself is mapped here.
                 return Translate([&] { return tarsa::scan(where, keepPixels); });
             }),
             py::kw_only(), py::arg("step") = py::none(), py::arg("speed") = py::none(),
             py::arg("by_arrival") = false, py::arg("keep_pixels") = false)
        .def(
            "add", [](tarsa::scan& s, tarsa::profile const& p) { return s.add(p) == KoIoOk; }, py::arg("profile"),
            "Adds a profile; False when it is refused (out of order, or beyond the gap limit).")
        .def_property_readonly("summary", &Summary, "rows, missing_rows, points, bounding box (min, max), travel.")
        .def(
            "row_travel", [](tarsa::scan const& s, uint32_t row) { return s.row_travel(row); }, py::arg("row"),
            "Travel (mm) of a row; nan for a missing row.")
        .def(
            "write_cloud",
            [](tarsa::scan const& s, std::string const& path, std::string const& format, bool index) {
                // Format is evaluated as an argument, before write_cloud is entered, so an unknown
                // name raises before the export begins.
                Translate([&] { s.write_cloud(path, Format(format), index ? KoIoFieldIndex : 0u); });
            },
            py::arg("path"), py::arg("format") = "ply", py::arg("index") = true,
            "Writes the organized cloud (NaN where there is no point), with the point numbers unless\n"
            "index=False (then an npy file is a plain (rows, width, 3) float32 array).")
        .def(
            "write_height_map",
            [](tarsa::scan const& s, std::string const& png, std::string const& json, std::string const& preview) {
                // The dict below is built only after the write has succeeded; a failure leaves
                // through Translate as an exception.
                const SKoHeightMapInfo info = Translate([&] { return s.write_height_map(png, json, preview); });
                py::dict d;
                d["z_scale"] = info.dScale;
                d["z_offset"] = info.dOffset;
                d["z_min"] = info.fZMin;
                d["z_max"] = info.fZMax;
                return d;
            },
            py::arg("png"), py::arg("json") = "", py::arg("preview") = "",
            "Writes the 16-bit height map (z = z_offset + z_scale * value, 0 no point), its JSON sidecar\n"
            "and the shaded preview; returns the scale and offset.");
    m.def(
        "write_profile",
        [](std::string const& path, tarsa::profile const& p, std::string const& format) {
            // As in write_cloud, the format name is resolved before the writer is called, and its
            // ValueError crosses Translate untouched.
            Translate([&] { tarsa::write_profile(path, p, Format(format)); });
        },
        py::arg("path"), py::arg("profile"), py::arg("format") = "ply",
        "Writes one profile's points (float x, y, z, point numbers, eye pixels) as ply, ply-ascii, pcd,\n"
        "pcd-ascii, csv or npy.");
}

}  // namespace tarsa_py
