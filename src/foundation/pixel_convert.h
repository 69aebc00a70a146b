// The conversion of an image coordinate, as the device sends it (a double),
// into a pixel, shared by every result decoder that stores pixels.
#pragma once

#include <cmath>
#include <cstdint>

// Truncates toward zero into a signed 32-bit pixel. Values beyond the 32-bit
// range are clamped and NaN gives 0: a plain conversion of such a double is
// undefined, and a damaged payload must not cause one.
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
