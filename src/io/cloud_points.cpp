/*
 * Decides once, from the cloud and the options, which fields each point record has and whether
 * undefined points stay. Check has to pass before construction; Count and ForEach then apply the
 * same rule, so a count written in a header matches the records that follow.
 */
#include "io/cloud_points.h"

namespace tarsa_io {

// Keeps a reference to the cloud, which must outlive this object. More than one row forces
// undefined points to be kept, since omitting some would break the grid. Pixels and intensity that
// are asked for but not supplied are dropped silently, and row-pointer clouds never give
// intensity.
CloudPoints::CloudPoints(SKoIoCloud const& cloud, SKoIoWriteOptions const& options)
    : m_cloud(cloud),
      m_keepNaN(cloud.nHeight > 1 || options.nUndefined == KoIoUndefinedNaN),
      m_index((options.nFields & KoIoFieldIndex) != 0),
      m_pixels((options.nFields & KoIoFieldPixels) != 0 &&
               (cloud.ppRowXYZ != nullptr ? cloud.ppRowPixels != nullptr : cloud.pPixels != nullptr)),
      m_intensity((options.nFields & KoIoFieldIntensity) != 0 && cloud.ppRowXYZ == nullptr &&
                  cloud.pIntensity != nullptr)
{
    // With everything present the list has 3 + 1 + 4 + 1 = 9 fields, so a record of 36 bytes.
    m_fields = {{"x", 'F'}, {"y", 'F'}, {"z", 'F'}};
    if (m_index) {
        m_fields.push_back({"index", 'U'});
    }
    if (m_pixels) {
        m_fields.push_back({"left_x", 'I'});
        m_fields.push_back({"left_y", 'I'});
        m_fields.push_back({"right_x", 'I'});
        m_fields.push_back({"right_y", 'I'});
    }
    if (m_intensity) {
        m_fields.push_back({"intensity", 'F'});
    }
}

int32_t CloudPoints::Check(SKoIoCloud const* cloud, std::string& text)
{
    if (cloud == nullptr) {
        text = "no cloud";
        return KoIoBadArgument;
    }
    if (cloud->nWidth == 0 || cloud->nHeight == 0) {
        text = "empty cloud (width " + std::to_string(cloud->nWidth) + ", height " +
               std::to_string(cloud->nHeight) + ")";
        return KoIoBadArgument;
    }
    if (cloud->ppRowXYZ == nullptr && cloud->pXYZ == nullptr) {
        text = "cloud without coordinates";
        return KoIoBadArgument;
    }
    // The product is taken in 64 bits, as two 32-bit sizes can overflow 32.
    if (static_cast<uint64_t>(cloud->nWidth) * cloud->nHeight > (uint64_t(1) << 40)) {
        text = "cloud too large";
        return KoIoBadArgument;
    }
    return KoIoOk;
}

uint64_t CloudPoints::Count() const
{
    if (m_keepNaN) {
        return static_cast<uint64_t>(m_cloud.nWidth) * m_cloud.nHeight;
    }
    // Reached only for a single-row cloud, because taller ones keep every point.
    uint64_t count = 0;
    for (uint32_t row = 0; row < m_cloud.nHeight; ++row) {
        float const* xyz = _Row(row);
        // A null row counts as all undefined, as in ForEach.
        if (xyz == nullptr) {
            continue;
        }
        for (uint32_t column = 0; column < m_cloud.nWidth; ++column) {
            count += Defined(xyz + 3 * static_cast<size_t>(column)) ? 1 : 0;
        }
    }
    return count;
}

}  // namespace tarsa_io
