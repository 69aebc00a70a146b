// The pixel conversion every result decoder applies to the device's image
// coordinates: truncation toward zero, never an undefined conversion.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "foundation/pixel_convert.h"

namespace {

TEST(PixelConvert, TruncatesTowardZeroClampsAndMapsNaNToZero)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct SCase {
        double value;
        int32_t pixel;
    };
    const SCase cases[] = {
        {12.9, 12},
        {-12.9, -12},
        {-0.7, 0},
        {2147483646.9, 2147483646},
        {2147483647.0, INT32_MAX},
        {1e300, INT32_MAX},
        {inf, INT32_MAX},
        {-2147483647.9, -2147483647},
        {-2147483648.0, INT32_MIN},
        {-2147483649.5, INT32_MIN},
        {-inf, INT32_MIN},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (SCase const& c : cases) {
        EXPECT_EQ(KoTruncToPixel(c.value), c.pixel) << c.value;
    }
}

}  // namespace
