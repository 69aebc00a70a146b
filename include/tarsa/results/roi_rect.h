/// @file
/// The detection region of one eye.
#pragma once

#include <cstdint>

/// Four 32-bit fields; the device stores, compares and sends them as 16 bytes.
/// The first and third fields are the origin of the region in the eye's
/// image: decoded region images are placed there.
struct SKoNLROIRect {
    int32_t nX;       ///< origin x, pixels
    int32_t nWidth;  ///< width, pixels
    int32_t nY;       ///< origin y, pixels
    int32_t nHeight;  ///< height, pixels
};
static_assert(sizeof(SKoNLROIRect) == 16, "SKoNLROIRect is four 32-bit fields");
