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
    /// The frame's time stamp, microseconds of the device clock made monotonic.
    virtual unsigned long long GetTimeStamp() = 0;
};
