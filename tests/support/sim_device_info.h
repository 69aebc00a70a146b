// The device information a host gets from discovery for a simulated device:
// a Tarsa device (type 1) of protocol 3 with 1280 x 1024 images, at the
// simulator's address.
#pragma once

#include <cstring>
#include <string>

#include "tarsa/device/device_types.h"
#include "tarsa/unknown.h"

namespace tarsa_test {

inline SKoNLTarsaDeviceInfoEx SimDeviceInfo(std::string const& address)
{
    SKoNLTarsaDeviceInfoEx info;
    std::memset(&info, 0, sizeof(info));
    info.nSize = sizeof(info);
    info.nDeviceType = 1;
    _kostrcpy(info.szIP, sizeof(info.szIP), address.c_str());
    info.nProtocolVersion = 3;
    info.nWidth = 1280;
    info.nHeight = 1024;
    return info;
}

}  // namespace tarsa_test
