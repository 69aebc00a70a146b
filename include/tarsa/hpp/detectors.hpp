// Detectors: the host's handle on one detection algorithm of the device.
#pragma once

#include <string>
#include <vector>

#include "tarsa/detect/detect.h"
#include "tarsa/hpp/error.hpp"
#include "tarsa/hpp/ref.hpp"
#include "tarsa/results/detect_factory.h"

namespace tarsa {

/// A detector attached to one device (made by device::make_detector<D>()).
/// It holds a reference on the library's detector, which holds one on the
/// device object: the device object stays alive while a detector does.
/// Parameters are sent to the device when they change; detect() starts one
/// detection of the algorithm. Use from one thread at a time. Move-only.
class detector {
public:
    /// Moves the handle (the source is left empty); copies are refused: one owner.
    detector(detector&&) noexcept = default;
    /// Moves the handle (the source is left empty).
    detector& operator=(detector&&) noexcept = default;
    detector(detector const&) = delete;
    detector& operator=(detector const&) = delete;
    /// Gives the detector back (its reference on the device with it).
    virtual ~detector() = default;

    /// The detect type code of the algorithm (4 to 10).
    unsigned int type() const noexcept { return m_detect->GetDetectType(); }
    /// Starts one detection; throws tarsa::error on a failed status.
    void detect() { check(m_detect->Detect(), "detector::detect"); }
    /// The library's detector, borrowed.
    IKoDetect* raw() const noexcept { return m_detect.get(); }

protected:
    /// Takes over the library's detector reference.
    explicit detector(ref<IKoDetect> d) noexcept : m_detect(std::move(d)) {}
    ref<IKoDetect> m_detect;  ///< the library's detector (one reference)

private:
    friend class device;
};

namespace detail {

// Detectors with a detection distance range.
template <typename I, unsigned int Code>
class shape_detector : public detector {
public:
    using interface = I;
    static constexpr unsigned int code = Code;
    explicit shape_detector(ref<IKoDetect> d) noexcept : detector(std::move(d)) {}

    /// Sets the detection distance range in mm (minimum below maximum).
    void set_distance(int minimum, int maximum)
    {
        check(typed()->SetDetectDistance(minimum, maximum), "detector::set_distance");
    }
    /// The range last set, minimum first, in mm.
    std::pair<int, int> distance() const
    {
        int a = 0;
        int b = 0;
        typed()->GetDetectDistance(a, b);
        return {a, b};
    }

protected:
    I* typed() const noexcept { return static_cast<I*>(m_detect.get()); }
};

}  // namespace detail

/// The line detection (code 4).
class line_detector : public detail::shape_detector<IKoDetectLine, 4> {
public:
    using shape_detector::shape_detector;  ///< made by device::make_detector
};

/// The rectangle detection (code 5); targets travel with the next detect().
class rect_detector : public detail::shape_detector<IKoDetectRect, 5> {
public:
    using shape_detector::shape_detector;  ///< made by device::make_detector
    /// The target rectangles' side lengths in mm.
    void set_targets(std::vector<SKoNLSizeD> const& sizes)
    {
        check(typed()->SetDetectRectParam(sizes), "rect_detector::set_targets");
    }
    /// The target sizes last set, in mm.
    std::vector<SKoNLSizeD> targets() const
    {
        std::vector<SKoNLSizeD> sizes;
        typed()->GetDetectRectParam(sizes);
        return sizes;
    }
};

/// The triangle detection (code 6); targets travel with the next detect().
class triangle_detector : public detail::shape_detector<IKoDetectTriangle, 6> {
public:
    using shape_detector::shape_detector;  ///< made by device::make_detector
    /// The target triangles (three values each, as the device's algorithm takes them).
    void set_targets(std::vector<SKoNLTriangleInfo> const& triangles)
    {
        check(typed()->SetDetectTriangleParam(triangles), "triangle_detector::set_targets");
    }
    /// The target triangles last set.
    std::vector<SKoNLTriangleInfo> targets() const
    {
        std::vector<SKoNLTriangleInfo> t;
        typed()->GetDetectTriangleParam(t);
        return t;
    }
};

/// The workpiece slot detection (code 7).
class slot_detector : public detail::shape_detector<IKoDetectWorkPieceSlot, 7> {
public:
    using shape_detector::shape_detector;  ///< made by device::make_detector
    /// The catch direction byte, sent when it changes.
    void set_catch_direction(unsigned char direction)
    {
        check(typed()->SetCatchDirect(direction), "slot_detector::set_catch_direction");
    }
    /// The catch direction last set.
    unsigned char catch_direction() const { return typed()->GetCatchDirect(); }
    /// Sends the whole content of a host file as the workpiece standard.
    void send_workpiece_standard_file(std::string const& path) { typed()->SendWorkpieceStandardFile(path.c_str()); }
    /// Sends the whole content of a host file as the machine data.
    void send_machine_data_file(std::string const& path) { typed()->SendMachineDataFile(path.c_str()); }
};

/// The cow teat detection (code 8).
class cow_nipple_detector : public detector {
public:
    /// The library's interface of the detector.
    using interface = IKoDetectCowNipple;
    /// The detect type code.
    static constexpr unsigned int code = 8;
    /// Takes over a detector of code 8 (made by device::make_detector).
    explicit cow_nipple_detector(ref<IKoDetect> d) noexcept : detector(std::move(d)) {}
    /// The range (first not above second), sent when it changes.
    void set_range(int first, int second)
    {
        check(typed()->SetDetectCowNippleParam(first, second), "cow_nipple_detector::set_range");
    }
    /// The range last set (first, second).
    std::pair<int, int> range() const
    {
        int a = 0;
        int b = 0;
        check(typed()->GetDetectCowNippleParam(a, b), "cow_nipple_detector::range");
        return {a, b};
    }

private:
    IKoDetectCowNipple* typed() const noexcept { return static_cast<IKoDetectCowNipple*>(m_detect.get()); }
};

namespace detail {

template <typename I, unsigned int Code>
class produce_detector : public detector {
public:
    using interface = I;
    static constexpr unsigned int code = Code;
    explicit produce_detector(ref<IKoDetect> d) noexcept : detector(std::move(d)) {}
    /// The target width (kept on the host).
    void set_target_width(double width)
    {
        check(static_cast<I*>(m_detect.get())->SetTargetWidth(width), "detector::set_target_width");
    }
};

}  // namespace detail

/// The red dates detection (code 9).
class red_dates_detector : public detail::produce_detector<IKoDetectRedDates, 9> {
public:
    using produce_detector::produce_detector;  ///< made by device::make_detector
};
/// The asparagus detection (code 10).
class asparagus_detector : public detail::produce_detector<IKoDetectAsparagus, 10> {
public:
    using produce_detector::produce_detector;  ///< made by device::make_detector
};

}  // namespace tarsa
