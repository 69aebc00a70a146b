/// @file
/// Results of the line (code 4), rectangle (code 5) and triangle (code 6)
/// detections.
///
/// Each result holds the shapes of one payload as two arrays: element i of the
/// 3D array and element i of the 2D array describe the same shape. The arrays
/// belong to the result; the pointers stay valid until the result is filled
/// again or goes back to its pool. A result may carry one image of the frame
/// (GetSurface's second output is never written).
#pragma once

#include "tarsa/detect/line_records.h"
#include "tarsa/results/pool.h"  // IKoDetectResult, complete with its pool

/// The result of a line detection (detect type 4), drawn from its pool.
class TARSA_INTERFACE IKoDetectLineResult : public IKoDetectResult {
public:
    unsigned int GetType() override { return 4; }
    /// The 3D lines; count receives their number.
    virtual SKoNL3DLineResult* Get3DResult(int& count) = 0;
    /// The image lines; count receives their number.
    virtual SKoNL2DLineResult* Get2DResult(int& count) = 0;
};

/// The result of a rectangle detection (detect type 5), drawn from its pool.
class TARSA_INTERFACE IKoDetectRectResult : public IKoDetectResult {
public:
    unsigned int GetType() override { return 5; }
    /// The rectangles in 3D and their number in count; null when there are none.
    virtual SKoNL3DRectResult* Get3DResult(int& count) = 0;
    /// The rectangles in the eye images, matching Get3DResult.
    virtual SKoNL2DRectResult* Get2DResult(int& count) = 0;
};

/// The result of a triangle detection (detect type 6), drawn from its pool.
class TARSA_INTERFACE IKoDetectTriangleResult : public IKoDetectResult {
public:
    unsigned int GetType() override { return 6; }
    /// The triangles in 3D and their number in count; null when there are none.
    virtual SKoNL3DTriangleResult* Get3DResult(int& count) = 0;
    /// The triangles in the eye images, matching Get3DResult.
    virtual SKoNL2DTriangleResult* Get2DResult(int& count) = 0;
};
