// The device's discovery reply: the description payload and the record it
// fills.
//
// A device answers the discovery request with one UDP datagram holding a
// command frame whose payload describes it (little-endian; texts
// zero-terminated where shorter than their field):
//
//   payload  size  content                       record field
//         0     4  not used
//         4    64  device identifier text        szDeviceID (170)
//        68    64  text, passed through          szDeviceName (8)
//       132   256  text, passed through          szDescription (234)
//       388    72  not used
//       460     4  protocol version              nProtocolVersion (492)
//       464    16  IPv4 address, dotted text     szIP (72)
//       480    18  MAC address text              szMAC (88)
//       498     2  not used
//       500     4  property word                 nProperty (496)
//       504    64  text, passed through          szExtraName (500)
//       568    16  text, passed through          szExtraIP (564)
//       584    18  text, passed through          szExtraMAC (580)
#pragma once

#include <cstdint>

#include "tarsa/device/device_types.h"

// Bytes of the description that the record is built from.
static const unsigned int c_nKoDiscoveryDescriptionSize = 602;
// UDP port the devices listen on for discovery requests.
static const unsigned int c_nKoDiscoveryPort = 6679;
// The request text of the discovery request (sent with its terminating zero).
static const char c_szKoDiscoveryRequestText[] = "{\"Request\":\"ServerIP\"}";

// Payload offsets of the description.
enum : unsigned int {
    c_nKoDescDeviceID = 4,
    c_nKoDescName = 68,
    c_nKoDescDescription = 132,
    c_nKoDescProtocolVersion = 460,
    c_nKoDescIP = 464,
    c_nKoDescMAC = 480,
    c_nKoDescProperty = 500,
    c_nKoDescExtraName = 504,
    c_nKoDescExtraIP = 568,
    c_nKoDescExtraMAC = 584,
};

// Width and height for the resolution type of a property word (bits 4 to 7);
// false, both 0, for a type without a known resolution.
bool KoResolutionOfProperty(uint32_t property, uint32_t& width, uint32_t& height);

// Builds a record from a description payload of `length` bytes: zeroed,
// record size 736, device type 1, the numbers and texts of the table,
// resolution from the property word; the GUID and found flag stay zero.
// Every text ends within its field (a text that fills its field in the reply
// is cut by one character). False, record untouched, when the payload is
// shorter than the description or missing: nothing is read beyond it.
bool KoBuildDeviceInfoFromReply(unsigned char const* payload, int length, SKoNLTarsaDeviceInfoEx& record);
