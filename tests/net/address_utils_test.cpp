// Address conversions, network and broadcast addresses, configuration check.
#include <array>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tarsa/net/network_utils.h"

namespace {

// Checks the conversions between text and bytes for IPv4 and MAC addresses, the network and
// broadcast calculations built on them, and the rules for a whole Ethernet configuration. Most
// tests walk a table of inputs with the expected result beside each. Output buffers are filled
// with a known pattern before a call, so a refused call that writes anyway, or a write past the
// end, becomes visible. Byte arrays hold an address in the order it is written, first number
// first. The tests share only the types and one constant pattern, so they can run in any order.
typedef std::array<unsigned char, 4> Bytes4;
typedef std::array<unsigned char, 6> Bytes6;

// No accepted case expects 0xEE, so an output still holding it was not written; zeros would look
// like the result for an empty text.
const Bytes4 c_untouched4 = {0xEE, 0xEE, 0xEE, 0xEE};

struct IPTextCase {
    char const* text;
    bool accepted;
    Bytes4 bytes;  // expected output (c_untouched4 when refused)
};

// Accepted does not mean a complete address: too few parts, empty parts and parts above 255 pass.
// A fourth dot is refused even with nothing after it, and so are the letter, the space and the
// minus sign.
TEST(IPString2Byte, ConvertsOrRefusesLeavingOutputUntouched)
{
    const IPTextCase cases[] = {
        {"192.168.1.20", true, {192, 168, 1, 20}},
        {"255.255.255.255", true, {255, 255, 255, 255}},
        {"10.0.0.300", true, {10, 0, 0, 44}},  // each byte accumulates modulo 256
        {"1.2", true, {1, 2, 0, 0}},           // missing parts stay 0
        {"", true, {0, 0, 0, 0}},
        {"...", true, {0, 0, 0, 0}},           // empty parts count as 0
        {"1.2.3.4.5", false, c_untouched4},    // a fourth dot
        {"1.2.3.4.", false, c_untouched4},
        {"1.2.a.4", false, c_untouched4},
        {" 1.2.3.4", false, c_untouched4},
        {"1.2.3.-4", false, c_untouched4},
    };
    for (IPTextCase const& c : cases) {
        // Refilled for each case, otherwise the bytes of an earlier success would hide whether a
        // refused call wrote anything.
        Bytes4 out = c_untouched4;
        EXPECT_EQ(IPString2Byte(c.text, out.data()), c.accepted) << c.text;
        EXPECT_EQ(out, c.bytes) << c.text;
    }
    Bytes4 out = c_untouched4;
    EXPECT_FALSE(IPString2Byte(nullptr, out.data()));
    EXPECT_EQ(out, c_untouched4);
}

TEST(IPByte2String, FormatsWithinSixteenBytes)
{
    const struct {
        Bytes4 bytes;
        char const* text;
    } cases[] = {
        {{192, 168, 1, 20}, "192.168.1.20"},
        {{0, 0, 0, 0}, "0.0.0.0"},
        {{255, 255, 255, 255}, "255.255.255.255"},  // the longest: 15 characters
    };
    for (auto const& c : cases) {
        // The 8 bytes beyond the 16 the function may use act as a guard: 15 characters and the
        // terminator fill the field exactly.
        char text[24];
        std::memset(text, 'x', sizeof(text));
        // The return value is the text length without the terminator, 12 for 192.168.1.20.
        EXPECT_EQ(IPByte2String(c.bytes.data(), text), static_cast<int>(std::strlen(c.text)));
        EXPECT_STREQ(text, c.text);
        for (size_t i = 16; i < sizeof(text); ++i) {
            EXPECT_EQ(text[i], 'x') << "written past the 16-byte field";
        }
    }
}

// Six pairs and five colons make 17 characters. Upper and lower case digits may be mixed, and
// unlike the IPv4 conversion no part may be shorter than its full width.
TEST(MACString2Byte, AcceptsOnlySixColonSeparatedPairs)
{
    const Bytes6 untouched = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    const struct {
        char const* text;
        bool accepted;
        // For a refused text this is the fill pattern. The case ending in zz matters most, since
        // its first five pairs are valid and still must not reach the output.
        Bytes6 bytes;
    } cases[] = {
        {"00:1a:2B:3c:4d:5e", true, {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}},
        {"ff:FF:00:01:80:7f", true, {0xff, 0xff, 0x00, 0x01, 0x80, 0x7f}},
        {"00-1a-2b-3c-4d-5e", false, untouched},   // wrong separator
        {"0:1a:2b:3c:4d:5e", false, untouched},    // too short
        {"00:1a:2b:3c:4d:5e:", false, untouched},  // too long
        {"000:1a:2b:3c:4d:5", false, untouched},   // 17 characters, colons misplaced
        {"00:1a:2b:3c:4d:zz", false, untouched},   // not hexadecimal
        {"", false, untouched},
    };
    for (auto const& c : cases) {
        Bytes6 out = untouched;
        EXPECT_EQ(MACString2Byte(c.text, out.data()), c.accepted) << c.text;
        EXPECT_EQ(out, c.bytes) << c.text;
    }
    Bytes6 out = untouched;
    EXPECT_FALSE(MACString2Byte(nullptr, out.data()));
}

TEST(MACByte2String, FormatsLowerCaseAndRoundTrips)
{
    const Bytes6 mac = {0x00, 0x1A, 0x2B, 0xCD, 0xEF, 0x09};
    char text[32];
    std::memset(text, 'x', sizeof(text));
    EXPECT_EQ(MACByte2String(mac.data(), text), 17);
    EXPECT_STREQ(text, "00:1a:2b:cd:ef:09");
    // The 17 characters end at index 16 and the terminator is at 17, so index 18 is the first byte
    // that must stay as it was.
    EXPECT_EQ(text[18], 'x');

    Bytes6 back = {};
    // Reads back the text just produced, so this step relies on the formatter having used colons
    // and two digits per byte.
    ASSERT_TRUE(MACString2Byte(text, back.data()));
    EXPECT_EQ(back, mac);
}

struct NetworkCase {
    Bytes4 ip;
    Bytes4 mask;
    Bytes4 network;
    Bytes4 broadcast;
};

TEST(NetworkAddress, NetworkAndBroadcastOfAddressAndMask)
{
    const NetworkCase cases[] = {
        {{192, 168, 1, 20}, {255, 255, 255, 0}, {192, 168, 1, 0}, {192, 168, 1, 255}},
        {{10, 1, 2, 3}, {255, 0, 0, 0}, {10, 0, 0, 0}, {10, 255, 255, 255}},
        {{172, 16, 21, 4}, {255, 255, 240, 0}, {172, 16, 16, 0}, {172, 16, 31, 255}},
        {{1, 2, 3, 4}, {0, 0, 0, 0}, {0, 0, 0, 0}, {255, 255, 255, 255}},
        {{1, 2, 3, 4}, {255, 255, 255, 255}, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (NetworkCase const& c : cases) {
        Bytes4 network = c_untouched4;
        Bytes4 broadcast = c_untouched4;
        CalcNetworkAddress(c.ip.data(), c.mask.data(), network.data());
        CalcBroadCastIP(c.ip.data(), c.mask.data(), broadcast.data());
        EXPECT_EQ(network, c.network);
        EXPECT_EQ(broadcast, c.broadcast);

        // The output may be the address array itself.
        Bytes4 inPlace = c.ip;
        CalcBroadCastIP(inPlace.data(), c.mask.data(), inPlace.data());
        EXPECT_EQ(inPlace, c.broadcast);
        // The call above replaced the address with its broadcast address, so it has to be restored
        // before the second calculation.
        inPlace = c.ip;
        CalcNetworkAddress(inPlace.data(), c.mask.data(), inPlace.data());
        EXPECT_EQ(inPlace, c.network);
    }
}

// The text forms fail if either the address or the mask does not convert, and then leave the
// output text alone.
TEST(NetworkAddress, TextFormsConvertComputeAndFormat)
{
    const struct {
        char const* ip;
        char const* mask;
        bool accepted;
        char const* network;
        char const* broadcast;
    } cases[] = {
        {"10.1.2.3", "255.0.0.0", true, "10.0.0.0", "10.255.255.255"},
        {"192.168.1.20", "255.255.255.0", true, "192.168.1.0", "192.168.1.255"},
        {"10.1.2.x", "255.0.0.0", false, "unchanged", "unchanged"},
        {"10.1.2.3", "255.0.0.0.0", false, "unchanged", "unchanged"},
    };
    for (auto const& c : cases) {
        // 16 bytes hold the longest address with its terminator. The starting word is also the
        // expected text of the refused cases.
        char network[16] = "unchanged";
        char broadcast[16] = "unchanged";
        EXPECT_EQ(CalcNetworkAddressEx(c.ip, c.mask, network), c.accepted) << c.ip << " " << c.mask;
        EXPECT_EQ(CalcBroadCastIPEx(c.ip, c.mask, broadcast), c.accepted) << c.ip << " " << c.mask;
        EXPECT_STREQ(network, c.network);
        EXPECT_STREQ(broadcast, c.broadcast);
    }
}

TEST(IsValidEthernetInfo, FirstFailingRuleGivesTheCode)
{
    const struct {
        Bytes4 ip;
        Bytes4 mask;
        Bytes4 gateway;
        int code;
    } cases[] = {
        {{192, 168, 1, 20}, {255, 255, 255, 0}, {192, 168, 1, 1}, 0},
        {{192, 168, 1, 20}, {255, 255, 255, 0}, {10, 0, 0, 1}, 0},  // gateway outside the network is allowed
        {{192, 168, 1, 0}, {255, 255, 255, 0}, {192, 168, 1, 1}, c_nKoNetInvalidAddress},    // network address
        {{192, 168, 1, 255}, {255, 255, 255, 0}, {192, 168, 1, 1}, c_nKoNetInvalidAddress},  // broadcast
        {{255, 255, 255, 255}, {255, 0, 0, 0}, {10, 0, 0, 1}, c_nKoNetInvalidAddress},
        {{127, 0, 0, 1}, {255, 255, 0, 0}, {127, 0, 0, 2}, c_nKoNetInvalidAddress},
        {{192, 168, 1, 20}, {255, 255, 255, 0}, {192, 168, 1, 255}, c_nKoNetInvalidGateway},
        {{192, 168, 1, 20}, {255, 255, 255, 0}, {192, 168, 1, 0}, c_nKoNetInvalidGateway},
        {{192, 168, 1, 20}, {255, 255, 255, 0}, {255, 255, 255, 255}, c_nKoNetInvalidGateway},
        {{192, 168, 1, 20}, {255, 255, 255, 0}, {127, 0, 0, 1}, c_nKoNetInvalidGateway},
        {{192, 168, 1, 20}, {0, 255, 255, 255}, {192, 168, 1, 1}, c_nKoNetInvalidMask},
        // The mask rule comes first even when address and gateway are bad too.
        {{127, 0, 0, 1}, {0, 0, 0, 0}, {255, 255, 255, 255}, c_nKoNetInvalidMask},
        // The address rule comes before the gateway rule.
        {{192, 168, 1, 0}, {255, 255, 255, 0}, {192, 168, 1, 255}, c_nKoNetInvalidAddress},
    };
    for (auto const& c : cases) {
        // A starting value that is no expected code, so the 0 of a valid configuration has to be
        // written by the call.
        int code = 12345;
        EXPECT_EQ(IsValidEthernetInfo(c.ip.data(), c.mask.data(), c.gateway.data(), &code), c.code == 0);
        EXPECT_EQ(code, c.code) << int(c.ip[0]) << "." << int(c.ip[1]) << "." << int(c.ip[2]) << "." << int(c.ip[3]);
        // The code pointer may be null.
        EXPECT_EQ(IsValidEthernetInfo(c.ip.data(), c.mask.data(), c.gateway.data(), nullptr), c.code == 0);
    }
}

// The answer is false even for a veth name and for an empty one, so callers cannot use it to
// filter such cards.
TEST(IsVirtualNetCard, NoCardIsVirtual)
{
    char names[][8] = {"lo", "eth0", "veth0", ""};
    for (auto& name : names) {
        EXPECT_FALSE(IsVirtualNetCard(name));
    }
}

}  // namespace
