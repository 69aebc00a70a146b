/// @file
/// Result of the circle detection (detect type 12).
///
/// The device reports circular features in 3D, grouped into objects; the
/// result adds the left and right image position of each circle's centre point
/// and of each of its points by projecting them with the frame's Q matrix.
/// Object i of the 2D list matches object i of the 3D list, circle j circle j
/// and point k point k. Point2, Point3 and Points2 have no image counterpart.
/// All arrays belong to the result and stay valid until it is filled again or
/// goes back to its pool.
#pragma once

#include <cstdint>

#include "tarsa/points.h"
#include "tarsa/results/pool.h"  // IKoDetectResult, complete with its pool
#include "tarsa/results/roi_rect.h"

/// The kind of a circle object, as the device's algorithm names it; the
/// library passes it through.
enum EKoNL3DCircleType : int32_t {
    KoNL3DCircleTypeDefault = 0,
};

/// One circle in 3D (millimetres, device coordinates).
struct SKoNL3DCircleResult {
    float Value;  ///< the circle's value as the device's algorithm reports it (passed through)
    SKoNL3DPointF Point;  ///< projected into the images
    SKoNL3DPointF Point2;  ///< a second reference point of the circle, not projected
    SKoNL3DPointF Point3;  ///< a third reference point of the circle, not projected
    SKoNL3DPointF* Points;   ///< PointCount elements, projected
    SKoNL3DPointF* Points2;  ///< PointCount elements
    uint32_t PointCount;  ///< the number of elements of Points and Points2
};

/// One circle in the two eye images (pixels).
struct SKoNL2DCircleResult {
    double Value;  ///< the circle's value, as in SKoNL3DCircleResult
    SKoNL2DPoint LeftPoint;  ///< Point in the left image
    SKoNL2DPoint RightPoint;  ///< Point in the right image
    SKoNL2DPoint* LeftPoints;  ///< Points in the left image
    SKoNL2DPoint* RightPoints;  ///< Points in the right image
    uint32_t PointCount;  ///< the number of elements of LeftPoints and RightPoints
};

/// One circle object in 3D: its kind, its regions in the images and its circles.
struct SKoNL3DCircleObjectResult {
    EKoNL3DCircleType CircleType;  ///< the object's kind
    SKoNLROIRect LeftRegion;  ///< the object's region in the left image, pixels
    SKoNLROIRect RightRegion;  ///< the object's region in the right image, pixels
    SKoNL3DCircleResult* Circles;  ///< CircleCount circles, owned by the result
    uint32_t CircleCount;  ///< the number of circles
};

/// One circle object in the eye images, matching SKoNL3DCircleObjectResult.
struct SKoNL2DCircleObjectResult {
    EKoNL3DCircleType CircleType;  ///< the object's kind
    SKoNLROIRect LeftRegion;  ///< the object's region in the left image, pixels
    SKoNLROIRect RightRegion;  ///< the object's region in the right image, pixels
    SKoNL2DCircleResult* Circles;  ///< CircleCount circles, owned by the result
    uint32_t CircleCount;  ///< the number of circles
};

/// The result of a circle detection (detect type 12), drawn from its pool.
class TARSA_INTERFACE IKoDetectCircleResult : public IKoDetectResult {
public:
    unsigned int GetType() override { return 12; }
    /// The number of circle objects.
    virtual int GetCircleResultCnt() = 0;
    /// The 3D objects; count receives their number.
    virtual SKoNL3DCircleObjectResult* GetCircle3DResult(int& count) = 0;
    /// The image objects; count receives their number.
    virtual SKoNL2DCircleObjectResult* GetCircle2DResult(int& count) = 0;
};
