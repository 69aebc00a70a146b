// Point maths shared by the laser block and the laser result: projecting a 3D
// point back into the two eye images with the device's Q matrix, the
// reference laser line correction and the drop test of the after-processing.
//
// The templates work on any point record with x, y, z members; float records
// are computed in double precision and stored as float.
#pragma once

#include <cmath>
#include <cstdint>

#include "foundation/pixel_convert.h"
#include "tarsa/points.h"
#include "tarsa/results/laser_param.h"

namespace KoMatrixUtils {

// The pixel given to a point that has no finite image position (z = 0,
// Q[14] = 0 or non-finite coordinates): both eyes get (-1, -1), which lies
// outside every image, and no fixed disparity is added.
static const int32_t c_nKoNoPixel = -1;

// Projects a point into the left and right pixel. Returns false (and gives
// both pixels c_nKoNoPixel) when the point has no finite image position.
template <typename T>
bool Calc2DFrom3D(double const* q, T const& point, SKoNL2DPoint& left, SKoNL2DPoint& right, unsigned int fixDisparity)
{
    const double x = point.x;
    const double y = point.y;
    const double z = point.z;
    const double d = (q[11] - z * q[15]) / (z * q[14]);
    const double w = q[14] * d + q[15];
    const double u = x * w - q[3];
    const double v = y * w - q[7];
    if (!std::isfinite(d) || !std::isfinite(u) || !std::isfinite(v)) {
        left.x = left.y = right.x = right.y = c_nKoNoPixel;
        return false;
    }
    left.x = KoTruncToPixel(u + 0.5);
    left.y = KoTruncToPixel(v + 0.5);
    const uint32_t rightX = static_cast<uint32_t>(KoTruncToPixel(u - d + 0.5)) + fixDisparity;
    right.x = static_cast<int32_t>(rightX);
    right.y = left.y;
    return true;
}

}  // namespace KoMatrixUtils

namespace KoLaserEyeInnerUtils {

// Corrects a point onto the reference laser line (callers pass height 0).
template <typename T, typename THeight>
void CalibLaser3DPoints(T& point, SKoReferenceLaserLine const& line, THeight height)
{
    using Coord = decltype(point.x);
    double const* r = line.Rotation;
    const double x = point.x;
    const double y = point.y;
    const double z = point.z;
    const double cx = r[0] * x + r[1] * y + r[2] * z;
    const double cy = r[3] * x + r[4] * y + r[5] * z;
    const double cz = ((line.BaseHeight + static_cast<double>(height)) - (r[6] * x + r[7] * y + r[8] * z)) *
                      line.HeightScale;
    point.x = static_cast<Coord>(cx);
    point.y = static_cast<Coord>(cy);
    point.z = static_cast<Coord>(cz);
}

// True when the point lies outside the band |x - centre| <= range. Centre and
// range are taken at float precision; the test runs in the record's precision.
template <typename T>
bool FilterOutFake3DPoint(T const& point, double centre, double range)
{
    using Coord = decltype(point.x);
    const Coord c = static_cast<Coord>(static_cast<float>(centre));
    const Coord r = static_cast<Coord>(static_cast<float>(range));
    const Coord diff = point.x - c;
    return std::fabs(diff) > r;
}

// One axis of the range filters: the drop-inside bit wins over keep-inside.
inline bool KoIsFilteredOnAxis(uint32_t flags, uint32_t keepBit, uint32_t dropBit, double value, double const* range)
{
    if ((flags & dropBit) != 0) {
        return range[0] <= value && value <= range[1];
    }
    if ((flags & keepBit) != 0) {
        return value >= range[1] || value <= range[0];
    }
    return false;
}

// True when the point is to be dropped.
template <typename T>
bool IsFilter3DPoint(SKoLaserResultAfterProcParam const& param, T const& point)
{
    if (param.EnableRefLine &&
        FilterOutFake3DPoint(point, param.RefLine.FakeFilterCenter, param.RefLine.FakeFilterRange)) {
        return true;
    }
    const uint32_t flags = param.FilterFlags;
    if (flags == 0) {
        return false;
    }
    return KoIsFilteredOnAxis(flags, c_nKoFilterKeepInsideY, c_nKoFilterDropInsideY, point.y, param.YRange) ||
           KoIsFilteredOnAxis(flags, c_nKoFilterKeepInsideZ, c_nKoFilterDropInsideZ, point.z, param.ZRange) ||
           KoIsFilteredOnAxis(flags, c_nKoFilterKeepInsideX, c_nKoFilterDropInsideX, point.x, param.XRange);
}

}  // namespace KoLaserEyeInnerUtils
