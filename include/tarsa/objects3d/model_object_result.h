/// @file
/// The 3D model object result (detect type 11): per recognised object a
/// wire-frame description (grab point, points, line and panel records) in 3D
/// and projected into both eye images, the object's type, plus the measured
/// lines of the frame and optionally an image.
///
/// Pointers handed out stay valid until the result's next decoding or its
/// return to its pool.
#pragma once

#include <cstdint>
#include <vector>

#include "tarsa/detect/line_records.h"
#include "tarsa/points.h"
#include "tarsa/results/detect_result.h"
#include "tarsa/results/pool.h"

/// A line record of an object's wire frame: two 32-bit values as the device
/// sends them.
struct SKoNL3DObjectLine {
    uint32_t Value[2];  ///< the two values, as sent
};
static_assert(sizeof(SKoNL3DObjectLine) == 8, "SKoNL3DObjectLine is two 32-bit values");

/// A panel record of an object's wire frame.
struct SKo3DObjectPanelInfo {
    std::vector<uint32_t> Values;  ///< the panel's values, as sent
};

/// One recognised object in 3D (millimetres, device coordinates).
struct SKo3DObject3DInfo {
    SKoNL3DPoint GrabPoint;  ///< the first grab point of the object, 0 when it has none
    std::vector<SKoNL3DPoint> Points;  ///< the object's wire-frame points
    std::vector<SKoNL3DObjectLine> Lines;  ///< the object's line records
    std::vector<SKo3DObjectPanelInfo> Panels;  ///< the object's panel records
};

/// The object as seen by the two eyes; pixels are truncated toward zero.
struct SKo3DObject2DInfo {
    SKoNL2DPoint LeftGrabPoint;  ///< the grab point in the left image
    SKoNL2DPoint RightGrabPoint;  ///< the grab point in the right image
    std::vector<SKoNL2DPoint> LeftPoints;  ///< the wire-frame points in the left image
    std::vector<SKoNL2DPoint> RightPoints;  ///< the wire-frame points in the right image
    std::vector<SKoNL3DObjectLine> Lines;  ///< the object's line records (as in 3D)
    std::vector<SKo3DObjectPanelInfo> Panels;  ///< the object's panel records (as in 3D)
};

/// One recognised object: its type, and its description in 3D and in the images.
struct SKo3DObjectInfo {
    uint32_t Type;  ///< the device's object type; 0 when the frame gave none
    SKo3DObject3DInfo Info3D;  ///< the object in 3D
    SKo3DObject2DInfo Info2D;  ///< the object in the two eye images
};

/// The result of a 3D model object detection (detect type 11), drawn from its pool.
class TARSA_INTERFACE IKoDetect3DObjectResult : public IKoDetectResult {
public:
    unsigned int GetType() override { return 11; }

    /// The number of recognised objects.
    virtual int Get3DObjectResultCnt() = 0;
    /// The type of object i; 0xFFFFFFFF when i is out of range.
    virtual unsigned int Get3DObjectType(int index) = 0;
    /// Object i's 3D information; null when i is out of range.
    virtual SKo3DObject3DInfo* Get3DObjectResult(int index) = 0;
    /// Object i's 2D information; null when i is out of range.
    virtual SKo3DObject2DInfo* Get2DObjectResult(int index) = 0;
    /// Object i's grab point (the first field of its 3D information); null
    /// when i is out of range.
    virtual SKoNL3DPoint* Get3DObjectGrabPoint(int index) = 0;
    /// The measured lines and their number in count; null when there are none.
    virtual SKoNL3DLineResult* Get3DLineResult(int& count) = 0;
    /// The measured lines in the eye images, matching Get3DLineResult; null when
    /// there are none.
    virtual SKoNL2DLineResult* Get2DLineResult(int& count) = 0;
};
