/// @file
/// The laser peak/valley result (detect type 3): the peaks and valleys the
/// device found along one laser profile, each as a numbered 3D position and a
/// numbered left/right pixel pair. The arrays belong to the result and stay
/// valid until its next SetResultData or until it goes back to its pool.
#pragma once

#include "tarsa/points.h"
#include "tarsa/results/detect_result.h"
#include "tarsa/results/pool.h"

/// The result of a laser peak and valley detection (detect type 3), drawn from
/// its pool. Coordinates in millimetres, pixels in the eye images.
class TARSA_INTERFACE IKoDetectLaserPeakValleyResult : public IKoDetectResult {
public:
    unsigned int GetType() override { return 3; }

    /// Each stores the number of elements in count and returns the first.
    virtual SKoNL3DPosition* Get3DPeakResult(int& count) = 0;
    /// The valleys in 3D and their number in count; null when there are none.
    virtual SKoNL3DPosition* Get3DValleyResult(int& count) = 0;
    /// The peaks in the eye images, matching the 3D peaks.
    virtual SKoNL2DPosition* Get2DPeakResult(int& count) = 0;
    /// The valleys in the eye images, matching Get3DValleyResult.
    virtual SKoNL2DPosition* Get2DValleyResult(int& count) = 0;
};
