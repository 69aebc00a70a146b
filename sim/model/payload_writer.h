// Pieces shared by the simulated device's result payloads: a little-endian
// writer, the projection of a 3D point into the two eye images and the
// 104-byte algorithm point record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarsasim {

// Appends values to a payload in little-endian order, whatever the host's.
class PayloadWriter {
public:
    explicit PayloadWriter(std::vector<uint8_t>& out) : m_out(out) {}
    void U32(uint32_t v);
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F32(float v);
    void F64(double v);
    void Zeros(size_t n) { m_out.insert(m_out.end(), n, 0); }
    void Bytes(std::vector<uint8_t> const& b) { m_out.insert(m_out.end(), b.begin(), b.end()); }
    size_t Size() const { return m_out.size(); }
    // Overwrites the word at byte offset `at` (already written).
    void PutU32(size_t at, uint32_t v);

private:
    std::vector<uint8_t>& m_out;
};

struct Point3 {
    double x, y, z;
};

// Where a 3D point appears in the two eye images (not yet truncated).
struct EyePixels {
    double lx, ly, rx, ry;
};

// The device's projection with its Q matrix; the right x carries the fixed
// disparity.
EyePixels ProjectToEyes(std::array<double, 16> const& q, uint32_t fixDisparity, Point3 const& p);

// One 104-byte algorithm point: left pixel, right pixel and 3D point, each
// after an unread word, then three unread words (all 0).
void WriteAlgoPoint(PayloadWriter& w, EyePixels const& px, Point3 const& p);

}  // namespace tarsasim
