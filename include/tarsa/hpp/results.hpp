// The result kinds the detect factory draws, as typed objects.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <typeinfo>
#include <utility>

#include "tarsa/detect/circle_result.h"
#include "tarsa/detect/produce_results.h"
#include "tarsa/detect/shape_results.h"
#include "tarsa/detect/workpiece_slot_result.h"
#include "tarsa/hpp/image.hpp"
#include "tarsa/hpp/ref.hpp"
#include "tarsa/hpp/view.hpp"
#include "tarsa/objects3d/model_object_result.h"
#include "tarsa/results/infrared_mark_result.h"
#include "tarsa/results/laser_peak_valley_result.h"
#include "tarsa/results/laser_result.h"

namespace tarsa {

/// One result object of the device's current detect type, as a single
/// detection (device::detect_result) delivers it. The result holds one
/// reference on the library's pooled result: it goes back to its pool when
/// the last copy (or view made from it) is gone. Copies share it.
///
/// Turn it into its kind with as<line_result>() and the like; every typed
/// result is also a `result`.
class result {
public:
    /// An empty result.
    result() noexcept = default;
    /// Takes over one reference on a library result (may be null).
    explicit result(ref<IKoDetectResult> r) noexcept : m_result(std::move(r)) {}

    /// Whether no result is held.
    bool empty() const noexcept { return !m_result; }
    /// Whether a result is held.
    explicit operator bool() const noexcept { return !empty(); }
    /// The detect type code of the kind (tarsa/results/detect_type.h); 0xFFFFFFFF when empty.
    unsigned int type() const noexcept { return m_result ? m_result->GetType() : 0xFFFFFFFFu; }
    /// The frame index (0 for a single detection).
    uint64_t frame_index() const noexcept { return m_result ? m_result->GetFrameIndex() : 0; }
    /// The device's time stamp of the frame.
    uint64_t device_stamp() const noexcept { return m_result ? m_result->GetTimeStamp() : 0; }
    /// A short name of the kind.
    std::string description() const
    {
        char text[256] = {};
        if (m_result) {
            m_result->GetDesc(text);
        }
        text[sizeof(text) - 1] = '\0';
        return text;
    }
    /// The frame's left and right eye images (each empty when absent).
    std::pair<image, image> images() const
    {
        ref<IKoSurface> left;
        ref<IKoSurface> right;
        if (m_result) {
            m_result->GetSurface(&left.put(), &right.put());
        }
        return {image(std::move(left)), image(std::move(right))};
    }
    /// Whether the result is of the typed kind R (such as tarsa::line_result).
    template <typename R>
    bool is() const noexcept
    {
        return dynamic_cast<typename R::interface*>(m_result.get()) != nullptr;
    }
    /// The result as its typed kind R; throws std::bad_cast when it is another kind.
    template <typename R>
    R as() const
    {
        auto* typed = dynamic_cast<typename R::interface*>(m_result.get());
        if (typed == nullptr) {
            throw std::bad_cast();
        }
        return R(*this, typed);
    }
    /// The library's result, borrowed.
    IKoDetectResult* raw() const noexcept { return m_result.get(); }

protected:
    template <typename T, typename I>
    /// A view of count elements at data that keeps owner alive.
    array_view<T> view(T const* data, int count, I* owner) const noexcept
    {
        return make_view(data, count, static_cast<IKoDetectResult*>(owner));
    }

private:
    ref<IKoDetectResult> m_result;
};

namespace detail {

// A typed result: the generic one and its interface.
template <typename I>
class typed_result : public result {
public:
    using interface = I;
    typed_result(result const& r, I* typed) noexcept : result(r), m_typed(typed) {}
    /// The library's typed result, borrowed.
    I* typed() const noexcept { return m_typed; }

protected:
    I* m_typed;
};

}  // namespace detail

/// A laser profile as a result object (detect type 0 and the other laser
/// types): numbered 3D points in mm and their eye pixels.
class laser_result : public detail::typed_result<IKoDetectLaserResult> {
public:
    using typed_result::typed_result;  ///< made by result::as
    /// The points (nIndex, x, y, z in mm).
    array_view<SKoNL3DPosition> points() const noexcept
    {
        int n = 0;
        auto const* p = static_cast<SKoNL3DPosition const*>(m_typed->Get3DResult(KoResultData3DPosition, n));
        return view(p, n, m_typed);
    }
    /// The eye pixels of each point (nIndex, left x, y, right x, y).
    array_view<SKoNL2DPosition> pixels() const noexcept
    {
        int n = 0;
        auto const* p = static_cast<SKoNL2DPosition const*>(m_typed->Get2DResult(KoResultData3DPosition, n));
        return view(p, n, m_typed);
    }
};

/// Peaks and valleys along a laser profile (detect type 3), mm and pixels.
class peak_valley_result : public detail::typed_result<IKoDetectLaserPeakValleyResult> {
public:
    using typed_result::typed_result;  ///< made by result::as
    /// The peaks: numbered 3D positions in mm.
    array_view<SKoNL3DPosition> peaks() const noexcept
    {
        int n = 0;
        SKoNL3DPosition const* p = m_typed->Get3DPeakResult(n);
        return view(p, n, m_typed);
    }
    /// The valleys: numbered 3D positions in mm.
    array_view<SKoNL3DPosition> valleys() const noexcept
    {
        int n = 0;
        SKoNL3DPosition const* p = m_typed->Get3DValleyResult(n);
        return view(p, n, m_typed);
    }
    /// The peaks' eye pixels (left, right).
    array_view<SKoNL2DPosition> peak_pixels() const noexcept
    {
        int n = 0;
        SKoNL2DPosition const* p = m_typed->Get2DPeakResult(n);
        return view(p, n, m_typed);
    }
    /// The valleys' eye pixels (left, right).
    array_view<SKoNL2DPosition> valley_pixels() const noexcept
    {
        int n = 0;
        SKoNL2DPosition const* p = m_typed->Get2DValleyResult(n);
        return view(p, n, m_typed);
    }
};

namespace detail {

// Line, rectangle and triangle results: a 3D and a 2D array of shapes.
template <typename I, typename T3, typename T2>
class shape_result : public typed_result<I> {
public:
    using typed_result<I>::typed_result;
    /// The shapes in 3D (corners in mm, then the side values).
    array_view<T3> shapes() const noexcept
    {
        int n = 0;
        T3 const* p = this->m_typed->Get3DResult(n);
        return this->view(p, n, this->m_typed);
    }
    /// The same shapes in the eye images (corners in pixels, left then right).
    array_view<T2> shape_pixels() const noexcept
    {
        int n = 0;
        T2 const* p = this->m_typed->Get2DResult(n);
        return this->view(p, n, this->m_typed);
    }
};

}  // namespace detail

/// Lines found by the line detection (detect type 4).
class line_result : public detail::shape_result<IKoDetectLineResult, SKoNL3DLineResult, SKoNL2DLineResult> {
public:
    using shape_result::shape_result;  ///< made by result::as
};
/// Rectangles found by the rectangle detection (detect type 5).
class rect_result : public detail::shape_result<IKoDetectRectResult, SKoNL3DRectResult, SKoNL2DRectResult> {
public:
    using shape_result::shape_result;  ///< made by result::as
};
/// Triangles found by the triangle detection (detect type 6).
class triangle_result
    : public detail::shape_result<IKoDetectTriangleResult, SKoNL3DTriangleResult, SKoNL2DTriangleResult> {
public:
    using shape_result::shape_result;  ///< made by result::as
};

/// A workpiece slot (detect type 7): edge lines and corner points.
class slot_result : public detail::typed_result<IKoDetectWorkPieceSlotResult> {
public:
    using typed_result::typed_result;  ///< made by result::as
    /// The slot's edge lines in mm.
    array_view<SKoNL3DLineResult> lines() const noexcept
    {
        int n = 0;
        SKoNL3DLineResult const* p = m_typed->Get3DLineResult(n);
        return view(p, n, m_typed);
    }
    /// The edge lines in the left image (pixels; right positions are 0).
    array_view<SKoNL2DLineResult> line_pixels() const noexcept
    {
        int n = 0;
        SKoNL2DLineResult const* p = m_typed->Get2DLineResult(n);
        return view(p, n, m_typed);
    }
    /// The corner points: numbered 3D positions in mm.
    array_view<SKoNL3DPosition> corners() const noexcept
    {
        int n = 0;
        SKoNL3DPosition const* p = m_typed->Get3DConnerPointResult(n);
        return view(p, n, m_typed);
    }
    /// The corner points in the left image (pixels).
    array_view<SKoNL2DPosition> corner_pixels() const noexcept
    {
        int n = 0;
        SKoNL2DPosition const* p = m_typed->Get2DConnerPointResult(n);
        return view(p, n, m_typed);
    }
};

/// Cow teat points (detect type 8), numbered, in mm and pixels.
class cow_nipple_result : public detail::typed_result<IKoDetectCowNippleResult> {
public:
    using typed_result::typed_result;  ///< made by result::as
    /// The teat points: numbered 3D positions in mm.
    array_view<SKoNL3DPosition> points() const noexcept
    {
        int n = 0;
        SKoNL3DPosition const* p = m_typed->Get3DResult(n);
        return view(p, n, m_typed);
    }
    /// The teat points' eye pixels (left, right).
    array_view<SKoNL2DPosition> pixels() const noexcept
    {
        int n = 0;
        SKoNL2DPosition const* p = m_typed->Get2DResult(n);
        return view(p, n, m_typed);
    }
};

/// One measured red date (detect type 9); units are the device algorithm's.
class red_dates_result : public detail::typed_result<IKoDetectRedResult> {
public:
    using typed_result::typed_result;  ///< made by result::as
    /// The date's area value.
    double acreage() const noexcept { return m_typed->GetRedDatesAcreage(); }
    /// The three size values, in the device's order.
    std::array<double, 3> sizes() const noexcept
    {
        std::array<double, 3> s{};
        m_typed->GetRedDateSize(s[0], s[1], s[2]);
        return s;
    }
    /// The bounding box in pixels, as the device sent it.
    SKoNLROIRect box() const noexcept
    {
        SKoNLROIRect b{};
        m_typed->GetRedDateObjBox(b);
        return b;
    }
};

/// One asparagus spear (detect type 10): image position in pixels and length.
class asparagus_result : public detail::typed_result<IKoDetectAsparagusResult> {
public:
    using typed_result::typed_result;  ///< made by result::as
    /// The spear's image position in pixels.
    SKoNL2DPoint position() const noexcept
    {
        SKoNL2DPoint p{0, 0};
        m_typed->GetObjectPos(p.x, p.y);
        return p;
    }
    /// The spear's length.
    double length() const noexcept { return m_typed->GetObjectLength(); }
};

/// Circle objects (detect type 12), in 3D (mm) and in the eye images (pixels).
class circle_result : public detail::typed_result<IKoDetectCircleResult> {
public:
    using typed_result::typed_result;  ///< made by result::as
    /// The circle objects in 3D (mm); their arrays belong to this result.
    array_view<SKoNL3DCircleObjectResult> objects() const noexcept
    {
        int n = 0;
        SKoNL3DCircleObjectResult const* p = m_typed->GetCircle3DResult(n);
        return view(p, n, m_typed);
    }
    /// The same objects in the eye images (pixels).
    array_view<SKoNL2DCircleObjectResult> object_pixels() const noexcept
    {
        int n = 0;
        SKoNL2DCircleObjectResult const* p = m_typed->GetCircle2DResult(n);
        return view(p, n, m_typed);
    }
};

/// Infrared marks (detect types 18 and 19), sorted by y, x, z.
class infrared_mark_result : public detail::typed_result<IKoDetectInfraredMarkResult> {
public:
    using typed_result::typed_result;  ///< made by result::as
    /// The marks as the device reports them (X, Y, Z in mm).
    array_view<SKoCircleMarkPosInfo> marks() const noexcept
    {
        int n = 0;
        SKoCircleMarkPosInfo const* p = m_typed->GetMarkPos(n);
        return view(p, n, m_typed);
    }
};

/// 3D model objects (detect type 11). The records returned stay valid while
/// this result (or a copy) lives.
class object3d_result : public detail::typed_result<IKoDetect3DObjectResult> {
public:
    using typed_result::typed_result;  ///< made by result::as
    /// The number of objects.
    int count() const noexcept { return m_typed->Get3DObjectResultCnt(); }
    /// Object i's type; 0xFFFFFFFF out of range.
    unsigned int object_type(int i) const noexcept { return m_typed->Get3DObjectType(i); }
    /// Object i in 3D (mm); null out of range.
    SKo3DObject3DInfo const* object(int i) const noexcept { return m_typed->Get3DObjectResult(i); }
    /// Object i in the eye images (pixels); null out of range.
    SKo3DObject2DInfo const* object_pixels(int i) const noexcept { return m_typed->Get2DObjectResult(i); }
    /// The measured lines (mm).
    array_view<SKoNL3DLineResult> lines() const noexcept
    {
        int n = 0;
        SKoNL3DLineResult const* p = m_typed->Get3DLineResult(n);
        return view(p, n, m_typed);
    }
};

}  // namespace tarsa
