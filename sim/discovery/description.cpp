// Building the discovery reply of a simulated device.
#include "sim/discovery/description.h"

#include <cstdio>
#include <cstring>

#include <arpa/inet.h>

#include "sim/protocol/frame.h"

namespace tarsasim {

namespace {

// Writes no terminator and does not clear the rest of the field, so it relies on a zero-filled
// buffer. The caller must keep offset + width within that buffer.
void PutText(std::vector<uint8_t>& out, size_t offset, size_t width, std::string const& text)
{
    const size_t length = text.size() < width ? text.size() : width;
    std::memcpy(out.data() + offset, text.data(), length);
}

}  // namespace

std::string MacForAddress(std::string const& ip)
{
    in_addr address{};
    // These zeros remain if the text is not an IPv4 address, giving 02:54:53:00:00:00.
    unsigned char bytes[4] = {0, 0, 0, 0};
    if (::inet_pton(AF_INET, ip.c_str(), &address) == 1) {
        // s_addr is in network order, so bytes[0] is the first octet on either endianness.
        std::memcpy(bytes, &address.s_addr, 4);
    }
    // Seventeen characters and the terminator.
    char text[18];
    std::snprintf(text, sizeof(text), "02:54:53:%02x:%02x:%02x", bytes[1], bytes[2], bytes[3]);
    return text;
}

DiscoveryDescription DescriptionOf(DeviceIdentity const& identity, std::string const& ip)
{
    // Fields not assigned below, such as the name, keep the struct's defaults.
    DiscoveryDescription description;
    description.deviceId = identity.devId;
    description.protocolVersion = identity.protocolVersion;
    description.propertyWord = identity.propertyWord;
    description.ip = ip;
    description.mac = MacForAddress(ip);
    return description;
}

std::vector<uint8_t> EncodeDescription(DiscoveryDescription const& d)
{
    // The zero fill supplies the gaps and the text terminators.
    std::vector<uint8_t> out(kDescriptionSize, 0);
    PutText(out, 4, 64, d.deviceId);
    PutText(out, 68, 64, d.name);
    PutText(out, 132, 256, d.description);
    PutU32(out.data() + 460, d.protocolVersion);
    PutText(out, 464, 16, d.ip);
    PutText(out, 480, 18, d.mac);
    PutU32(out.data() + 500, d.propertyWord);
    PutText(out, 504, 64, d.extraName);
    PutText(out, 568, 16, d.extraIP);
    // The last field ends at 584 + 18 = 602, exactly the buffer size.
    PutText(out, 584, 18, d.extraMAC);
    return out;
}

std::vector<uint8_t> EncodeDiscoveryReply(DiscoveryDescription const& description, uint32_t uniqueId)
{
    return EncodeFrame(MakeFrame(Triple{9, 1, 4}, uniqueId, EncodeDescription(description)));
}

}  // namespace tarsasim
