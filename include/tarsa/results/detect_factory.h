/// @file
/// The detect factory: makes the result object of the device's current detect
/// type from a result frame's payload, laser blocks, and detector objects.
///
/// The factory owns one pool per result kind; results it hands out carry one
/// reference for the caller and go back to their pool at the caller's last
/// Release. The factory holds no lock: its pools lock themselves.
#pragma once

#include "tarsa/export.h"
#include "tarsa/results/detect_result.h"
#include "tarsa/results/result_data_mem_block.h"
#include "tarsa/results/roi_rect.h"
#include "tarsa/unknown.h"

class IKoDevice;
class IKoDetect;
class IKoLaserEyeResultBlock;
class IKoRandomMemBlockPool;
class IKoSurfacePool;

/// Makes detectors and result objects (the device uses one internally; hosts
/// may use it to decode payloads of their own). Thread-safe.
class TARSA_INTERFACE IKoDetectFactory : public IKoUnknown {
public:
    /// Calibration and framing data of one result frame.
    struct SKoCreateDetectResultParam {
        double QMatrix[16];            ///< 4x4 reprojection matrix, row by row
        unsigned long long TimeStamp;  ///< microseconds of the device clock made monotonic; 0 for a single detection
        unsigned long long FrameIndex;  ///< 0 for a single detection
        SKoNLROIRect LeftROI;           ///< places the left image
        SKoNLROIRect RightROI;  ///< places the right image
        unsigned int FixDisparity;      ///< added to the right-eye x of projected points
    };

    /// A new detector (one reference) for codes 4 to 10, attached to the device
    /// when it is a Tarsa detection device (unattached otherwise, also for a
    /// null device); other codes leave the output as it was. Returns whether
    /// the output is non-null.
    virtual bool CreateDetectObj(unsigned int type, IKoDevice* device, IKoDetect** detect) = 0;
    /// One pooled result of the kind of the code, with one reference for the
    /// caller. The output should be null on entry; it is set only on success.
    virtual bool CreateDetectResult(unsigned int type, IKoTarsaResultDataMemBlock* payload, IKoSurfacePool* surfacePool,
                                    SKoCreateDetectResultParam const& param, IKoDetectResult** result) = 0;
    /// A new (unpooled) laser block over the payload.
    virtual bool CreateDetectLaserBlock(IKoTarsaResultDataMemBlock* payload, IKoRandomMemBlockPool* blockPool,
                                        IKoSurfacePool* surfacePool, SKoCreateDetectResultParam const& param,
                                        IKoLaserEyeResultBlock** block) = 0;
};

/// Creates a detect factory; true when *factory holds a new one with one reference.
TARSA_EXTERN_C bool KoCreateDetectFactory(IKoDetectFactory** factory);
