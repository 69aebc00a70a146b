/// @file
/// The host's notification interface for device events.
#pragma once

#include "tarsa/unknown.h"

class IKoDevice;

/// Implemented by the host and reference counted: the device holds a reference
/// to the sink given to SetNotify and reports work-status changes through it.
class TARSA_INTERFACE IKoDeviceNotify : public IKoUnknown {
public:
    /// 1: a notification code about the device.
    virtual void OnDeviceNotify(IKoDevice* device, unsigned int code) = 0;
};
