// Conversions shared by the shape, slot and produce result decoders.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "tarsa/detect/line_records.h"

// An image coordinate as the device sends it (a double) stored as a pixel:
// truncated toward zero. Values beyond the 32-bit range are clamped and NaN
// gives 0, so that a damaged payload cannot cause an undefined conversion.
inline int32_t KoTruncToPixel(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483647.0) {
        return INT32_MAX;
    }
    if (value <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

inline SKoNL2DPoint KoMakePixel(double x, double y)
{
    return SKoNL2DPoint{KoTruncToPixel(x), KoTruncToPixel(y)};
}

// Fills the image record and the 3D record of one shape from its algorithm
// record: corner k's left pixel, right pixel and 3D point; the side values as
// they stand.
template <unsigned int Corners, typename TAlgo, typename T2D, typename T3D>
void KoConvertAlgoShape(TAlgo const& algo, T2D& image, T3D& space)
{
    static_assert(sizeof(image.SideValue) == sizeof(algo.SideValue), "side values match");
    static_assert(sizeof(space.SideValue) == sizeof(algo.SideValue), "side values match");
    for (unsigned int k = 0; k < Corners; ++k) {
        SKoAlgoPoint const& p = algo.Points[k];
        image.LeftPoint[k] = KoMakePixel(p.LeftX, p.LeftY);
        image.RightPoint[k] = KoMakePixel(p.RightX, p.RightY);
        space.Point[k] = SKoNL3DPoint{p.X, p.Y, p.Z};
    }
    std::memcpy(&image.SideValue, &algo.SideValue, sizeof(algo.SideValue));
    std::memcpy(&space.SideValue, &algo.SideValue, sizeof(algo.SideValue));
}
