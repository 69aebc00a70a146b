/// @file
/// Assembles laser profiles taken while a part moves under the line into a
/// 3D scan: an organized cloud (one row per frame, one column per point of a
/// profile) whose profiles are placed along the travel axis.
///
/// The travel axis is the device's y axis: a point (x, y, z) of a profile at
/// travel position t becomes (x, y + t, z). Rows follow the frame index, so a
/// dropped frame leaves a row of undefined points (NaN) and the profiles after
/// it keep their place; the builder counts such missing rows.
///
///     SKoScanSettings settings;
///     KoScanDefaultSettings(&settings);
///     settings.nPlacement = KoScanPlaceSpeed;
///     settings.dSpeed = 120.0;                          // mm/s
///     IKoScanBuilder* scan = nullptr;
///     SKoIoError error;
///     if (!KoCreateScanBuilder(&settings, &scan, &error)) { ... error.szText ... }
///     scan->AddBlock(block, &error);                    // for every profile, in order
///     scan->WriteCloud("scan.pcd", &options, &error);
///     scan->WriteHeightMap("height.png", "height.json", "preview.png", nullptr, nullptr, &error);
///     KoSafeRelease(&scan);
///
/// A builder is used by one thread at a time.
#pragma once

#include <cstdint>

#include "tarsa/io/cloud_export.h"
#include "tarsa/io/height_map.h"
#include "tarsa/io/io_types.h"
#include "tarsa/points.h"
#include "tarsa/results/laser_block.h"
#include "tarsa/unknown.h"

/// How the builder places a profile along the travel axis.
enum EKoScanPlacement : uint32_t {
    /// t = dStep * (frame index - first frame index); a gap in the frame
    /// index leaves missing rows.
    KoScanPlaceFrameIndex = 0,
    /// t = dStep * (number of profiles before it): each profile one step, the
    /// frame index is not looked at (no gaps are detected).
    KoScanPlaceStep = 1,
    /// t = dSpeed * (time stamp - first time stamp) * dStampSeconds; rows
    /// still follow the frame index (gaps leave missing rows).
    KoScanPlaceSpeed = 2,
};

/// Settings of a scan builder.
struct SKoScanSettings {
    uint32_t nPlacement;      ///< EKoScanPlacement
    uint32_t nFrameIndexWrap; ///< 0: frame indices are continuous (as the device object delivers them);
                              ///< N: raw indices that wrap at N (the device's own counter wraps at 4096)
    double dStep;             ///< travel per frame (mm) for KoScanPlaceFrameIndex and KoScanPlaceStep; > 0
    double dSpeed;            ///< travel speed (mm/s) for KoScanPlaceSpeed; > 0
    double dStampSeconds;     ///< seconds per time-stamp unit (1e-6: the device object's microseconds)
    uint32_t nMaxWidth;       ///< the most points a profile may have (default 65536)
    uint32_t nMaxGapRows;     ///< the largest frame-index jump taken as dropped frames (default 100000)
    uint32_t nKeepPixels;     ///< 1: keep the eye pixels of every point (16 bytes a point more)
    uint32_t nReserved;       ///< 0
};

/// Figures of a scan so far.
struct SKoScanSummary {
    uint32_t nWidth;          ///< points per row (the widest profile)
    uint32_t nRows;           ///< rows, missing ones included
    uint32_t nProfiles;       ///< profiles taken
    uint32_t nMissingRows;    ///< rows of dropped frames
    uint32_t nRefused;        ///< profiles refused (out of order, too wide, too far)
    uint32_t nReserved;  ///< 0
    uint64_t nPoints;         ///< defined points
    float fMin[3];            ///< bounding box of the defined points (scan coordinates); 0 when none
    float fMax[3];  ///< the other corner of the bounding box
    uint64_t nFirstFrameIndex;  ///< frame index of the first profile taken
    uint64_t nLastFrameIndex;  ///< frame index of the last profile taken
    double dFirstTravel;      ///< travel position of the first and last row
    double dLastTravel;  ///< travel position of the last row
};

/// The scan builder. Profiles are copied once, into the scan's own rows (as
/// float coordinates); memory grows with rows x width.
class TARSA_INTERFACE IKoScanBuilder : public IKoUnknown {
public:
    /// Takes the profile of a laser result block (its points in the 3D
    /// position format, time stamp and frame index).
    virtual int32_t AddBlock(IKoLaserEyeResultBlock* block, SKoIoError* error) = 0;
    /// Takes a profile given as arrays; pixels may be null. A profile of 0
    /// points is a row with no defined point.
    virtual int32_t AddProfile(SKoNL3DPosition const* points, SKoNL2DPosition const* pixels, uint32_t count,
                               unsigned long long timeStamp, unsigned long long frameIndex,
                               SKoIoError* error) = 0;
    /// Fills *summary with the scan's figures so far.
    virtual void GetSummary(SKoScanSummary* summary) = 0;
    /// The scan as a row-form cloud view; valid until the next Add. Fails
    /// with KoIoNoData before the first profile.
    virtual int32_t GetCloud(SKoIoCloud* cloud, SKoIoError* error) = 0;
    /// Travel position of a row; NaN for a missing row or a row past the end.
    virtual double GetRowTravel(uint32_t row) = 0;
    /// Frame index of a row (continuous); the first frame's index plus the row
    /// for KoScanPlaceFrameIndex and KoScanPlaceSpeed.
    virtual unsigned long long GetRowFrameIndex(uint32_t row) = 0;
    /// The organized cloud (width x rows, NaN where undefined) in any format.
    virtual int32_t WriteCloud(char const* path, SKoIoWriteOptions const* options, SKoIoError* error) = 0;
    /// The height map of the scan (see KoIoWriteHeightMap); the sidecar JSON
    /// also names the placement, the travel of the first and last row and
    /// the missing rows.
    virtual int32_t WriteHeightMap(char const* pngPath, char const* jsonPath, char const* previewPath,
                                   SKoHeightMapOptions const* options, SKoHeightMapInfo* info,
                                   SKoIoError* error) = 0;
};

/// Fills the settings with the defaults: rows by frame index, step 1 mm,
/// speed 0, stamps in microseconds, continuous frame indices, no pixels kept.
TARSA_EXTERN_C void KoScanDefaultSettings(SKoScanSettings* settings);

/// Creates a builder. Fails (false, *builder null, error filled) for a null
/// output or settings, an unknown placement, a step or speed that is not a
/// positive finite number for its placement, or a zero stamp unit.
TARSA_EXTERN_C bool KoCreateScanBuilder(SKoScanSettings const* settings, IKoScanBuilder** builder,
                                        SKoIoError* error);
