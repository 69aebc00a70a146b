// The private data areas of the simulated device and the names under which
// its state keeps them (DeviceState::values).
//
// Named areas (7, 31, 1/2): kPrivateAreaPrefix + area name, the data without
// its name field.
// Key (6, 51, 1 / 6, 50, 2), kernel (6, 53, 1 / 6, 52, 2) and custom
// (6, 49, 1 / 6, 48, 2) areas: kept as they travel, scrambled with the
// device's DevID text (the host scrambles them; the device never holds them
// in clear). The custom area is scrambled by its position from offset 0, so
// any part of it can be written and read on its own.
// Algorithm libraries (6, 38, 2): kAlgoLibsKey holds the 108-byte records one
// after the other; the data of each library (6, 39, 2) is kept under
// kAlgoDataPrefix + library name. A library without data is answered with
// no data frame and status 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarsasim {

constexpr char kPrivateAreaPrefix[] = "area:";
constexpr char kKeyDataKey[] = "keyData";
constexpr char kKernelDataKey[] = "kernelData";
constexpr char kCustomDataKey[] = "customData";
constexpr char kAlgoLibsKey[] = "algoLibs";
constexpr char kAlgoDataPrefix[] = "algoData:";
constexpr size_t kAlgoLibRecordSize = 108;
// Largest custom area the simulated device holds; writes past it are refused.
constexpr size_t kCustomAreaCapacity = 1u << 20;
// Status of a refused private data write (malformed header).
constexpr int32_t kPrivateDataRefused = -10001;

// bytes XOR devId[(start + i) mod length]; an empty DevID leaves them as they
// are. The same call scrambles and unscrambles.
std::vector<uint8_t> ScrambleWithDevId(std::string const& devId, size_t start, std::vector<uint8_t> bytes);

// One library record as the simulated device lists it: the name text,
// zero-filled to 108 bytes.
std::vector<uint8_t> AlgoLibRecord(std::string const& name);

// The libraries a fresh simulated device lists, and the data of each.
std::vector<std::string> DefaultAlgoLibNames();
std::vector<uint8_t> DefaultAlgoData(std::string const& name);

}  // namespace tarsasim
