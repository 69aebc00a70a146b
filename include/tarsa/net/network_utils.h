/// @file
/// Network housekeeping around the devices: address conversions, network and
/// broadcast addresses, the list of local cards, static ARP entries, host
/// routes, a check of an address configuration and an ICMP echo test.
///
/// IPv4 only. Addresses in byte form are four bytes, first byte first; MAC
/// addresses six bytes. No function keeps state between calls. Changing ARP
/// entries or routes and sending ICMP echo requests need the privileges the
/// kernel asks for them (CAP_NET_ADMIN, CAP_NET_RAW).
#pragma once

#include <vector>

#include "tarsa/export.h"
#include "tarsa/net/net_card_info.h"
#include "tarsa/status.h"

// Codes of IsValidEthernetInfo (0: the configuration is valid), declared in
// tarsa/status.h: c_nKoNetInvalidMask (-69992, first byte of the mask is 0),
// c_nKoNetInvalidAddress (-69991: network, broadcast, 255.255.255.255 or
// 127.0.0.1), c_nKoNetInvalidGateway (-69990: 255.255.255.255, network,
// broadcast or 127.0.0.1).

// ---- conversions ----------------------------------------------------------

/// "00:1a:2B:3c:4d:5e" -> six bytes. The text must be 17 characters with ':'
/// at every third place and six hexadecimal values; false leaves mac untouched.
TARSA_EXTERN_C bool MACString2Byte(char const* text, unsigned char* mac);
/// Six bytes -> "00:1a:2b:3c:4d:5e" (lower case) into at least 18 bytes;
/// returns the number of characters written.
TARSA_EXTERN_C int MACByte2String(unsigned char const* mac, char* text);

/// Dotted text -> four bytes. Digits accumulate into the current byte modulo
/// 256, '.' moves to the next byte (a fourth '.' is refused), empty parts are 0:
/// "10.0.0.300" gives 10.0.0.44 and "1.2" gives 1.2.0.0. Any other character, or
/// a null text, is refused and leaves ip untouched.
TARSA_EXTERN_C bool IPString2Byte(char const* text, unsigned char* ip);
/// Four bytes -> "a.b.c.d" into at least 16 bytes; returns the number of
/// characters written.
TARSA_EXTERN_C int IPByte2String(unsigned char const* ip, char* text);

/// out = ip AND mask. out may be ip itself.
TARSA_EXTERN_C void CalcNetworkAddress(unsigned char const* ip, unsigned char const* mask, unsigned char* out);
/// out = (ip AND mask) OR (NOT mask). out may be ip itself.
TARSA_EXTERN_C void CalcBroadCastIP(unsigned char const* ip, unsigned char const* mask, unsigned char* out);
/// The same on dotted texts; out receives at least 16 bytes. False when either
/// text is refused by IPString2Byte.
TARSA_EXTERN_C bool CalcNetworkAddressEx(char const* ip, char const* mask, char* out);
/// The broadcast address of dotted texts; out receives at least 16 bytes.
/// False when either text is refused by IPString2Byte.
TARSA_EXTERN_C bool CalcBroadCastIPEx(char const* ip, char const* mask, char* out);

/// Kept for hosts that ask; no card is treated as virtual.
TARSA_API bool IsVirtualNetCard(char* name);

// ---- local cards ------------------------------------------------------------

/// Appends one record per IPv4 address of the host (the loopback interface
/// included): each with its own address and mask, its card's name (an address
/// label "eth0:1" names its card, eth0), index and MAC, in the reverse of the
/// kernel's order. A card with secondary addresses gives one record for each.
/// Returns whether the list holds any record; false also when memory runs out
/// (records appended before stay).
TARSA_EXTERN_C bool QueryAllNetworkInfo(std::vector<SKoNetCardInfo>& cards);

// ---- ARP entries and host routes (the card's name selects the interface) ----

/// ARPBindEx with a permanent entry.
TARSA_EXTERN_C bool ARPBind(SKoNetCardInfo const* card, unsigned char const* ip, unsigned char const* mac);
/// Writes a complete static ARP entry ip -> mac on the card, permanent when
/// asked. True when the entry was written or already held this MAC.
TARSA_EXTERN_C bool ARPBindEx(SKoNetCardInfo const* card, unsigned char const* ip, unsigned char const* mac,
                              bool permanent);
/// Removes the ARP entry of ip on the card. True when it was removed or there
/// was none.
TARSA_EXTERN_C bool ARPUnBind(SKoNetCardInfo const* card, unsigned char const* ip, unsigned char const* mac);
/// Replaces the host route to ip (mask 255.255.255.255, no gateway) with one
/// through the card. The third argument is not used.
TARSA_EXTERN_C bool AddRouteInfo(SKoNetCardInfo const* card, unsigned char const* ip, unsigned char const* unused);

// ---- checks -------------------------------------------------------------------

/// Checks an address, mask and gateway; the first rule that fails gives the
/// code (c_nKoNetInvalidMask, then ...Address, then ...Gateway), stored in
/// *code when code is not null. The gateway need not lie in the network.
/// Returns whether the code is 0.
TARSA_EXTERN_C bool IsValidEthernetInfo(unsigned char const* ip, unsigned char const* mask,
                                        unsigned char const* gateway, int* code);

/// Sends one ICMP echo request to ip and waits at most timeoutSeconds for the
/// matching echo reply. False without the privilege for raw sockets.
TARSA_EXTERN_C bool Ping(unsigned char const* ip, unsigned int timeoutSeconds);
