// The description a simulated device sends when it answers a discovery
// request: 602 payload bytes in a (9, 1, 4) frame that echoes the request's
// unique id.
//
//   payload  size  content
//         0     4  0
//         4    64  device identifier text
//        68    64  device name text
//       132   256  description text
//       388    72  0
//       460     4  protocol version
//       464    16  IPv4 address, dotted text
//       480    18  MAC address text
//       498     2  0
//       500     4  property word
//       504    64  extra name text
//       568    16  extra address text
//       584    18  extra MAC text
//
// Texts are written zero-terminated when shorter than their field; a text as
// long as its field (or longer, cut) fills it without a terminator, as a
// device may send it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/model/device_state.h"

namespace tarsasim {

// The devices' UDP discovery port.
constexpr uint16_t kDiscoveryPort = 6679;
// Payload bytes of a description.
constexpr size_t kDescriptionSize = 602;

struct DiscoveryDescription {
    std::string deviceId = "TSIM-000001";
    std::string name = "Tarsa simulator";
    std::string description = "simulated Tarsa device";
    uint32_t protocolVersion = 3;
    std::string ip = "127.0.0.1";
    std::string mac = "02:54:53:00:00:01";
    uint32_t propertyWord = 0x100;
    std::string extraName;
    std::string extraIP;
    std::string extraMAC;
};

// The description of a device with this identity, reached at ip.
DiscoveryDescription DescriptionOf(DeviceIdentity const& identity, std::string const& ip);
// A locally administered MAC text made from the address: 02:54:53 and its
// last three bytes ("127.4.5.6" -> "02:54:53:04:05:06").
std::string MacForAddress(std::string const& ip);

// The 602 payload bytes.
std::vector<uint8_t> EncodeDescription(DiscoveryDescription const& description);
// The whole reply datagram for a request with this unique id.
std::vector<uint8_t> EncodeDiscoveryReply(DiscoveryDescription const& description, uint32_t uniqueId);

}  // namespace tarsasim
