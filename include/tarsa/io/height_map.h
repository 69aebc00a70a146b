/// @file
/// A height map of an organized cloud as a 16-bit grey PNG, a JSON sidecar
/// and an 8-bit shaded preview PNG.
///
/// Pixel (column c, row r) is point c of row r of the cloud. A pixel value v
/// of 1 to 65535 stands for z = z_offset + z_scale * v (device units); 0 is
/// "no point". z_scale and z_offset are stated in the PNG's tEXt chunks
/// ("z_scale", "z_offset", "no_data") and in the sidecar JSON. The preview
/// shows height as brightness (nearer the device is brighter: smaller z is
/// higher) with hill shading lit from the upper left; no point is black.
#pragma once

#include <cstdint>

#include "tarsa/io/io_types.h"

/// How z is quantised. With dScale 0 the scale and offset are chosen from
/// the cloud's z range so that its lowest z is value 1 and its highest 65535.
struct SKoHeightMapOptions {
    double dScale;   ///< device units per count (> 0), or 0: from the z range
    double dOffset;  ///< z of value 0 when dScale is given
};

/// What a height map holds.
struct SKoHeightMapInfo {
    double dScale;  ///< z per count used (device units, millimetres)
    double dOffset;  ///< z of value 0 used
    uint32_t nWidth;  ///< width in pixels (points per row)
    uint32_t nHeight;  ///< height in pixels (rows)
    uint64_t nDefined;  ///< pixels with a point
    uint64_t nClipped;  ///< points outside the 16-bit range of a given scale (stored as 1 or 65535)
    float fZMin;  ///< lowest z of a defined point, millimetres
    float fZMax;  ///< highest z of a defined point, millimetres
};

/// Writes the height map of the cloud to pngPath, and when they are non-null
/// the JSON sidecar to jsonPath and the shaded preview to previewPath. Null
/// options: the scale from the z range. info may be null. Returns KoIoOk,
/// KoIoNoData when the cloud has no defined point, or another EKoIoResult.
TARSA_EXTERN_C int32_t KoIoWriteHeightMap(char const* pngPath, char const* jsonPath, char const* previewPath,
                                          SKoIoCloud const* cloud, SKoHeightMapOptions const* options,
                                          SKoHeightMapInfo* info, SKoIoError* error);
