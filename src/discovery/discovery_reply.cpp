// Turning a discovery reply into a device information record.
#include "discovery/discovery_reply.h"

#include <cstring>

#include "foundation/le_read.h"

namespace {

// Copies a text field of the reply into a record field of the same width:
// stops at the first zero byte or at width - 1 characters and zero-fills the
// rest, so the record's text always ends within its field.
void CopyText(char* field, size_t width, unsigned char const* source)
{
    std::memset(field, 0, width);
    size_t length = 0;
    while (length + 1 < width && source[length] != 0) {
        ++length;
    }
    std::memcpy(field, source, length);
}

}  // namespace

bool KoResolutionOfProperty(uint32_t property, uint32_t& width, uint32_t& height)
{
    static const struct {
        uint32_t type;
        uint32_t width;
        uint32_t height;
    } resolutions[] = {
        {0x10, 1280, 960}, {0x20, 960, 1280}, {0x30, 2048, 1520}, {0x40, 1536, 2048}, {0x50, 4096, 3040},
    };
    const uint32_t type = property & c_nTarsaEyeResTypeMask;
    for (auto const& r : resolutions) {
        if (r.type == type) {
            width = r.width;
            height = r.height;
            return true;
        }
    }
    width = 0;
    height = 0;
    return false;
}

bool KoBuildDeviceInfoFromReply(unsigned char const* payload, int length, SKoNLTarsaDeviceInfoEx& record)
{
    if (payload == nullptr || length < static_cast<int>(c_nKoDiscoveryDescriptionSize)) {
        return false;
    }
    SKoNLTarsaDeviceInfoEx info;
    std::memset(&info, 0, sizeof(info));
    info.nSize = sizeof(SKoNLTarsaDeviceInfoEx);
    info.nDeviceType = 1;
    CopyText(info.szDeviceID, sizeof(info.szDeviceID), payload + c_nKoDescDeviceID);
    CopyText(info.szDeviceName, sizeof(info.szDeviceName), payload + c_nKoDescName);
    CopyText(info.szDescription, sizeof(info.szDescription), payload + c_nKoDescDescription);
    const CKoLeCursor reply(payload, static_cast<size_t>(length));
    reply.U32At(c_nKoDescProtocolVersion, info.nProtocolVersion);
    CopyText(info.szIP, sizeof(info.szIP), payload + c_nKoDescIP);
    CopyText(info.szMAC, sizeof(info.szMAC), payload + c_nKoDescMAC);
    reply.U32At(c_nKoDescProperty, info.nProperty);
    CopyText(info.szExtraName, sizeof(info.szExtraName), payload + c_nKoDescExtraName);
    CopyText(info.szExtraIP, sizeof(info.szExtraIP), payload + c_nKoDescExtraIP);
    CopyText(info.szExtraMAC, sizeof(info.szExtraMAC), payload + c_nKoDescExtraMAC);
    KoResolutionOfProperty(info.nProperty, info.nWidth, info.nHeight);
    record = info;
    return true;
}
