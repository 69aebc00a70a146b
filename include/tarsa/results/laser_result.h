/// @file
/// The laser detection result: one laser profile as a pooled result object
/// (detect type 0). Points come as SKoNL3DPosition / SKoNL2DPosition arrays
/// owned by the result; they stay valid until its next decoding or until it
/// goes back to its pool.
#pragma once

#include "tarsa/points.h"
#include "tarsa/results/detect_result.h"
#include "tarsa/results/laser_param.h"

class TARSA_INTERFACE IKoDetectLaserResult : public IKoDetectResult, public IKoDetectResultDebug {
public:
    unsigned int GetType() override { return 0; }

    /// Takes new after-processing parameters; an equal record changes
    /// nothing. Returns 0.
    virtual int ProcessResult(SKoLaserResultAfterProcParam const& param) = 0;
    virtual void QueryColorSurface(IKoSurface** color) = 0;
    /// The SKoNL3DPosition array and the number of kept points.
    virtual void* Get3DResult(EKoResultDataType type, int& count) = 0;
    /// The SKoNL2DPosition array and the number of kept points.
    virtual void* Get2DResult(EKoResultDataType type, int& count) = 0;
    /// Stores XOffset, then SecondOffset.
    virtual void GetOffsetValue(double& xOffset, double& secondOffset) = 0;
    virtual unsigned int GetEncodeNo() = 0;
    virtual float GetSwingAngle(bool& valid) = 0;
    virtual bool IsEndOnceScan() = 0;
    virtual void ClearSourceData() = 0;
    virtual void Dump(char const* path) = 0;
};
