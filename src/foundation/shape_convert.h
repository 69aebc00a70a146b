// Conversions shared by the shape, slot and produce result decoders.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/pixel_convert.h"
#include "tarsa/detect/line_records.h"

// An image point from the two doubles the device sends, each truncated
// toward zero (see KoTruncToPixel).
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
