/// @file
/// Interfaces the host implements and hands to a device.
///
/// None of these is counted by the device except IKoDeviceNotify (in
/// tarsa/base/device_notify.h): whoever registers a callback keeps it alive
/// while it stays registered. Callbacks run on the connection's receive
/// thread and must not issue device commands from inside the call.
#pragma once

#include "tarsa/unknown.h"

class IKoDevice;
class IKoDetectResult;
class IKoLaserEyeResultBlock;
class IKoSurface;

/// Device events with a payload. The device calls only the first operation:
/// 131 detect parameter reply, 135 third circle detect parameter reply,
/// 136 object arrives, 137 object leaves. The data is valid during the call.
class TARSA_INTERFACE IKoTarsaDeviceCallBack {
public:
    /// 1
    virtual void OnDeviceCallBack(unsigned int code, void* data, int length) = 0;

protected:
    ~IKoTarsaDeviceCallBack() = default;
};

/// Receiver of continuous results given to BeginGetAutoDetect. The device
/// calls only the fourth operation, with a laser result block that the
/// receiver AddRefs if it keeps it; the first three are for hosts that feed
/// the same receiver from other sources.
class TARSA_INTERFACE IKoEyeDeviceDataCallBack {
public:
    /// 1: images of both eyes.
    virtual void OnEyeImage(IKoSurface* left, IKoSurface* right) = 0;
    /// 2: one result object.
    virtual void OnDetectResult(IKoDetectResult* result) = 0;
    /// 3: the source stopped delivering.
    virtual void OnDataEnd(unsigned int status) = 0;
    /// 4: one laser result block of a continuous detection.
    virtual void OnLaserEyeResultBlock(IKoLaserEyeResultBlock* block) = 0;

protected:
    ~IKoEyeDeviceDataCallBack() = default;
};

/// Listener of device events (RegisterListener accepts it and does nothing).
class TARSA_INTERFACE IKoDeviceListener {
public:
    /// 1
    virtual void OnDeviceEvent(IKoDevice* device, unsigned int code) = 0;

protected:
    ~IKoDeviceListener() = default;
};

/// A signal a host may wait on (BeginGetAutoDetect does not write one).
class TARSA_INTERFACE IKoSignal : public IKoUnknown {
public:
    /// 1
    virtual void Signal() = 0;
    /// 2: true when signalled within the time.
    virtual bool Wait(unsigned int milliseconds) = 0;
};
