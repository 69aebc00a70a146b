/// @file
/// After-processing of laser points: reference laser line correction, range
/// filters, x offset and y flip. The laser block and the laser result apply
/// the same record.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

/// The reference laser line (13 doubles).
struct SKoReferenceLaserLine {
    double Rotation[9];  ///< 3x3 matrix, row by row
    double FakeFilterCenter;  ///< centre of the band around the line that keeps points, millimetres
    double BaseHeight;  ///< base height of the corrected profile, millimetres
    double HeightScale;  ///< scale applied to corrected heights
    double FakeFilterRange;  ///< half-width of the band that keeps points, millimetres
};
static_assert(sizeof(SKoReferenceLaserLine) == 13 * sizeof(double), "SKoReferenceLaserLine is 13 doubles");

/// FilterFlags bits. Within one axis the drop-inside bit wins over the
/// keep-inside bit; other bits mean nothing.
static const uint32_t c_nKoFilterKeepInsideY = 0x01;   ///< keep only low < y < high
static const uint32_t c_nKoFilterDropInsideY = 0x02;   ///< drop low <= y <= high
static const uint32_t c_nKoFilterKeepInsideZ = 0x10;  ///< keep only low < z < high
static const uint32_t c_nKoFilterDropInsideZ = 0x20;  ///< drop low <= z <= high
static const uint32_t c_nKoFilterKeepInsideX = 0x100;  ///< keep only low < x < high
static const uint32_t c_nKoFilterDropInsideX = 0x200;  ///< drop low <= x <= high

/// How the laser points of a profile are corrected and filtered before the host
/// sees them (ProcessData / SetAfterProcParam). Coordinates in millimetres.
struct SKoLaserResultAfterProcParam {
    SKoLaserResultAfterProcParam() { Reset(); }
    /// Copies every field.
    SKoLaserResultAfterProcParam(SKoLaserResultAfterProcParam const&) = default;
    /// Copies every field.
    SKoLaserResultAfterProcParam& operator=(SKoLaserResultAfterProcParam const&) = default;

    /// Equal when the settings that change decoding agree: doubles within
    /// 1e-8, the rotation bytewise, only the ranges of the first filtered axis
    /// (y, then z, then x), and not the fifth further setting.
    virtual bool operator==(SKoLaserResultAfterProcParam const& other) const;
    /// Not operator==.
    bool operator!=(SKoLaserResultAfterProcParam const& other) const { return !(*this == other); }

    /// Reset values: everything 0/false except the further settings
    /// (1, 0, 0, 0, 1); XRange keeps its value.
    void Reset();

    bool EnableRefLine;           ///< correct points onto RefLine, drop points outside its band
    SKoReferenceLaserLine RefLine;  ///< the reference line
    uint32_t FilterFlags;         ///< c_nKoFilter... bits
    double ZRange[2];             ///< low, high (millimetres)
    double YRange[2];  ///< low, high (millimetres)
    double XRange[2] = {0.0, 0.0};  ///< low, high (millimetres); not touched by Reset
    double SecondOffset;          ///< reported with XOffset; not applied to points
    double XOffset;               ///< added to the x of every point, millimetres
    uint32_t FlipY;               ///< 1: the y of every kept point is negated
    /// Further settings carried with the record; nothing here applies them.
    int32_t Setting1;
    uint8_t Setting2;  ///< second further setting
    int32_t Setting3;  ///< third further setting
    int32_t Setting4;  ///< fourth further setting
    uint8_t Setting5;             ///< never compared
};

inline void SKoLaserResultAfterProcParam::Reset()
{
    EnableRefLine = false;
    std::memset(&RefLine, 0, sizeof(RefLine));
    FilterFlags = 0;
    ZRange[0] = ZRange[1] = 0.0;
    YRange[0] = YRange[1] = 0.0;
    SecondOffset = 0.0;
    XOffset = 0.0;
    FlipY = 0;
    Setting1 = 1;
    Setting2 = 0;
    Setting3 = 0;
    Setting4 = 0;
    Setting5 = 1;
}

inline bool SKoLaserResultAfterProcParam::operator==(SKoLaserResultAfterProcParam const& other) const
{
    auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-8; };
    auto nearPair = [&near](double const* a, double const* b) { return near(a[0], b[0]) && near(a[1], b[1]); };

    if (EnableRefLine != other.EnableRefLine ||
        std::memcmp(RefLine.Rotation, other.RefLine.Rotation, sizeof(RefLine.Rotation)) != 0 ||
        !near(RefLine.FakeFilterCenter, other.RefLine.FakeFilterCenter) ||
        !near(RefLine.BaseHeight, other.RefLine.BaseHeight) || !near(RefLine.HeightScale, other.RefLine.HeightScale) ||
        !near(RefLine.FakeFilterRange, other.RefLine.FakeFilterRange) || FilterFlags != other.FilterFlags) {
        return false;
    }
    // Only the first filtered axis has its range compared.
    if ((FilterFlags & 0x03u) != 0) {
        if (!nearPair(YRange, other.YRange)) {
            return false;
        }
    } else if ((FilterFlags & 0x30u) != 0) {
        if (!nearPair(ZRange, other.ZRange)) {
            return false;
        }
    } else if ((FilterFlags & 0x300u) != 0) {
        if (!nearPair(XRange, other.XRange)) {
            return false;
        }
    }
    return near(SecondOffset, other.SecondOffset) && near(XOffset, other.XOffset) && FlipY == other.FlipY &&
           Setting1 == other.Setting1 && Setting2 == other.Setting2 && Setting3 == other.Setting3 &&
           Setting4 == other.Setting4;
}
