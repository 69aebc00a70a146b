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

/// One laser profile of a detection, with its eye images.
///
/// Ownership: the host holds one reference from DetectLaser or from the data
/// callback's AddRef; KoSafeRelease frees the block (blocks are not pooled).
class TARSA_INTERFACE IKoLaserEyeResultBlock : public IKoBaseDataBlock {
public:
    /// Takes new after-processing parameters; an equal record changes nothing.
    virtual void ProcessData(SKoLaserResultAfterProcParam const& param) = 0;
    /// The frame's time stamp: the device's stamp made monotonic, in
    /// microseconds of the device's clock counted from its own counter (restarts
    /// with StartDetect).
    virtual unsigned long long GetOriTimeStamp() = 0;
    /// The frame's index: the device's 12-bit counter made monotonic (restarts
    /// with StartDetect).
    virtual unsigned long long GetOriFrameIndex() = 0;
    /// Always 0: the device reports no encoder number.
    virtual unsigned int GetEncodeNo() = 0;
    /// Always 0 with valid set to false: the device reports no swing angle.
    virtual float GetSwingAngle(bool& valid) = 0;
    /// Does nothing: the device has no scan end marker.
    virtual void SetEndOnceScan(unsigned char end) = 0;
    /// Always false.
    virtual bool IsEndOnceScan() = 0;
    /// Always false.
    virtual bool IsEndAngle() = 0;
    /// Stores XOffset, then SecondOffset; returns 0.
    virtual int GetXOffset(double& xOffset, double& secondOffset) = 0;
    /// The 3D array in the given format and the number of kept points.
    virtual void* Get3DResult(EKoResultDataType type, int& count) = 0;
    /// The 2D array (SKoNL2DPosition for format 0, SKoNL2DLRPoint otherwise).
    virtual void* Get2DResult(EKoResultDataType type, int& count) = 0;
    /// Not provided by this block: returns -1 and writes nothing (use Get3DResult
    /// and Get2DResult).
    virtual int GetResult(EKoResultDataType type, void* points3D, void* points2D, int& count) = 0;
    /// Always true: every profile carries its frame index.
    virtual bool IsValidFrameIndex() = 0;
    /// Always 0: the block has no debug data to save.
    virtual unsigned int QuerySaveDataTotleSize() = 0;
    /// Does nothing: the block has no debug data to save.
    virtual void SaveData(char const* path, double value, IKoDebugSaveProgress* progress) = 0;
    /// Points kept by the last decoding.
    virtual unsigned int GetOriPointCount() = 0;
    /// Does nothing: the block computes no volume.
    virtual void GetVolume(SKoCoalBlockData* data, float* volume) = 0;
    /// Always 0.
    virtual unsigned int GetBlockID() = 0;
    /// Always false.
    virtual bool IsLastLine() = 0;
    /// Ignores the data: the block keeps no additional data.
    virtual void SetAdditionData(IKoUnknown* data) { (void)data; }
    /// Always false, with nothing written: the block keeps no additional data.
    virtual bool QueryAdditionData(IKoUnknown** data)
    {
        (void)data;
        return false;
    }
    /// Does nothing.
    virtual void Dump(char const* path) { (void)path; }
};
