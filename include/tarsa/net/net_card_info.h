/// @file
/// One local network card as the network utilities and the UDP transfer see it.
#pragma once

#include <cstdint>

/// A card with an IPv4 address. QueryAllNetworkInfo fills it; the UDP transfer
/// keeps a copy and uses the name to bind and the address and mask to compute
/// the broadcast address; the ARP and route functions use only the name.
struct SKoNetCardInfo {
    uint32_t nIfIndex;         ///< if_nametoindex of the name (0 when unknown)
    char szName[256];          ///< interface name, zero-terminated
    unsigned char byIP[4];     ///< IPv4 address, first byte first
    unsigned char byMAC[6];    ///< hardware address
    unsigned char byMask[4];   ///< network mask, first byte first
    unsigned char byReserved[10];  ///< not filled, not read
};
static_assert(sizeof(SKoNetCardInfo) == 284, "SKoNetCardInfo: 4 + 256 + 4 + 6 + 4 + 10 bytes");
