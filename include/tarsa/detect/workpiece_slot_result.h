/// @file
/// Result of the workpiece slot detection (detect type 7): the slot's edge
/// lines and corner points, in 3D and as left image positions (the right
/// image positions are always (0, 0)), and an optional image.
#pragma once

#include "tarsa/detect/line_records.h"
#include "tarsa/points.h"
#include "tarsa/results/pool.h"  // IKoDetectResult, complete with its pool

/// The result of a workpiece slot detection (detect type 7), drawn from its pool.
class TARSA_INTERFACE IKoDetectWorkPieceSlotResult : public IKoDetectResult {
public:
    unsigned int GetType() override { return 7; }
    /// Each stores the number of elements and returns the first one.
    virtual SKoNL3DLineResult* Get3DLineResult(int& count) = 0;
    /// The slot's lines in the eye images, matching the 3D lines.
    virtual SKoNL2DLineResult* Get2DLineResult(int& count) = 0;
    /// The slot's corner points in 3D and their number in count; null when there are none.
    virtual SKoNL3DPosition* Get3DConnerPointResult(int& count) = 0;
    /// The corner points in the eye images, matching Get3DConnerPointResult.
    virtual SKoNL2DPosition* Get2DConnerPointResult(int& count) = 0;
};
