// Static ARP entries and host routes, changed only inside private network
// namespaces on a veth pair the test creates.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/net_namespace.h"
#include "tarsa/base/log.h"
#include "tarsa/net/network_utils.h"

namespace {

// A veth pair va/vb, both up, va with 198.51.100.1/24.
void MakeCardPair()
{
    // The order matters: the pair must exist before it can get an address or be brought up. Both
    // ends go up because a veth end has no carrier while its peer is down. The /24 on va makes the
    // 198.51.100.x addresses used below directly reachable through it.
    tarsa_test::RequireCommand("ip link add va type veth peer name vb");
    tarsa_test::RequireCommand("ip addr add 198.51.100.1/24 dev va");
    tarsa_test::RequireCommand("ip link set va up && ip link set vb up");
}

// Fills in the name alone and leaves every other field zero, so the functions under test have to
// find the card by its name. A name longer than the field is cut, still with a terminator.
SKoNetCardInfo Card(char const* name)
{
    SKoNetCardInfo card;
    std::memset(&card, 0, sizeof(card));
    std::snprintf(card.szName, sizeof(card.szName), "%s", name);
    return card;
}

// The defaults describe an address without an entry: a search that finds nothing returns them
// unchanged.
struct ArpEntry {
    bool present = false;
    unsigned int flags = 0;
    std::string mac;
    std::string device;
};

// Reads the entry of an address from the kernel's ARP table.
ArpEntry FindArpEntry(std::string const& ip)
{
    ArpEntry entry;
    std::ifstream table("/proc/net/arp");
    std::string line;
    std::getline(table, line);  // header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string address, hwType, flags, mac, mask, device;
        // The columns are separated by runs of spaces, which >> skips. All six are read in order
        // because the device is the last.
        fields >> address >> hwType >> flags >> mac >> mask >> device;
        if (address == ip) {
            entry.present = true;
            // The flags are printed as hexadecimal with a 0x prefix, which stoul accepts for base
            // 16: 0x6 becomes 6, complete and permanent together.
            entry.flags = static_cast<unsigned int>(std::stoul(flags, nullptr, 16));
            entry.mac = mac;
            entry.device = device;
        }
    }
    return entry;
}

// Bits of the flags column, as the kernel defines them for ARP entries: complete means the MAC is
// known, permanent that the entry does not expire.
const unsigned int c_nArpComplete = 0x2;
const unsigned int c_nArpPermanent = 0x4;

// Follows one address through its life: bound, bound again unchanged, moved to another MAC,
// removed, and removed once more. Repeating a bind or an unbind has to succeed.
TEST(ArpBinding, BindRebindAndUnbindOnACard)
{
    TARSA_IN_NET_NAMESPACE([] {
        MakeCardPair();
        const SKoNetCardInfo va = Card("va");
        const unsigned char ip[4] = {198, 51, 100, 7};
        // The first byte 0x02 marks a locally administered unicast address, so it does not belong
        // to a manufacturer's range.
        const unsigned char mac[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee};
        const unsigned char otherMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

        ASSERT_TRUE(ARPBind(&va, ip, mac));
        ArpEntry entry = FindArpEntry("198.51.100.7");
        ASSERT_TRUE(entry.present);
        EXPECT_EQ(entry.mac, "02:aa:bb:cc:dd:ee");
        EXPECT_EQ(entry.device, "va");
        // Masks the two bits so that further flags do not matter, but requires both of them.
        EXPECT_EQ(entry.flags & (c_nArpComplete | c_nArpPermanent), c_nArpComplete | c_nArpPermanent);

        EXPECT_TRUE(ARPBind(&va, ip, mac)) << "binding the same MAC again";
        EXPECT_TRUE(ARPBind(&va, ip, otherMac)) << "rebinding to another MAC";
        // Looks the table up again, since the entry read earlier is a copy and does not follow the
        // rebind.
        EXPECT_EQ(FindArpEntry("198.51.100.7").mac, "02:11:22:33:44:55");

        EXPECT_TRUE(ARPUnBind(&va, ip, otherMac));
        EXPECT_FALSE(FindArpEntry("198.51.100.7").present);
        EXPECT_TRUE(ARPUnBind(&va, ip, otherMac)) << "nothing left to remove";
    });
}

