// Point and pixel records shared by the base layer and the result objects.
#pragma once

#include <cstdint>

#pragma pack(push, 4)

// One image pixel: x then y, signed 32-bit.
struct SKoNL2DPoint {
    int32_t x;
    int32_t y;
};
static_assert(sizeof(SKoNL2DPoint) == 8, "SKoNL2DPoint is two 32-bit integers");

#pragma pack(pop)
