// Walking the points of a cloud view the way every writer needs them: the
// fields to write, how many points go into the file, and each point in
// order with undefined ones either skipped or turned into NaN.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tarsa/io/io_types.h"

namespace tarsa_io {

// One field of a point record: its name and its type letter (PCD's F, U, I;
// every field is 4 bytes).
struct FieldSpec {
    char const* name;
    char type;
};

inline bool Defined(float const* p)
{
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

class CloudPoints {
public:
    // The cloud must have been checked with Check.
    CloudPoints(SKoIoCloud const& cloud, SKoIoWriteOptions const& options);

    // KoIoOk or KoIoBadArgument with the reason in text.
    static int32_t Check(SKoIoCloud const* cloud, std::string& text);

    bool Organized() const { return m_cloud.nHeight > 1; }
    bool KeepsUndefined() const { return m_keepNaN; }
    bool HasIndex() const { return m_index; }
    bool HasPixels() const { return m_pixels; }
    bool HasIntensity() const { return m_intensity; }
    std::vector<FieldSpec> const& Fields() const { return m_fields; }
    uint32_t Width() const { return m_cloud.nWidth; }
    uint32_t Height() const { return m_cloud.nHeight; }
    // Points the file holds (all of them when undefined ones are kept).
    uint64_t Count() const;
    // "omitted" or "NaN".
    char const* UndefinedRule() const { return m_keepNaN ? "NaN" : "omitted"; }

    // Calls f(xyz, index, pixels, intensity) for every point the file holds,
    // in row order; xyz is three NaN for an undefined point kept, pixels is
    // null when the point has none.
    template <typename F>
    void ForEach(F&& f) const
    {
        static const float kNaN[3] = {std::numeric_limits<float>::quiet_NaN(),
                                      std::numeric_limits<float>::quiet_NaN(),
                                      std::numeric_limits<float>::quiet_NaN()};
        const uint32_t width = m_cloud.nWidth;
        for (uint32_t row = 0; row < m_cloud.nHeight; ++row) {
            float const* xyz = _Row(row);
            int32_t const* pixels = m_pixels ? _PixelRow(row) : nullptr;
            float const* intensity =
                m_intensity ? m_cloud.pIntensity + static_cast<size_t>(row) * width : nullptr;
            uint32_t const* index = m_cloud.pIndex != nullptr && m_cloud.ppRowXYZ == nullptr
                                        ? m_cloud.pIndex + static_cast<size_t>(row) * width
                                        : nullptr;
            for (uint32_t column = 0; column < width; ++column) {
                float const* p = xyz != nullptr ? xyz + 3 * static_cast<size_t>(column) : kNaN;
                const bool defined = xyz != nullptr && Defined(p);
                if (!defined) {
                    if (!m_keepNaN) {
                        continue;
                    }
                    p = kNaN;
                }
                f(p, index != nullptr ? index[column] : column,
                  pixels != nullptr ? pixels + 4 * static_cast<size_t>(column) : nullptr,
                  intensity != nullptr ? intensity[column] : 0.0f);
            }
        }
    }

private:
    float const* _Row(uint32_t row) const
    {
        if (m_cloud.ppRowXYZ != nullptr) {
            return m_cloud.ppRowXYZ[row];
        }
        return m_cloud.pXYZ + static_cast<size_t>(row) * m_cloud.nWidth * 3;
    }
    int32_t const* _PixelRow(uint32_t row) const
    {
        if (m_cloud.ppRowXYZ != nullptr) {
            return m_cloud.ppRowPixels != nullptr ? m_cloud.ppRowPixels[row] : nullptr;
        }
        return m_cloud.pPixels + static_cast<size_t>(row) * m_cloud.nWidth * 4;
    }

    SKoIoCloud const& m_cloud;
    bool m_keepNaN;
    bool m_index;
    bool m_pixels;
    bool m_intensity;
    std::vector<FieldSpec> m_fields;
};

}  // namespace tarsa_io
