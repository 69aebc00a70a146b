/// @file
/// The host's notification interface for device events.
#pragma once

#include "tarsa/unknown.h"

class IKoDevice;

/// Implemented by the host and reference counted: the device holds a reference
/// to the sink given to SetNotify and reports work-status changes through it,
/// from the thread that handed on the frame or failure behind the change: the
/// device's receive thread, or a host thread that was reading the connection
/// while it waited for a result or a command's reply. A notice may issue no
/// command of the same device (its reply would queue behind the notice).
class TARSA_INTERFACE IKoDeviceNotify : public IKoUnknown {
public:
    /// 1: a notification code about the device.
    virtual void OnDeviceNotify(IKoDevice* device, unsigned int code) = 0;
};
