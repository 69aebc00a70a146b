/// @file
/// Point and pixel records shared by the base layer and the result objects.
///
/// The 3D records are the output formats of laser points; EKoResultDataType
/// names which pair of 3D and 2D records a query asks for.
#pragma once

#include <cstdint>

#pragma pack(push, 4)

/// One image pixel: x then y, signed 32-bit.
struct SKoNL2DPoint {
    int32_t x;  ///< column, in pixels from the image's left edge
    int32_t y;  ///< row, in pixels from the image's top edge
};
static_assert(sizeof(SKoNL2DPoint) == 8, "SKoNL2DPoint is two 32-bit integers");

/// The pixels of one 3D point in the two eye images, left first.
struct SKoNL2DLRPoint {
    SKoNL2DPoint left;  ///< pixel in the left eye's image
    SKoNL2DPoint right;  ///< pixel in the right eye's image
};
static_assert(sizeof(SKoNL2DLRPoint) == 16, "SKoNL2DLRPoint is two pixels");

/// A 3D point in the device's coordinates.
struct SKoNL3DPoint {
    double x;  ///< x in millimetres: along the laser line
    double y;  ///< y in millimetres
    double z;  ///< z in millimetres: distance from the device
};
static_assert(sizeof(SKoNL3DPoint) == 24, "SKoNL3DPoint is three doubles");

/// A 3D point in single precision.
struct SKoNL3DPointF {
    float x;  ///< x in millimetres
    float y;  ///< y in millimetres
    float z;  ///< z in millimetres
};
static_assert(sizeof(SKoNL3DPointF) == 12, "SKoNL3DPointF is three floats");

/// A numbered 3D point. It is also the device's 32-byte laser point record:
/// nReserved carries the record's second word unchanged.
struct SKoNL3DPosition {
    uint32_t nIndex;  ///< number of the point along the profile (0 first)
    uint32_t nReserved;  ///< the record's second word, passed on unchanged
    double x;  ///< x in millimetres: along the laser line
    double y;  ///< y in millimetres
    double z;  ///< z in millimetres: distance from the device
};
static_assert(sizeof(SKoNL3DPosition) == 32, "SKoNL3DPosition is the 32-byte point record");

/// A numbered pair of eye pixels (left first), the image side of SKoNL3DPosition.
struct SKoNL2DPosition {
    uint32_t nIndex;  ///< number of the point, as in SKoNL3DPosition
    SKoNL2DPoint left;  ///< pixel in the left eye's image
    SKoNL2DPoint right;  ///< pixel in the right eye's image
};
static_assert(sizeof(SKoNL2DPosition) == 20, "SKoNL2DPosition is a number and two pixels");

/// Point cloud records. The payload carries only x, y and z; the further words
/// (colour, grey value, intensity, reserved) are written as 0.
struct SKoNLPointXYZ {
    float x;  ///< x in millimetres
    float y;  ///< y in millimetres
    float z;  ///< z in millimetres
    uint32_t nData;  ///< always 0
};
static_assert(sizeof(SKoNLPointXYZ) == 16, "SKoNLPointXYZ is 16 bytes");

/// A point cloud record with a colour word (written as 0).
struct SKoNLPointXYZRGBA {
    float x;  ///< x in millimetres
    float y;  ///< y in millimetres
    float z;  ///< z in millimetres
    uint32_t nRGBA;  ///< colour, always 0
};
static_assert(sizeof(SKoNLPointXYZRGBA) == 16, "SKoNLPointXYZRGBA is 16 bytes");

/// A point cloud record with a grey value (written as 0).
struct SKoNLPointXYZGray {
    float x;  ///< x in millimetres
    float y;  ///< y in millimetres
    float z;  ///< z in millimetres
    uint32_t nGray;  ///< grey value, always 0
};
static_assert(sizeof(SKoNLPointXYZGray) == 16, "SKoNLPointXYZGray is 16 bytes");

/// A point cloud record with an intensity (written as 0).
struct SKoNLPointXYZI {
    float x;  ///< x in millimetres
    float y;  ///< y in millimetres
    float z;  ///< z in millimetres
    float fIntensity;  ///< intensity, always 0
    uint32_t nReserved[4];  ///< always 0
};
static_assert(sizeof(SKoNLPointXYZI) == 32, "SKoNLPointXYZI is 32 bytes");

/// A double-precision point cloud record with a colour word (written as 0).
struct SKoNLPointRGBA_D {
    double x;  ///< x in millimetres
    double y;  ///< y in millimetres
    double z;  ///< z in millimetres
    uint32_t nRGBA;  ///< colour, always 0
    uint32_t nReserved;  ///< always 0
};
static_assert(sizeof(SKoNLPointRGBA_D) == 32, "SKoNLPointRGBA_D is 32 bytes");

#pragma pack(pop)

/// Output format of laser points: which 3D record (and 2D record) a query
/// fills. Format 0 pairs SKoNL3DPosition with SKoNL2DPosition; every other
/// format pairs its 3D record with SKoNL2DLRPoint.
enum EKoResultDataType : uint32_t {
    KoResultData3DPosition = 0,    ///< SKoNL3DPosition / SKoNL2DPosition
    KoResultData3DPointF = 1,      ///< SKoNL3DPointF / SKoNL2DLRPoint
    KoResultDataPointXYZ = 2,      ///< SKoNLPointXYZ
    KoResultDataPointXYZRGBA = 3,  ///< SKoNLPointXYZRGBA
    KoResultDataPointXYZGray = 4,  ///< SKoNLPointXYZGray
    KoResultDataPointXYZI = 5,     ///< SKoNLPointXYZI
    KoResultDataPointRGBA_D = 6,   ///< SKoNLPointRGBA_D
};
