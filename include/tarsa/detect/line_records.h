/// @file
/// Records of the line, rectangle and triangle detections.
///
/// The device reports each shape as a fixed-size record of doubles that gives
/// every corner in both eye images and in 3D (the SKoAlgo... wire records).
/// The results hand the host two plain arrays built from them: 2D records with
/// the corner pixels (left image points first, then right image points, as
/// integers truncated toward zero) and 3D records with the corner coordinates.
/// Element i of both arrays describes the i-th shape of the payload.
#pragma once

#include <cstdint>

#include "tarsa/points.h"

/// One corner of a shape as the device's algorithm reports it (wire record,
/// 104 bytes, little-endian doubles). The reserved words are not read.
struct SKoAlgoPoint {
    double Reserved0;  ///< not read
    double LeftX;  ///< column in the left image, pixels
    double LeftY;  ///< row in the left image, pixels
    double Reserved1;  ///< not read
    double RightX;  ///< column in the right image, pixels
    double RightY;  ///< row in the right image, pixels
    double Reserved2;  ///< not read
    double X;  ///< x in millimetres (device coordinates)
    double Y;  ///< y in millimetres
    double Z;  ///< z in millimetres
    double Reserved3[3];  ///< not read
};
static_assert(sizeof(SKoAlgoPoint) == 104, "SKoAlgoPoint is the 104-byte wire record");

/// One line: two end points and one side value (216 bytes).
struct SKoAlgoLineResult {
    SKoAlgoPoint Points[2];  ///< the two end points
    double SideValue;  ///< the side value as the device reported it (the length, in millimetres)
};
static_assert(sizeof(SKoAlgoLineResult) == 216, "SKoAlgoLineResult is the 216-byte wire record");

/// One rectangle: four corners and one side value per side (448 bytes).
struct SKoAlgoRectResult {
    SKoAlgoPoint Points[4];  ///< the four corners
    double SideValue[4];  ///< the side value of each side (its length, in millimetres)
};
static_assert(sizeof(SKoAlgoRectResult) == 448, "SKoAlgoRectResult is the 448-byte wire record");

/// One triangle: three corners and one side value per side (336 bytes).
struct SKoAlgoTriangleResult {
    SKoAlgoPoint Points[3];  ///< the three corners
    double SideValue[3];  ///< the side value of each side (its length, in millimetres)
};
static_assert(sizeof(SKoAlgoTriangleResult) == 336, "SKoAlgoTriangleResult is the 336-byte wire record");

/// A line in the two eye images: end points 1 and 2 in the left image, then in
/// the right image, then the side value as the device reported it.
struct SKoNL2DLineResult {
    SKoNL2DPoint LeftPoint[2];  ///< end points 1 and 2 in the left image
    SKoNL2DPoint RightPoint[2];  ///< end points 1 and 2 in the right image
    double SideValue;  ///< the side value as the device reported it
};
static_assert(sizeof(SKoNL2DLineResult) == 40, "SKoNL2DLineResult layout");

/// A line in 3D: end points 1 and 2, then the side value.
struct SKoNL3DLineResult {
    SKoNL3DPoint Point[2];  ///< end points 1 and 2, millimetres
    double SideValue;  ///< the side value as the device reported it
};
static_assert(sizeof(SKoNL3DLineResult) == 56, "SKoNL3DLineResult layout");

/// A rectangle in the two eye images: corners 1 to 4 in the left image, then
/// in the right image, then the four side values.
struct SKoNL2DRectResult {
    SKoNL2DPoint LeftPoint[4];  ///< corners in the left image
    SKoNL2DPoint RightPoint[4];  ///< corners in the right image
    double SideValue[4];  ///< side values, one per side
};
static_assert(sizeof(SKoNL2DRectResult) == 96, "SKoNL2DRectResult layout");

/// A rectangle in 3D: corners 1 to 4, then the four side values.
struct SKoNL3DRectResult {
    SKoNL3DPoint Point[4];  ///< corners, millimetres
    double SideValue[4];  ///< side values, one per side
};
static_assert(sizeof(SKoNL3DRectResult) == 128, "SKoNL3DRectResult layout");

/// A triangle in the two eye images: corners 1 to 3 in the left image, then
/// in the right image, then the three side values.
struct SKoNL2DTriangleResult {
    SKoNL2DPoint LeftPoint[3];  ///< corners in the left image
    SKoNL2DPoint RightPoint[3];  ///< corners in the right image
    double SideValue[3];  ///< side values, one per side
};
static_assert(sizeof(SKoNL2DTriangleResult) == 72, "SKoNL2DTriangleResult layout");

/// A triangle in 3D: corners 1 to 3, then the three side values.
struct SKoNL3DTriangleResult {
    SKoNL3DPoint Point[3];  ///< corners, millimetres
    double SideValue[3];  ///< side values, one per side
};
static_assert(sizeof(SKoNL3DTriangleResult) == 96, "SKoNL3DTriangleResult layout");