TEST(ArpBinding, TemporaryEntryIsNotPermanent)
{
    TARSA_IN_NET_NAMESPACE([] {
        MakeCardPair();
        const SKoNetCardInfo va = Card("va");
        const unsigned char ip[4] = {198, 51, 100, 8};
        const unsigned char mac[6] = {0x02, 0x01, 0x02, 0x03, 0x04, 0x05};
        // The false asks for an entry that may expire. It must still be in the table right after
        // the call, with only the permanent bit missing.
        ASSERT_TRUE(ARPBindEx(&va, ip, mac, false));
        const ArpEntry entry = FindArpEntry("198.51.100.8");
        ASSERT_TRUE(entry.present);
        EXPECT_EQ(entry.mac, "02:01:02:03:04:05");
        EXPECT_EQ(entry.flags & c_nArpPermanent, 0u);
    });
}

// No card pair is made here, as the failures must come from the unknown name or the null
// arguments.
TEST(ArpBinding, UnknownCardOrMissingArgumentsFail)
{
    TARSA_IN_NET_NAMESPACE([] {
        const SKoNetCardInfo missing = Card("nosuchcard0");
        const unsigned char ip[4] = {198, 51, 100, 9};
        const unsigned char mac[6] = {0x02, 0, 0, 0, 0, 1};
        EXPECT_FALSE(ARPBind(&missing, ip, mac));
        EXPECT_FALSE(ARPBind(nullptr, ip, mac));
        EXPECT_FALSE(ARPBind(&missing, nullptr, mac));
        EXPECT_FALSE(ARPUnBind(nullptr, ip, mac));
    });
}

// The parts of a routing table line that the test compares; the remaining columns are read and
// dropped.
struct RouteEntry {
    std::string device;
    std::string destination;  // as the kernel prints it: hexadecimal, in memory order
    std::string mask;
    unsigned int flags = 0;
};

std::vector<RouteEntry> ReadRoutes()
{
    std::vector<RouteEntry> routes;
    std::ifstream table("/proc/net/route");
    std::string line;
    std::getline(table, line);  // header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        RouteEntry route;
        std::string gateway, flags, refCount, use, metric;
        // The mask is the eighth column, so the ones before it have to be read in turn to reach
        // it. The flags have no 0x prefix here but are hexadecimal as well.
        fields >> route.device >> route.destination >> gateway >> flags >> refCount >> use >> metric >> route.mask;
        route.flags = static_cast<unsigned int>(std::stoul(flags, nullptr, 16));
        routes.push_back(route);
    }
    return routes;
}

// Global because the log sink is a plain function and cannot capture a local. Lines are only
// added, so a test that needs a fresh list has to clear it first.
std::vector<std::string> g_logLines;

// Stores each line as its own string, so the text stays readable after the logger is done with its
// buffer.
void CaptureLog(int /*level*/, char const* line, void* /*user*/) { g_logLines.push_back(line); }

TEST(AddRouteInfo, AddsOrReplacesAHostRouteThroughTheCard)
{
    TARSA_IN_NET_NAMESPACE([] {
        MakeCardPair();
        const SKoNetCardInfo va = Card("va");
        const unsigned char ip[4] = {198, 51, 100, 9};  // in memory: 09 64 33 C6 read as a word
        ASSERT_TRUE(AddRouteInfo(&va, ip, nullptr));
        ASSERT_TRUE(AddRouteInfo(&va, ip, nullptr)) << "the route already exists: it is replaced";

        // Counts the matches instead of stopping at the first, because a second AddRouteInfo that
        // added a duplicate would otherwise pass. The subnet route from the card's own address is
        // in the table too and is passed over by its different destination.
        int found = 0;
        for (RouteEntry const& route : ReadRoutes()) {
            if (route.destination == "096433C6") {
                ++found;
                EXPECT_EQ(route.device, "va");
                // All mask bits set: the route covers this single address.
                EXPECT_EQ(route.mask, "FFFFFFFF");
                EXPECT_EQ(route.flags & 0x5u, 0x5u) << "up and host";
            }
        }
        EXPECT_EQ(found, 1);
    });
}

TEST(AddRouteInfo, UnknownCardFailsAndLogs)
{
    TARSA_IN_NET_NAMESPACE([] {
        KoLogUtils::SetLogLevel(3);
        // The sink has to be in place before the failing call, and it is taken out again before
        // the lines are searched.
        KoLogUtils::SetLogSink(CaptureLog, nullptr);
        const SKoNetCardInfo missing = Card("nosuchcard0");
        const unsigned char ip[4] = {198, 51, 100, 10};
        EXPECT_FALSE(AddRouteInfo(&missing, ip, nullptr));
        KoLogUtils::SetLogSink(nullptr, nullptr);
        bool setFailed = false;
        for (std::string const& line : g_logLines) {
            // Other lines may be logged as well, so one that contains the text is enough, wherever
            // it comes.
            setFailed = setFailed || line.find("Set Route Failed") != std::string::npos;
        }
        EXPECT_TRUE(setFailed);
    });
}

}  // namespace
