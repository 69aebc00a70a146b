// A small cloud with the cases that matter for the exports: coordinates
// that need all of a float's digits, an undefined point in a row, a point
// with only one coordinate undefined, a missing row (row form) and the
// optional fields.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "tarsa/tarsa.h"

namespace io_test {

struct CloudFixture {
    static constexpr uint32_t kWidth = 7;
    static constexpr uint32_t kHeight = 4;
    std::vector<float> xyz;         // contiguous, row after row
    std::vector<int32_t> pixels;
    std::vector<uint32_t> index;
    std::vector<float> intensity;
    std::vector<float const*> rows;  // row form; row 2 is missing

    CloudFixture()
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (uint32_t r = 0; r < kHeight; ++r) {
            for (uint32_t c = 0; c < kWidth; ++c) {
                const uint32_t i = r * kWidth + c;
                xyz.push_back(-12.5f + 3.3333333f * static_cast<float>(c));
                xyz.push_back(0.1f * static_cast<float>(r) - 7.0e-3f);
                xyz.push_back(600.0f - 1.0f / (1.0f + static_cast<float>(i)));
                pixels.insert(pixels.end(), {int32_t(100 + c), int32_t(-50 + int32_t(r)), int32_t(90 + c),
                                             int32_t(-50 + int32_t(r))});
                index.push_back(1000 + i);
                intensity.push_back(0.25f * static_cast<float>(i));
            }
        }
        xyz[3 * 3 + 0] = nan;                   // row 0, point 3: no projection
        xyz[3 * (kWidth + 5) + 2] = std::numeric_limits<float>::infinity();  // row 1, point 5: only z bad
        for (uint32_t r = 0; r < kHeight; ++r) {
            rows.push_back(r == 2 ? nullptr : xyz.data() + 3 * r * kWidth);
        }
    }

    // Every point as a plain list (height 1), contiguous.
    SKoIoCloud List() const
    {
        SKoIoCloud cloud{};
        cloud.nWidth = kWidth * kHeight;
        cloud.nHeight = 1;
        cloud.pXYZ = xyz.data();
        cloud.pPixels = pixels.data();
        cloud.pIndex = index.data();
        cloud.pIntensity = intensity.data();
        return cloud;
    }
    // Organized, row form, with row 2 missing.
    SKoIoCloud Organized() const
    {
        SKoIoCloud cloud{};
        cloud.nWidth = kWidth;
        cloud.nHeight = kHeight;
        cloud.ppRowXYZ = rows.data();
        return cloud;
    }
    bool Defined(uint32_t i) const
    {
        return std::isfinite(xyz[3 * i]) && std::isfinite(xyz[3 * i + 1]) && std::isfinite(xyz[3 * i + 2]);
    }
    // What a consumer should read: every defined point (omit), or every
    // point with undefined ones as NaN; organized also NaNs row 2.
    std::vector<std::array<float, 3>> Expected(bool keepNaN, bool organized) const
    {
        std::vector<std::array<float, 3>> out;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (uint32_t i = 0; i < kWidth * kHeight; ++i) {
            const bool defined = Defined(i) && !(organized && i / kWidth == 2);
            if (defined) {
                out.push_back({xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]});
            } else if (keepNaN || organized) {
                out.push_back({nan, nan, nan});
            }
        }
        return out;
    }
};

}  // namespace io_test
