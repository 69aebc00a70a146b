/// @file
/// Point-cloud files that PCL, Open3D and numpy load: PLY (binary
/// little-endian or ASCII), PCD (binary or ASCII), CSV and numpy .npy.
///
/// Coordinates are written as float x, y, z (PCL's and Open3D's point types
/// read them directly), followed by the optional fields the options ask for.
/// Every format but .npy says in its header whether undefined points were
/// left out or kept as NaN ("undefined points: omitted" / "undefined points:
/// NaN"); a .npy file keeps them as NaN rows exactly when its shape is the
/// cloud's full size. docs/formats.md describes every file.
///
///     SKoIoWriteOptions options;
///     KoIoDefaultWriteOptions(&options);      // binary PLY, undefined points left out
///     options.nFields = KoIoFieldIndex;
///     SKoIoError error;
///     if (KoIoWritePointCloud("profile.ply", &cloud, &options, &error) != KoIoOk) { ... error.szText ... }
#pragma once

#include <cstdint>

#include "tarsa/io/io_types.h"

/// Writes the cloud to path in the options' format (null options: the
/// defaults). A file that cannot be written completely is removed. Returns
/// KoIoOk or an EKoIoResult; KoIoNoData when a plain list has no defined
/// point to write with KoIoUndefinedOmit is not an error: the file is written
/// with 0 points and the result is KoIoOk.
TARSA_EXTERN_C int32_t KoIoWritePointCloud(char const* path, SKoIoCloud const* cloud,
                                           SKoIoWriteOptions const* options, SKoIoError* error);

/// Element types of KoIoWriteNpyArray.
enum EKoNpyType : uint32_t {
    KoNpyFloat32 = 0,  ///< '<f4'
    KoNpyFloat64 = 1,  ///< '<f8'
    KoNpyUInt16 = 2,   ///< '<u2'
    KoNpyUInt32 = 3,   ///< '<u4'
    KoNpyInt32 = 4,    ///< '<i4'
};

/// Writes a C-ordered array of ndim (1 to 8) dimensions as a numpy .npy file
/// (format version 1.0). data holds the product of the shape elements in the
/// host's byte order; they are written little-endian.
TARSA_EXTERN_C int32_t KoIoWriteNpyArray(char const* path, uint32_t type, uint32_t ndim, uint64_t const* shape,
                                         void const* data, SKoIoError* error);
