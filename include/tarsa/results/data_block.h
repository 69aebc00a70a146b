/// @file
/// Data block interfaces: the delivery form of one frame's data.
#pragma once

#include "tarsa/unknown.h"

class IKoSurface;

/// A block of decoded data handed to a host's callback.
class TARSA_INTERFACE IKoDataBlock : public IKoUnknown {
public:
    ~IKoDataBlock() override = default;
};

/// A data block of one frame: its images, frame index and time stamp.
class TARSA_INTERFACE IKoBaseDataBlock : public IKoDataBlock {
public:
    /// The left and right eye images, each with a reference added (null where
    /// the frame carried none).
    virtual bool QuerySurface(IKoSurface** left, IKoSurface** right) = 0;
    /// Does nothing: the device sends no colour image.
    virtual void QueryColorSurface(IKoSurface** color) = 0;
    /// The frame's index (monotonic, restarts with StartDetect).
    virtual unsigned long long GetFrameIndex() = 0;
    /// The frame's time stamp, the device's stamp made monotonic: microseconds
    /// of the device clock for the time-stamp kinds 1 and 2 of the property
    /// word, the raw tick count times one million for kind 0, counted from the
    /// device's own counter (the first frame carries its own stamp). The
    /// host's receive time of the frame is IKoTarsaStreamHealthInterface::
    /// GetBlockReceiveTime (tarsa/device/stream_health.h).
    virtual unsigned long long GetTimeStamp() = 0;
};
