/*
 * Builds the payloads of the device's two exception reports field by field in little-endian order
 * and wraps them with MakeFrame. The result is an ordinary Frame, to be pushed or put into a
 * script's extraFrames.
 */
#include "sim/script/reports.h"

namespace tarsasim {

Frame MakeExceptionReport(uint32_t type, uint32_t subType, uint32_t value, uint32_t uniqueId)
{
    std::vector<uint8_t> payload;
    AppendU32(payload, type);
    AppendU32(payload, subType);
    AppendU32(payload, value);
    return MakeFrame({1, 16, 4}, uniqueId, std::move(payload));
}

Frame MakeExtendedExceptionReport(uint32_t type, int32_t length, std::vector<uint8_t> const& data,
                                  uint32_t uniqueId)
{
    std::vector<uint8_t> payload;
    AppendU32(payload, type);
    // With length 100 and 4 data bytes the payload is still 4 + 4 + 4 = 12 bytes.
    AppendI32(payload, length);
    payload.insert(payload.end(), data.begin(), data.end());
    return MakeFrame({1, 17, 4}, uniqueId, std::move(payload));
}

}  // namespace tarsasim
