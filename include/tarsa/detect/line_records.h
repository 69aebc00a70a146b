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
    double Reserved0;
    double LeftX;  ///< left image, pixels
    double LeftY;
    double Reserved1;
    double RightX;  ///< right image, pixels
    double RightY;
    double Reserved2;
    double X;  ///< 3D
    double Y;
    double Z;
    double Reserved3[3];
};
static_assert(sizeof(SKoAlgoPoint) == 104, "SKoAlgoPoint is the 104-byte wire record");

/// One line: two end points and one side value (216 bytes).
struct SKoAlgoLineResult {
    SKoAlgoPoint Points[2];
    double SideValue;
};
static_assert(sizeof(SKoAlgoLineResult) == 216, "SKoAlgoLineResult is the 216-byte wire record");

/// One rectangle: four corners and one side value per side (448 bytes).
struct SKoAlgoRectResult {
    SKoAlgoPoint Points[4];
    double SideValue[4];
};
static_assert(sizeof(SKoAlgoRectResult) == 448, "SKoAlgoRectResult is the 448-byte wire record");

/// One triangle: three corners and one side value per side (336 bytes).
struct SKoAlgoTriangleResult {
    SKoAlgoPoint Points[3];
    double SideValue[3];
};
static_assert(sizeof(SKoAlgoTriangleResult) == 336, "SKoAlgoTriangleResult is the 336-byte wire record");

/// A line in the two eye images: end points 1 and 2 in the left image, then in
/// the right image, then the side value as the device reported it.
struct SKoNL2DLineResult {
    SKoNL2DPoint LeftPoint[2];
    SKoNL2DPoint RightPoint[2];
    double SideValue;
};
static_assert(sizeof(SKoNL2DLineResult) == 40, "SKoNL2DLineResult layout");

/// A line in 3D: end points 1 and 2, then the side value.
struct SKoNL3DLineResult {
    SKoNL3DPoint Point[2];
    double SideValue;
};
static_assert(sizeof(SKoNL3DLineResult) == 56, "SKoNL3DLineResult layout");

struct SKoNL2DRectResult {
    SKoNL2DPoint LeftPoint[4];
    SKoNL2DPoint RightPoint[4];
    double SideValue[4];
};
static_assert(sizeof(SKoNL2DRectResult) == 96, "SKoNL2DRectResult layout");

struct SKoNL3DRectResult {
    SKoNL3DPoint Point[4];
    double SideValue[4];
};
static_assert(sizeof(SKoNL3DRectResult) == 128, "SKoNL3DRectResult layout");

struct SKoNL2DTriangleResult {
    SKoNL2DPoint LeftPoint[3];
    SKoNL2DPoint RightPoint[3];
    double SideValue[3];
};
static_assert(sizeof(SKoNL2DTriangleResult) == 72, "SKoNL2DTriangleResult layout");

struct SKoNL3DTriangleResult {
    SKoNL3DPoint Point[3];
    double SideValue[3];
};
static_assert(sizeof(SKoNL3DTriangleResult) == 96, "SKoNL3DTriangleResult layout");
