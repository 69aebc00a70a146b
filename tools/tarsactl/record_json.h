// A device information record as text lines and as JSON.
#pragma once

#include <nlohmann/json.hpp>

#include "output.h"
#include "tarsa/tarsa.h"

namespace tarsactl {

nlohmann::json RecordJson(SKoNLTarsaDeviceInfoEx const& record);
// Identity lines: address, MAC, identifier, protocol version, property word, resolution.
void PrintRecord(Output& out, SKoNLTarsaDeviceInfoEx const& record, char const* indent);

}  // namespace tarsactl
