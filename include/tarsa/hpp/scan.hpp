// tarsa::scan: profiles assembled into a 3D scan, and the point-cloud exports.
#pragma once

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "tarsa/hpp/profile.hpp"
#include "tarsa/hpp/ref.hpp"
#include "tarsa/io.h"

namespace tarsa {

/// An error of the io module: its EKoIoResult code and the line naming what
/// failed (the file, the parameter).
class io_error : public std::runtime_error {
public:
    /// The error of a failed io call.
    explicit io_error(SKoIoError const& e) : std::runtime_error(e.szText), m_code(e.nCode) {}
    /// The EKoIoResult code (negative).
    int code() const noexcept { return m_code; }

private:
    int m_code;
};

/// Throws tarsa::io_error for a result other than KoIoOk.
inline void check_io(int32_t result, SKoIoError const& e)
{
    if (result != KoIoOk) {
        SKoIoError copy = e;
        copy.nCode = result;
        throw io_error(copy);
    }
}

/// Where a scan places its profiles along the travel axis (the device's y).
struct scan_placement {
    /// One step (mm) a frame by frame index: dropped frames leave empty rows.
    static scan_placement by_step(double mm) { return {KoScanPlaceFrameIndex, mm, 0}; }
    /// One step (mm) a profile as they arrive (the frame index is not looked at).
    static scan_placement by_arrival(double mm) { return {KoScanPlaceStep, mm, 0}; }
    /// By the device's time stamps (microseconds) and a speed in mm/s.
    static scan_placement by_speed(double mm_per_s) { return {KoScanPlaceSpeed, 0, mm_per_s}; }

    uint32_t placement;  ///< KoScanPlace... : how rows are placed along the travel axis
    double step;  ///< row distance in millimetres (by_step, by_arrival)
    double speed;  ///< travel speed in millimetres per second (by_speed)
};

/// A scan: an organized cloud of one row a frame and one column a point of a
/// profile (docs/formats.md). Used by one thread at a time.
///
///     tarsa::scan s(tarsa::scan_placement::by_step(0.5));
///     for (...) s.add(queue.wait(std::chrono::seconds(1)));
///     s.write_cloud("scan.pcd", KoIoPcdBinary);
///     s.write_height_map("height.png", "height.json", "preview.png");
class scan {
public:
    /// Throws tarsa::io_error for a step or speed that is not positive.
    explicit scan(scan_placement where, bool keep_pixels = false)
    {
        SKoScanSettings settings;
        KoScanDefaultSettings(&settings);
        settings.nPlacement = where.placement;
        settings.dStep = where.step;
        settings.dSpeed = where.speed;
        settings.nKeepPixels = keep_pixels ? 1 : 0;
        SKoIoError e{};
        if (!KoCreateScanBuilder(&settings, &m_builder.put(), &e)) {
            throw io_error(e);
        }
    }

    /// Adds a profile (its points are copied once into the scan). Returns the
    /// EKoIoResult: a profile out of order or too far is refused and counted
    /// (KoIoFrameOrder, KoIoGapTooLarge), the scan stays as it was.
    int32_t add(profile const& p) noexcept
    {
        if (p.empty()) {
            return KoIoBadArgument;
        }
        return m_builder->AddBlock(p.raw(), nullptr);
    }

    /// Rows, missing rows, points, bounding box.
    SKoScanSummary summary() const noexcept
    {
        SKoScanSummary s{};
        m_builder->GetSummary(&s);
        return s;
    }
    /// Travel (mm) of a row; NaN for a missing row.
    double row_travel(uint32_t row) const noexcept { return m_builder->GetRowTravel(row); }

    /// Writes the organized cloud (EKoIoFormat). Throws tarsa::io_error.
    void write_cloud(std::string const& path, uint32_t format = KoIoPlyBinary, uint32_t fields = KoIoFieldIndex) const
    {
        SKoIoWriteOptions options;
        KoIoDefaultWriteOptions(&options);
        options.nFormat = format;
        options.nFields = fields;
        SKoIoError e{};
        check_io(m_builder->WriteCloud(path.c_str(), &options, &e), e);
    }
    /// Writes the height map, its JSON sidecar and the preview (empty names are
    /// not written). Throws tarsa::io_error.
    SKoHeightMapInfo write_height_map(std::string const& png, std::string const& json = "",
                                      std::string const& preview = "") const
    {
        SKoHeightMapInfo info{};
        SKoIoError e{};
        check_io(m_builder->WriteHeightMap(png.c_str(), json.empty() ? nullptr : json.c_str(),
                                           preview.empty() ? nullptr : preview.c_str(), nullptr, &info, &e),
                 e);
        return info;
    }

    /// The builder, borrowed.
    IKoScanBuilder* raw() const noexcept { return m_builder.get(); }

private:
    ref<IKoScanBuilder> m_builder;
};

/// Writes one profile as a plain list of points (undefined ones left out),
/// with the point numbers and eye pixels. Throws tarsa::io_error.
inline void write_profile(std::string const& path, profile const& p, uint32_t format = KoIoPlyBinary)
{
    const std::size_t n = p.size();
    const array_view<SKoNL2DPosition> eyePixels = p.pixels();
    std::vector<float> xyz;
    std::vector<uint32_t> index;
    std::vector<int32_t> pixels;
    xyz.reserve(n * 3);
    for (std::size_t i = 0; i < n; ++i) {
        SKoNL3DPosition const& q = p.points()[i];
        xyz.insert(xyz.end(), {static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z)});
        index.push_back(q.nIndex);
        if (i < eyePixels.size()) {
            SKoNL2DPosition const& px = eyePixels[i];
            pixels.insert(pixels.end(), {px.left.x, px.left.y, px.right.x, px.right.y});
        } else {
            pixels.insert(pixels.end(), {0, 0, 0, 0});
        }
    }
    if (n == 0) {
        const float nan = std::nanf("");
        xyz = {nan, nan, nan};
        index = {0};
        pixels = {0, 0, 0, 0};
    }
    SKoIoCloud cloud{};
    cloud.nWidth = static_cast<uint32_t>(index.size());
    cloud.nHeight = 1;
    cloud.pXYZ = xyz.data();
    cloud.pIndex = index.data();
    cloud.pPixels = pixels.data();
    SKoIoWriteOptions options;
    KoIoDefaultWriteOptions(&options);
    options.nFormat = format;
    options.nFields = KoIoFieldIndex | KoIoFieldPixels;
    SKoIoError e{};
    check_io(KoIoWritePointCloud(path.c_str(), &cloud, &options, &e), e);
}

}  // namespace tarsa
