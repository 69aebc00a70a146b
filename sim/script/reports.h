// Frames the device sends on its own: exception reports.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/protocol/frame.h"

namespace tarsasim {

// (1, 16, 4) with the 12-byte payload type, sub-type, value.
Frame MakeExceptionReport(uint32_t type, uint32_t subType, uint32_t value, uint32_t uniqueId = 0);
// (1, 17, 4) with type, the signed length field and the data bytes. The
// length field is written as given, so it may disagree with the data.
Frame MakeExtendedExceptionReport(uint32_t type, int32_t length, std::vector<uint8_t> const& data,
                                  uint32_t uniqueId = 0);

}  // namespace tarsasim
