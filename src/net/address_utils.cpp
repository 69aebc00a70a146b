// Address conversions, network and broadcast addresses, configuration check.
#include <cstdio>
#include <cstring>

#include "tarsa/net/network_utils.h"
#include "tarsa/unknown.h"

// Six two-character fields and five colons make exactly 17 characters, so "0:1:2:3:4:5" is refused
// by its length alone. mac is written after the last check, so a refused text leaves it as it was.
bool MACString2Byte(char const* text, unsigned char* mac)
{
    if (text == nullptr || mac == nullptr || std::strlen(text) != 17) {
        return false;
    }
    // The colons must stand at 2, 5, 8, 11 and 14. The %x conversions below take a varying number
    // of digits, so it is this loop that holds each field to two characters.
    for (int colon = 2; colon < 17; colon += 3) {
        if (text[colon] != ':') {
            return false;
        }
    }
    unsigned int values[6] = {};
    if (std::sscanf(text, "%x:%x:%x:%x:%x:%x", &values[0], &values[1], &values[2], &values[3], &values[4],
                    &values[5]) != 6) {
        return false;
    }
    for (int i = 0; i < 6; ++i) {
        mac[i] = static_cast<unsigned char>(values[i] & 0xFF);
    }
    return true;
}

// text needs room for 18 bytes: 17 characters and the terminator. A null argument gives 0 and
// writes nothing.
int MACByte2String(unsigned char const* mac, char* text)
{
    if (mac == nullptr || text == nullptr) {
        return 0;
    }
    return _kosprintf(text, 18, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

bool IPString2Byte(char const* text, unsigned char* ip)
{
    if (text == nullptr || ip == nullptr) {
        return false;
    }
    unsigned char bytes[4] = {0, 0, 0, 0};
    int part = 0;
    for (char const* p = text; *p != '\0'; ++p) {
        if (*p == '.') {
            if (++part > 3) {
                return false;
            }
        } else if (*p >= '0' && *p <= '9') {
            bytes[part] = static_cast<unsigned char>((bytes[part] * 10 + (*p - '0')) % 256);
        } else {
            return false;
        }
    }
    // The bytes are collected locally and copied only once the whole text has been read, so a
    // stray character or a fourth dot leaves ip untouched.
    std::memcpy(ip, bytes, 4);
    return true;
}

int IPByte2String(unsigned char const* ip, char* text)
{
    if (ip == nullptr || text == nullptr) {
        return 0;
    }
    return _kosprintf(text, 16, "%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]);
}

void CalcNetworkAddress(unsigned char const* ip, unsigned char const* mask, unsigned char* out)
{
    if (ip == nullptr || mask == nullptr || out == nullptr) {
        return;
    }
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<unsigned char>(ip[i] & mask[i]);
    }
}

void CalcBroadCastIP(unsigned char const* ip, unsigned char const* mask, unsigned char* out)
{
    if (ip == nullptr || mask == nullptr || out == nullptr) {
        return;
    }
    for (int i = 0; i < 4; ++i) {
        // The complement is computed as an int, and the cast cuts it back to one byte. For an ip
        // byte of 37 and a mask byte of 240, 32 is kept, ~240 becomes 15, and the result is 47.
        out[i] = static_cast<unsigned char>((ip[i] & mask[i]) | static_cast<unsigned char>(~mask[i]));
    }
}

namespace {

typedef void (*AddressCalc)(unsigned char const*, unsigned char const*, unsigned char*);

// Runs either calculation on dotted texts. IPString2Byte refuses a null text, so only out needs
// its own check here; out must hold 16 bytes and is written only when both texts parse.
bool CalcOnTexts(AddressCalc calc, char const* ipText, char const* maskText, char* out)
{
    unsigned char ip[4];
    unsigned char mask[4];
    if (out == nullptr || !IPString2Byte(ipText, ip) || !IPString2Byte(maskText, mask)) {
        return false;
    }
    unsigned char result[4];
    calc(ip, mask, result);
    IPByte2String(result, out);
    return true;
}

bool SameAddress(unsigned char const* a, unsigned char const* b) { return std::memcmp(a, b, 4) == 0; }

}  // namespace

bool CalcNetworkAddressEx(char const* ip, char const* mask, char* out)
{
    return CalcOnTexts(CalcNetworkAddress, ip, mask, out);
}

bool CalcBroadCastIPEx(char const* ip, char const* mask, char* out)
{
    return CalcOnTexts(CalcBroadCastIP, ip, mask, out);
}

bool IsVirtualNetCard(char* /*name*/) { return false; }

bool IsValidEthernetInfo(unsigned char const* ip, unsigned char const* mask, unsigned char const* gateway, int* code)
{
    static const unsigned char allOnes[4] = {255, 255, 255, 255};
    static const unsigned char loopback[4] = {127, 0, 0, 1};
    int result = 0;
    if (ip == nullptr || mask == nullptr || gateway == nullptr) {
        // Nothing to check against: the same answer as an unusable mask.
        result = c_nKoNetInvalidMask;
    } else {
        unsigned char network[4];
        unsigned char broadcast[4];
        CalcNetworkAddress(ip, mask, network);
        CalcBroadCastIP(ip, mask, broadcast);
        // The mask is judged first because the network and broadcast addresses used by the later
        // tests are derived from it. The first failing test decides the code, so a bad address
        // hides a bad gateway.
        if (mask[0] == 0) {
            result = c_nKoNetInvalidMask;
        } else if (SameAddress(ip, network) || SameAddress(ip, broadcast) || SameAddress(ip, allOnes) ||
                   SameAddress(ip, loopback)) {
            result = c_nKoNetInvalidAddress;
        } else if (SameAddress(gateway, allOnes) || SameAddress(gateway, network) ||
                   SameAddress(gateway, broadcast) || SameAddress(gateway, loopback)) {
            result = c_nKoNetInvalidGateway;
        }
    }
    // code is optional; when given, it is written on success too, with 0.
    if (code != nullptr) {
        *code = result;
    }
    return result == 0;
}
