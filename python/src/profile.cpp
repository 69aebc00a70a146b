// tarsa.Profile: one laser profile whose arrays are numpy views of the
// library's own memory.
//
// Every array an accessor returns has the Profile object as its base: numpy
// keeps the Profile alive while the array lives, and the Profile keeps the
// library's result block alive, so the memory stays valid after the device
// or the stream is closed. Arrays are read-only: the block is shared.
#include <pybind11/numpy.h>

#include "bindings.h"

namespace tarsa_py {

namespace {

// Clears the writeable flag in place (a Python-level setflags call would
// cost more than making the view).
py::array ReadOnly(py::array a)
{
    // pybind11 marks a view writeable when its base is not itself an array, as is the case here.
    // The array is fresh from the caller, so nobody else sees its flag change.
    py::detail::array_proxy(a.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return a;
}

// Takes the Python object and not a C++ reference, because the array needs that object as its
// base. The row step is the size of a whole record, which skips the fields after the coordinates;
// the column step is one double, so x, y and z must stay adjacent and in this order. Element (2,
// 1) lies 2 * sizeof(SKoNL3DPosition) + 8 bytes after the first x, which is y of the third point.
py::array Points(py::object self)
{
    tarsa::profile const& p = self.cast<tarsa::profile const&>();
    auto const& points = p.points();
    const py::ssize_t n = static_cast<py::ssize_t>(points.size());
    static const SKoNL3DPosition empty{};
    // With no points there is no first element to address. The static record gives a valid pointer
    // instead, since for a null pointer numpy would allocate memory of its own; the shape is then
    // (0, 3) and nothing is read.
    double const* first = n > 0 ? &points[0].x : &empty.x;
    return ReadOnly(py::array(py::dtype::of<double>(), {n, py::ssize_t(3)},
                              {py::ssize_t(sizeof(SKoNL3DPosition)), py::ssize_t(sizeof(double))}, first, self));
}

// Works like Points(), with four adjacent int32 values per record: left x, left y, right x, right
// y. Element (5, 2) lies 5 * sizeof(SKoNL2DPosition) + 8 bytes after the start, which is right x
// of the sixth point.
py::array Pixels(py::object self)
{
    tarsa::profile const& p = self.cast<tarsa::profile const&>();
    auto const& pixels = p.pixels();
    const py::ssize_t n = static_cast<py::ssize_t>(pixels.size());
    static const SKoNL2DPosition empty{};
    int32_t const* first = n > 0 ? &pixels[0].left.x : &empty.left.x;
    return ReadOnly(py::array(py::dtype::of<int32_t>(), {n, py::ssize_t(4)},
                              {py::ssize_t(sizeof(SKoNL2DPosition)), py::ssize_t(sizeof(int32_t))}, first, self));
}

// Views one field of the same records that Points() uses, stepping over the coordinates by the
// record size. Entry i therefore belongs to row i of the points.
py::array PointNumbers(py::object self)
{
    tarsa::profile const& p = self.cast<tarsa::profile const&>();
    auto const& points = p.points();
    const py::ssize_t n = static_cast<py::ssize_t>(points.size());
    static const SKoNL3DPosition empty{};
    uint32_t const* first = n > 0 ? &points[0].nIndex : &empty.nIndex;
    return ReadOnly(py::array(py::dtype::of<uint32_t>(), {n}, {py::ssize_t(sizeof(SKoNL3DPosition))}, first, self));
}

py::object Image(py::object self, bool left)
{
    tarsa::profile const& p = self.cast<tarsa::profile const&>();
    tarsa::image const& image = left ? p.left_image() : p.right_image();
    // A frame without this image gives None, so Python code can tell it from an image and no view
    // is made of missing data.
    if (image.empty()) {
        return py::none();
    }
    std::vector<py::ssize_t> shape{image.height(), image.width()};
    // Steps are in bytes. The row step is the image's own stride, which may be larger than width
    // times channels when rows are padded. With 3 channels and a stride of 304, pixel (2, 5)
    // starts at 2 * 304 + 5 * 3 = 623.
    std::vector<py::ssize_t> strides{image.stride(), image.channels()};
    // Only colour gets a third axis, with its channel bytes side by side. A grey image stays
    // two-dimensional, (H, W) and not (H, W, 1).
    if (image.channels() > 1) {
        shape.push_back(image.channels());
        strides.push_back(1);
    }
    return ReadOnly(py::array(py::dtype::of<uint8_t>(), shape, strides, image.data(), self));
}

}  // namespace

void BindProfile(py::module_& m)
{
    // Kept in a variable because BindProfileReceiveTime() has to add its properties to this same
    // class object.
    py::class_<tarsa::profile> profileClass(m, "Profile",
                               "One laser profile: the 3D points found along the laser line, their eye pixels,\n"
                               "the two eye images and the frame's numbers.\n\n"
                               "The arrays are zero-copy, read-only numpy views of the library's memory. Each\n"
                               "keeps the profile alive, so it stays valid after the device or the stream is\n"
                               "closed; copy it (numpy.array(a)) to change it.");
    // The array accessors receive the Python object itself. Both images share Image(), so small
    // lambdas supply the flag that picks the eye.
    profileClass
        .def_property_readonly("points", &Points,
                               "(N, 3) float64 array: x, y, z of every point in mm, device coordinates.")
        .def_property_readonly("pixels", &Pixels,
                               "(N, 4) int32 array: left x, left y, right x, right y of every point, in pixels.")
        .def_property_readonly("point_numbers", &PointNumbers,
                               "(N,) uint32 array: the number the device gave each point on its line.")
        .def_property_readonly(
            "left_image", [](py::object self) { return Image(self, true); },
            "(H, W) uint8 array of the left eye image (H, W, 3 for colour), or None when the frame had none.")
        .def_property_readonly(
            "right_image", [](py::object self) { return Image(self, false); },
            "(H, W) uint8 array of the right eye image, or None when the frame had none.")
        .def_property_readonly("frame_index", &tarsa::profile::frame_index,
                               "The frame's index (monotonic within a stream; 0 for a single detection).")
        .def_property_readonly("device_stamp", &tarsa::profile::device_stamp,
                               "The device's time stamp of the frame, made monotonic by the library.")
        .def_property_readonly("raw_frame_index", &tarsa::profile::raw_frame_index,
                               "The frame index exactly as the device sent it.")
        .def_property_readonly("raw_device_stamp", &tarsa::profile::raw_device_stamp,
                               "The time stamp exactly as the device sent it.")
        .def("__len__", &tarsa::profile::size, "The number of points.")
        .def("__repr__", [](tarsa::profile const& p) {
            return "<tarsa.Profile frame " + std::to_string(p.frame_index()) + ", " + std::to_string(p.size()) +
                   " points>";
        });
    BindProfileReceiveTime(profileClass);
}

}  // namespace tarsa_py
