// What the simulated device is and what it holds: its identity (configurable,
// with defaults) and the state its command handlers read and change.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tarsasim {

// One detection region of an eye: four 32-bit words as the device sends
// them; the first and third are the region's origin in the eye's image.
struct RegionWords {
    std::array<int32_t, 4> words{{0, 0, 0, 0}};
};

struct DeviceIdentity {
    uint32_t protocolVersion = 3;
    // Bits 8-11 eye type, 4-7 resolution type, 0-3 time-stamp kind.
    uint32_t propertyWord = 0x100;
    uint32_t width = 1280;
    uint32_t height = 1024;

    // The records of the version reply (7, 11, 4), in the order the device
    // sends them; each goes out in a 100-byte record, NUL-terminated.
    std::string appVersion = "App 3.2.1";
    std::string cameraVersion = "Camera 1.4.0";
    std::string algoVersion = "Algo 2.7.3";
    std::string apkVersion = "Apk 1.0.9";
    std::string devId = "TSIM-000001";
    std::string wifiVersion = "Wifi 1.1.0";
    std::string hdmiVersion = "HDMI 1.0.2";
    std::string reservedVersion = "Reserved 0";  // the eighth record, which hosts skip
    std::string koltaEyeVersion = "KoltaEye 5.3.0";
    std::string additionalVersion = "Extra 0.9.1";

    // The 4x4 reprojection matrix, row by row (answer of (8, 3, 2)).
    std::array<double, 16> qMatrix{{1.0, 0.0, 0.0, -640.0,  //
                                    0.0, 1.0, 0.0, -512.0,  //
                                    0.0, 0.0, 0.0, 1200.0,  //
                                    0.0, 0.0, 1.0 / 60.0, 0.0}};
    // Fixed disparity (answer of (3, 16, 2)).
    uint32_t fixedDistance = 0;
};

struct DeviceState {
    DeviceIdentity identity;
    // Answer of the status query (1, 12, 2).
    uint32_t systemStatus = 1;
    // Detection regions (answer of (2, 7, 3)), left eye first.
    RegionWords leftRegion{{{0, 1280, 0, 1024}}};
    RegionWords rightRegion{{{0, 1280, 0, 1024}}};
    // Commands executed, by group-item-action text "g-i-a".
    std::map<std::string, uint32_t> executions;
    // Free store for the handlers of other files (settings, detection ...):
    // keyed by a name the handler file chooses, holding raw payload bytes.
    std::map<std::string, std::vector<uint8_t>> values;
};

// The value stored under a key, or null.
inline std::vector<uint8_t> const* FindValue(DeviceState const& state, std::string const& key)
{
    auto it = state.values.find(key);
    return it == state.values.end() ? nullptr : &it->second;
}

}  // namespace tarsasim
