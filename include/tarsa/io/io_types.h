/// @file
/// Records shared by the point-cloud exports, the height map and the scan
/// builder: a view of a cloud, write options, result codes and the error
/// record every io function fills.
///
/// A cloud is nWidth x nHeight points, row after row. A height of 1 is a
/// plain list of points; a height above 1 is an organized cloud (one row per
/// profile, one column per point of a profile). A point is undefined when any
/// of its coordinates is not finite (NaN or infinite): a point with no
/// projection, a column a shorter profile did not fill, or a row of a dropped
/// frame.
#pragma once

#include <cstdint>

#include "tarsa/export.h"

/// Result codes of the io functions (0 is success, the rest are negative).
enum EKoIoResult : int32_t {
    KoIoOk = 0,
    KoIoBadArgument = -1,     ///< a null pointer, a zero size, an unknown format or a bad setting
    KoIoOpenFailed = -2,      ///< the file cannot be created
    KoIoWriteFailed = -3,     ///< the file could not be written completely (it is removed)
    KoIoNoData = -4,          ///< nothing to write (no profiles, or no defined point)
    KoIoOutOfMemory = -5,
    KoIoFrameOrder = -6,      ///< a profile whose frame index is not after the previous one
    KoIoGapTooLarge = -7,     ///< a frame index jump larger than the builder's gap limit
    KoIoProfileTooWide = -8,  ///< a profile with more points than the builder's width limit
};

/// The error of a failed io call: its code and one line naming what failed
/// (the file, the parameter). Every io function takes an optional pointer to
/// one; it is cleared (code 0, empty text) on success.
struct SKoIoError {
    int32_t nCode;  ///< 0, or the KoIo... code of the failure
    char szText[256];  ///< one line naming what failed, zero-terminated (empty on success)
};
static_assert(sizeof(SKoIoError) == 260, "SKoIoError is a code and 256 characters");

/// A view of a cloud held by the caller. Coordinates come either as one
/// contiguous array (pXYZ: nWidth * nHeight * 3 floats) or as one pointer per
/// row (ppRowXYZ: nHeight pointers to nWidth * 3 floats; a null row is a row
/// of undefined points). The optional fields follow the same layout: pixels
/// are 4 integers a point (left x, left y, right x, right y).
struct SKoIoCloud {
    uint32_t nWidth;  ///< points per row
    uint32_t nHeight;  ///< rows
    float const* pXYZ;  ///< contiguous coordinates (x, y, z in millimetres), or null for the row form
    int32_t const* pPixels;     ///< optional (contiguous form)
    uint32_t const* pIndex;     ///< optional point numbers (contiguous form only); null: the column is the point number
    float const* pIntensity;    ///< optional, one float a point (contiguous form only)
    float const* const* ppRowXYZ;       ///< row form of the coordinates (used when non-null)
    int32_t const* const* ppRowPixels;  ///< row form of the pixels (optional; a null row has none)
};

/// File formats of KoIoWritePointCloud.
enum EKoIoFormat : uint32_t {
    KoIoPlyBinary = 0,  ///< PLY, binary little-endian
    KoIoPlyAscii = 1,
    KoIoPcdBinary = 2,
    KoIoPcdAscii = 3,
    KoIoCsv = 4,
    KoIoNpy = 5,        ///< numpy .npy version 1.0, little-endian
};

/// What happens to undefined points of a plain list (height 1). An organized
/// cloud always keeps them, as NaN, so that rows and columns stay in place.
enum EKoIoUndefined : uint32_t {
    KoIoUndefinedOmit = 0,  ///< left out of the file
    KoIoUndefinedNaN = 1,   ///< written with NaN coordinates
};

/// Optional per-point fields (a bit mask). A field is written only when it
/// is asked for and the cloud carries it (the point number is always
/// available: the column stands in for it).
enum EKoIoField : uint32_t {
    KoIoFieldIndex = 0x1,      ///< "index", unsigned 32-bit
    KoIoFieldPixels = 0x2,     ///< "left_x", "left_y", "right_x", "right_y", signed 32-bit
    KoIoFieldIntensity = 0x4,  ///< "intensity", float
};

/// Options of KoIoWritePointCloud.
struct SKoIoWriteOptions {
    uint32_t nFormat;     ///< EKoIoFormat
    uint32_t nUndefined;  ///< EKoIoUndefined (plain lists only)
    uint32_t nFields;     ///< EKoIoField bits
    uint32_t nReserved;   ///< 0
    char const* pszComment;  ///< optional single line written into the header (PLY, PCD, CSV); may be null
};

/// Fills the options with the defaults: binary PLY, undefined points left
/// out, no optional field, no comment.
TARSA_EXTERN_C void KoIoDefaultWriteOptions(SKoIoWriteOptions* options);

/// A short English text for an io result code ("bad argument", ...).
TARSA_EXTERN_C char const* KoIoResultText(int32_t code);
