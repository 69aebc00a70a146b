// Turning a device's description into a device information record.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "discovery/discovery_reply.h"
#include "sim/discovery/description.h"

namespace {

// Checks how a device's description, encoded to bytes by the simulator, becomes a device
// information record. The tests start from a description, pass it through EncodeDescription and
// hand the payload with its length to KoBuildDeviceInfoFromReply, then compare the record with
// what went in. FullDescription gives each text a different value, so two swapped fields would
// show. The tests share no state and may run in any order.
tarsasim::DiscoveryDescription FullDescription()
{
    tarsasim::DiscoveryDescription d;
    d.deviceId = "DEV-42";
    d.name = "line-3";
    d.description = "left conveyor";
    d.protocolVersion = 4;
    d.ip = "127.10.20.30";
    // The last three bytes are 10.20.30 of the address above in hex: 0a, 14, 1e.
    d.mac = "02:54:53:0a:14:1e";
    d.propertyWord = 0x132;
    d.extraName = "wlan";
    d.extraIP = "198.51.100.7";
    d.extraMAC = "02:00:00:00:00:07";
    return d;
}

TEST(DiscoveryReply, MapsEveryFieldOfTheDescription)
{
    const std::vector<uint8_t> payload = tarsasim::EncodeDescription(FullDescription());
    ASSERT_EQ(payload.size(), c_nKoDiscoveryDescriptionSize);
    SKoNLTarsaDeviceInfoEx record;
    // The 0xCC fill makes the zero checks at the end meaningful: a field the builder left alone
    // would still hold 0xCC.
    std::memset(&record, 0xCC, sizeof(record));
    ASSERT_TRUE(KoBuildDeviceInfoFromReply(payload.data(), static_cast<int>(payload.size()), record));

    EXPECT_EQ(record.nSize, 736u);
    EXPECT_EQ(record.nDeviceType, 1u);
    EXPECT_STREQ(record.szDeviceID, "DEV-42");
    EXPECT_STREQ(record.szDeviceName, "line-3");
    EXPECT_STREQ(record.szDescription, "left conveyor");
    EXPECT_EQ(record.nProtocolVersion, 4u);
    EXPECT_STREQ(record.szIP, "127.10.20.30");
    EXPECT_STREQ(record.szMAC, "02:54:53:0a:14:1e");
    EXPECT_EQ(record.nProperty, 0x132u);
    // One word carries three values: 0x132 splits into 0x100, 0x30 and 2, and the middle digit
    // gives the 2048 x 1520 below.
    EXPECT_EQ(record.nProperty & 0xF00u, 0x100u) << "eye type";
    EXPECT_EQ(record.nProperty & 0xFu, 2u) << "time-stamp kind";
    EXPECT_EQ(record.nWidth, 2048u);
    EXPECT_EQ(record.nHeight, 1520u);
    EXPECT_STREQ(record.szExtraName, "wlan");
    EXPECT_STREQ(record.szExtraIP, "198.51.100.7");
    EXPECT_STREQ(record.szExtraMAC, "02:00:00:00:00:07");
    // Left for the finder and the enumerator, and never filled by discovery.
    EXPECT_EQ(record.szGUID[0], '\0');
    EXPECT_EQ(record.nFound, 0);
    EXPECT_EQ(record.szAdditionalVersion[0], '\0');
    // ASSERT stops at the first non-zero byte instead of reporting each one.
    for (uint8_t byte : record.reserved) {
        ASSERT_EQ(byte, 0);
    }
}

TEST(DiscoveryReply, ResolutionFromThePropertyWord)
{
    // Only the digit under mask 0xF0 decides: 0x05F gives the size for 5 despite its low digit,
    // while 0xF0F has 0 there and yields 0 x 0. A digit without a known size, such as 6, also
    // yields 0 x 0, and the build still succeeds.
    const struct {
        uint32_t property;
        uint32_t width;
        uint32_t height;
    } cases[] = {
        {0x010, 1280, 960}, {0x020, 960, 1280}, {0x132, 2048, 1520}, {0x040, 1536, 2048},
        {0x05F, 4096, 3040}, {0x000, 0, 0},       {0x060, 0, 0},       {0xF0F, 0, 0},
    };
    for (auto const& c : cases) {
        tarsasim::DiscoveryDescription d = FullDescription();
        d.propertyWord = c.property;
        const std::vector<uint8_t> payload = tarsasim::EncodeDescription(d);
        SKoNLTarsaDeviceInfoEx record;
        ASSERT_TRUE(KoBuildDeviceInfoFromReply(payload.data(), static_cast<int>(payload.size()), record));
        EXPECT_EQ(record.nWidth, c.width) << std::hex << c.property;
        EXPECT_EQ(record.nHeight, c.height) << std::hex << c.property;
    }
}

TEST(DiscoveryReply, TextsThatFillTheirFieldEndWithinIt)
{
    // Each text is as long as its field, leaving no room for a terminator. The last character has
    // to give way: 16 characters of szIP come back as 15.
    tarsasim::DiscoveryDescription d;
    d.deviceId = std::string(64, 'i');
    d.name = std::string(64, 'n');
    d.description = std::string(256, 'd');
    d.ip = std::string(16, '1');
    d.mac = std::string(18, 'm');
    d.extraName = std::string(64, 'e');
    d.extraIP = std::string(16, '2');
    d.extraMAC = std::string(18, 'x');
    const std::vector<uint8_t> payload = tarsasim::EncodeDescription(d);
    SKoNLTarsaDeviceInfoEx record;
    ASSERT_TRUE(KoBuildDeviceInfoFromReply(payload.data(), static_cast<int>(payload.size()), record));

    const struct {
        char const* field;
        size_t width;
        char fill;
    } texts[] = {
        {record.szDeviceID, 64, 'i'}, {record.szDeviceName, 64, 'n'}, {record.szDescription, 256, 'd'},
        {record.szIP, 16, '1'},       {record.szMAC, 18, 'm'},        {record.szExtraName, 64, 'e'},
        {record.szExtraIP, 16, '2'},  {record.szExtraMAC, 18, 'x'},
    };
    for (auto const& t : texts) {
        // strnlen returns the full width when no terminator is found, so the ASSERT leaves the
        // test before std::string below could read beyond the field.
        ASSERT_EQ(strnlen(t.field, t.width), t.width - 1) << "a text of " << t.width << " bytes runs past its field";
        EXPECT_EQ(std::string(t.field), std::string(t.width - 1, t.fill));
    }
}

TEST(DiscoveryReply, ShortOrMissingPayloadBuildsNoRecord)
{
    const std::vector<uint8_t> payload = tarsasim::EncodeDescription(FullDescription());
    SKoNLTarsaDeviceInfoEx record;
    std::memset(&record, 0xCC, sizeof(record));
    SKoNLTarsaDeviceInfoEx const before = record;
    // The bytes past the given length must never be read: hand in exactly
    // 601 bytes of a heap copy so that a sanitizer sees an over-read.
    std::vector<uint8_t> shortPayload(payload.begin(), payload.begin() + 601);
    EXPECT_FALSE(KoBuildDeviceInfoFromReply(shortPayload.data(), 601, record));
    EXPECT_FALSE(KoBuildDeviceInfoFromReply(payload.data(), 0, record));
    // The length is signed; compared as unsigned, -1 would pass for a very large payload.
    EXPECT_FALSE(KoBuildDeviceInfoFromReply(payload.data(), -1, record));
    EXPECT_FALSE(KoBuildDeviceInfoFromReply(nullptr, 602, record));
    // One comparison covers all four refusals: none may have changed the record.
    EXPECT_EQ(std::memcmp(&record, &before, sizeof(record)), 0);
}

}  // namespace
