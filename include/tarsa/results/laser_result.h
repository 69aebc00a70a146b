/// @file
/// The laser detection result: one laser profile as a pooled result object
/// (detect type 0). Points come as SKoNL3DPosition / SKoNL2DPosition arrays
/// owned by the result; they stay valid until its next decoding or until it
/// goes back to its pool.
#pragma once

#include "tarsa/points.h"
#include "tarsa/results/detect_result.h"
#include "tarsa/results/laser_param.h"

/// A laser profile of a detection (detect types 0, 1, 17, 20 and 21), drawn
/// from its pool: the host holds one reference and releases it to return the
/// result. Decoding is lazy, as for IKoLaserEyeResultBlock.
class TARSA_INTERFACE IKoDetectLaserResult : public IKoDetectResult, public IKoDetectResultDebug {
public:
    unsigned int GetType() override { return 0; }

    /// Takes new after-processing parameters; an equal record changes
    /// nothing. Returns 0.
    virtual int ProcessResult(SKoLaserResultAfterProcParam const& param) = 0;
    /// Does nothing: the device sends no colour image.
    virtual void QueryColorSurface(IKoSurface** color) = 0;
    /// The SKoNL3DPosition array and the number of kept points.
    virtual void* Get3DResult(EKoResultDataType type, int& count) = 0;
    /// The SKoNL2DPosition array and the number of kept points.
    virtual void* Get2DResult(EKoResultDataType type, int& count) = 0;
    /// Stores XOffset, then SecondOffset.
    virtual void GetOffsetValue(double& xOffset, double& secondOffset) = 0;
    /// Always 0: the device reports no encoder number.
    virtual unsigned int GetEncodeNo() = 0;
    /// Always 0 with valid set to false: the device reports no swing angle.
    virtual float GetSwingAngle(bool& valid) = 0;
    /// Always false.
    virtual bool IsEndOnceScan() = 0;
    /// Does nothing: the payload is kept until the result goes back to its pool.
    virtual void ClearSourceData() = 0;
    /// Does nothing.
    virtual void Dump(char const* path) = 0;
};
