// What the device finder tells whoever searches with it.
#pragma once

#include "tarsa/device/device_types.h"

// Not counted: the searcher outlives its search. The finder calls only
// OnFindNewDevice, one reply at a time.
class IKoDeviceFinderNotify {
public:
    // 1: not called by the finder.
    virtual void OnBeginSearch() = 0;
    // 2: a device replied; the record is valid only during the call.
    virtual void OnFindNewDevice(SKoNLTarsaDeviceInfoEx* info) = 0;
    // 3: not called by the finder.
    virtual void OnEndSearch(unsigned int status) = 0;

protected:
    ~IKoDeviceFinderNotify() = default;
};
