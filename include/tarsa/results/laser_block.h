/// @file
/// The laser result block: one laser profile (3D points, their eye pixels and
/// the two eye images) delivered to the host's data callback.
///
/// Decoding is lazy and cached: the first query decodes the payload into the
/// format it names; later queries of the same format reuse it; new
/// after-processing parameters or another format decode again. The arrays
/// returned stay valid until the block's next decoding or its destruction.
/// A block is used by one thread at a time.
#pragma once

#include "tarsa/points.h"
#include "tarsa/results/data_block.h"
#include "tarsa/results/detect_result.h"
#include "tarsa/results/laser_param.h"

struct SKoCoalBlockData;

class TARSA_INTERFACE IKoLaserEyeResultBlock : public IKoBaseDataBlock {
public:
    /// Takes new after-processing parameters; an equal record changes nothing.
    virtual void ProcessData(SKoLaserResultAfterProcParam const& param) = 0;
    virtual unsigned long long GetOriTimeStamp() = 0;
    virtual unsigned long long GetOriFrameIndex() = 0;
    virtual unsigned int GetEncodeNo() = 0;
    virtual float GetSwingAngle(bool& valid) = 0;
    virtual void SetEndOnceScan(unsigned char end) = 0;
    virtual bool IsEndOnceScan() = 0;
    virtual bool IsEndAngle() = 0;
    /// Stores XOffset, then SecondOffset; returns 0.
    virtual int GetXOffset(double& xOffset, double& secondOffset) = 0;
    /// The 3D array in the given format and the number of kept points.
    virtual void* Get3DResult(EKoResultDataType type, int& count) = 0;
    /// The 2D array (SKoNL2DPosition for format 0, SKoNL2DLRPoint otherwise).
    virtual void* Get2DResult(EKoResultDataType type, int& count) = 0;
    virtual int GetResult(EKoResultDataType type, void* points3D, void* points2D, int& count) = 0;
    virtual bool IsValidFrameIndex() = 0;
    virtual unsigned int QuerySaveDataTotleSize() = 0;
    virtual void SaveData(char const* path, double value, IKoDebugSaveProgress* progress) = 0;
    /// Points kept by the last decoding.
    virtual unsigned int GetOriPointCount() = 0;
    virtual void GetVolume(SKoCoalBlockData* data, float* volume) = 0;
    virtual unsigned int GetBlockID() = 0;
    virtual bool IsLastLine() = 0;
    virtual void SetAdditionData(IKoUnknown* data) { (void)data; }
    virtual bool QueryAdditionData(IKoUnknown** data)
    {
        (void)data;
        return false;
    }
    virtual void Dump(char const* path) { (void)path; }
};
