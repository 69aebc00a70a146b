/// @file
/// Data block interfaces: the delivery form of one frame's data.
#pragma once

#include "tarsa/unknown.h"

class IKoSurface;

class TARSA_INTERFACE IKoDataBlock : public IKoUnknown {
public:
    ~IKoDataBlock() override = default;
};

class TARSA_INTERFACE IKoBaseDataBlock : public IKoDataBlock {
public:
    /// The left and right eye images, each with a reference added (null where
    /// the frame carried none).
    virtual bool QuerySurface(IKoSurface** left, IKoSurface** right) = 0;
    virtual void QueryColorSurface(IKoSurface** color) = 0;
    virtual unsigned long long GetFrameIndex() = 0;
    virtual unsigned long long GetTimeStamp() = 0;
};
