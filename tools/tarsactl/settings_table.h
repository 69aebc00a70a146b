// The common device settings by name, for tarsactl get / set: how each is
// read from the device, how a value text is parsed and sent, and how the value
// looks as text and as JSON.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tarsa/tarsa.h"

namespace tarsactl {

struct SettingValue {
    int status = 0;          // of the device operation
    nlohmann::json json;     // the value for --json
    std::string text;        // the value for a person
};

struct Setting {
    char const* name;
    char const* help;    // what the value means and how to write it
    SettingValue (*get)(IKoTarsaDevice* device);
    // Parses text and sends it; false with a message when the text is not a
    // value of this setting (nothing is sent then); the status is in *status.
    // With a null device it only checks the text. *wanted receives the part
    // of the read-back JSON the device should hold afterwards (see Holds).
    bool (*set)(IKoTarsaDevice* device, std::string const& text, int* status, std::string& error,
                nlohmann::json* wanted);
};

// Whether the read-back value holds what was asked: every member of an
// object in wanted is held (recursively); other values are equal.
bool Holds(nlohmann::json const& held, nlohmann::json const& wanted);

// The largest image of the device family (resolution type 0x50), the bound
// of the regions of a device that reports no resolution.
constexpr uint32_t kLargestSensorWidth = 4096;
constexpr uint32_t kLargestSensorHeight = 3040;

// Why a detection region does not fit an image of width x height (empty when
// it fits): x, y >= 0, width, height >= 1, x + width <= width of the image ...
std::string RegionMisfit(SKoNLROIRect const& region, uint32_t width, uint32_t height);

std::vector<Setting> const& Settings();
Setting const* FindSetting(std::string const& name);

// Number parsing shared by the setting parsers: the whole text must be a
// number in [minimum, maximum] (decimal, or hexadecimal with 0x).
bool ParseInteger(std::string const& text, long long minimum, long long maximum, long long& value);
// "a,b,c" -> the numbers; false unless exactly count of them.
bool ParseIntegerList(std::string const& text, size_t count, long long minimum, long long maximum,
                      std::vector<long long>& values);

}  // namespace tarsactl
