// The list of local network cards, read inside private network namespaces
// whose interfaces the test makes itself.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <net/if.h>
#include <sched.h>

#include <gtest/gtest.h>

#include "support/net_namespace.h"
#include "tarsa/net/network_utils.h"

namespace {

std::string IPText(unsigned char const* bytes)
{
    char text[16];
    IPByte2String(bytes, text);
    return text;
}

// Six two-digit groups and five colons make 17 characters, plus the terminator.
std::string MACText(unsigned char const* bytes)
{
    char text[18];
    MACByte2String(bytes, text);
    return text;
}

// The list passed in already holds one entry, so the test tells appending from clearing or
// overwriting: the old entry must stay at index 0 and lo must come after it.
TEST(QueryAllNetworkInfo, ListsLoopbackAndAppendsToTheList)
{
    TARSA_IN_NET_NAMESPACE([] {
        std::vector<SKoNetCardInfo> cards(1);
        std::memset(&cards[0], 0, sizeof(cards[0]));
        std::strcpy(cards[0].szName, "kept");

        ASSERT_TRUE(QueryAllNetworkInfo(cards));
        // Has to be an ASSERT: cards[1] is read below and would be out of range in a shorter list.
        ASSERT_EQ(cards.size(), 2u);
        EXPECT_STREQ(cards[0].szName, "kept");
        SKoNetCardInfo const& lo = cards[1];
        EXPECT_STREQ(lo.szName, "lo");
        EXPECT_EQ(lo.nIfIndex, if_nametoindex("lo"));
        EXPECT_EQ(IPText(lo.byIP), "127.0.0.1");
        EXPECT_EQ(IPText(lo.byMask), "255.0.0.0");
        EXPECT_EQ(MACText(lo.byMAC), "00:00:00:00:00:00");
    });
}

// The namespace is made by hand here so that lo stays down. With no address to report, the query
// must return false and leave the list empty.
TEST(QueryAllNetworkInfo, NoInterfaceWithAnAddressIsAFailure)
{
    // lo of a fresh namespace has no address until it is brought up.
    const tarsa_test::ChildOutcome outcome = tarsa_test::RunInChild(
        [] {
            // Runs in the child, so the test process keeps its own network namespace.
            if (::unshare(CLONE_NEWNET) != 0) {
                tarsa_test::SkipChild("cannot create a network namespace");
            }
        },
        [] {
            std::vector<SKoNetCardInfo> cards;
            EXPECT_FALSE(QueryAllNetworkInfo(cards));
            EXPECT_TRUE(cards.empty());
        });
    // A skip raised in the child only reaches the parent as part of the outcome, so it is turned
    // into a gtest skip here.
    if (outcome.skipped) {
        GTEST_SKIP() << outcome.reason;
    }
    EXPECT_TRUE(outcome.passed) << outcome.reason;
}

TEST(QueryAllNetworkInfo, ListsEveryCardOfAHostWithManyMoreThanSixteen)
{
    TARSA_IN_NET_NAMESPACE([] {
        // 20 veth pairs: 40 cards with addresses, plus lo.
        const int pairs = 20;
        std::map<std::string, std::string> expectedIP, expectedMask, expectedMAC;
        char path[] = "/tmp/tarsa-cards-XXXXXX";
        const int fd = ::mkstemp(path);
        ASSERT_GE(fd, 0);
        // The stream takes over fd, so the fclose below closes both.
        FILE* batch = ::fdopen(fd, "w");
        for (int i = 0; i < pairs; ++i) {
            char a[16], b[16], macA[18], macB[18], ipA[16], ipB[16];
            std::snprintf(a, sizeof(a), "c%da", i);
            std::snprintf(b, sizeof(b), "c%db", i);
            std::snprintf(macA, sizeof(macA), "02:00:00:00:0a:%02x", i);
            std::snprintf(macB, sizeof(macB), "02:00:00:00:0b:%02x", i);
            // Addresses run without a gap or repeat: pair 0 gets .1 and .2, pair 19 gets .39 and
            // .40.
            std::snprintf(ipA, sizeof(ipA), "198.51.100.%d", 2 * i + 1);
            std::snprintf(ipB, sizeof(ipB), "198.51.100.%d", 2 * i + 2);
            std::fprintf(batch, "link add %s address %s type veth peer name %s address %s\n", a, macA, b, macB);
            // The two ends get different prefix lengths, so a mask taken from the wrong end shows
            // up. No link is set up in the batch, so cards that are down must be listed as well.
            std::fprintf(batch, "addr add %s/24 dev %s\naddr add %s/28 dev %s\n", ipA, a, ipB, b);
            expectedIP[a] = ipA;
            expectedIP[b] = ipB;
            expectedMask[a] = "255.255.255.0";
            expectedMask[b] = "255.255.255.240";
            expectedMAC[a] = macA;
            expectedMAC[b] = macB;
        }
        // Closing flushes the buffered commands; ip would otherwise read an empty or partial file.
        std::fclose(batch);
        const bool made = tarsa_test::RunCommand(std::string("ip -batch ") + path);
        ::unlink(path);
        if (!made) {
            tarsa_test::SkipChild("cannot create veth interfaces with the ip tool");
        }

        std::vector<SKoNetCardInfo> cards;
        ASSERT_TRUE(QueryAllNetworkInfo(cards));
        ASSERT_EQ(cards.size(), static_cast<size_t>(2 * pairs + 1));
        // The kernel lists lo first; the cards are walked from the last.
        EXPECT_STREQ(cards.back().szName, "lo");
        for (SKoNetCardInfo const& card : cards) {
            const std::string name = card.szName;
            if (name == "lo") {
                continue;
            }
            // Checked before the lookups, because operator[] would insert an empty string for an
            // unknown name. Since each match is erased below, a card listed twice also fails here.
            ASSERT_EQ(expectedIP.count(name), 1u) << name;
            EXPECT_EQ(IPText(card.byIP), expectedIP[name]) << name;
            EXPECT_EQ(IPText(card.byMask), expectedMask[name]) << name;
            EXPECT_EQ(MACText(card.byMAC), expectedMAC[name]) << name;
            EXPECT_EQ(card.nIfIndex, if_nametoindex(card.szName)) << name;
            // if_nametoindex returns 0 for an unknown name, so the equality above could hold with
            // 0 on both sides.
            EXPECT_NE(card.nIfIndex, 0u) << name;
            expectedIP.erase(name);
        }
        // Names still in the map were never listed.
        EXPECT_TRUE(expectedIP.empty()) << expectedIP.size() << " cards missing from the list";
    });
}

// Every IPv4 address is one record with its own mask and its card's name and
// MAC: a card with a secondary address (and a labelled one) gives three
// records. (Cards used to be read by name, so every entry of a card got its
// primary address and mask.)
TEST(QueryAllNetworkInfo, EachAddressOfACardIsItsOwnRecord)
{
    TARSA_IN_NET_NAMESPACE([] {
        // The && chain makes a failure of any step fail the whole command, which skips the test
        // instead of checking a half-made card.
        if (!tarsa_test::RunCommand("ip link add sa address 02:00:00:00:0c:01 type veth peer name sb && "
                                    "ip addr add 198.51.100.1/24 dev sa && ip addr add 203.0.113.9/28 dev sa && "
                                    "ip addr add 192.0.2.5/30 dev sa label sa:2")) {
            tarsa_test::SkipChild("cannot create veth interfaces with the ip tool");
        }
        std::vector<SKoNetCardInfo> cards;
        ASSERT_TRUE(QueryAllNetworkInfo(cards));
        std::map<std::string, std::string> maskOf;
        for (SKoNetCardInfo const& card : cards) {
            if (std::string(card.szName) != "sa") {
                continue;
            }
            // Keyed by address, so the result does not depend on the order of the records. Three
            // different prefix lengths give three different masks, which ties each mask to its own
            // address.
            maskOf[IPText(card.byIP)] = IPText(card.byMask);
            EXPECT_EQ(MACText(card.byMAC), "02:00:00:00:0c:01");
            EXPECT_EQ(card.nIfIndex, if_nametoindex("sa"));
        }
        EXPECT_EQ(maskOf, (std::map<std::string, std::string>{{"198.51.100.1", "255.255.255.0"},
                                                              {"203.0.113.9", "255.255.255.240"},
                                                              {"192.0.2.5", "255.255.255.252"}}));
    });
}

TEST(QueryAllNetworkInfo, HostListIncludesLoopback)
{
    // Read-only on the machine's own interfaces.
    std::vector<SKoNetCardInfo> cards;
    ASSERT_TRUE(QueryAllNetworkInfo(cards));
    bool sawLoopback = false;
    for (SKoNetCardInfo const& card : cards) {
        // Holds only if the terminator lies inside the array.
        EXPECT_LT(std::strlen(card.szName), sizeof(card.szName));
        // The loop does not stop at the first match, so the name of every card gets checked.
        sawLoopback = sawLoopback || IPText(card.byIP) == "127.0.0.1";
    }
    EXPECT_TRUE(sawLoopback);
}

}  // namespace
