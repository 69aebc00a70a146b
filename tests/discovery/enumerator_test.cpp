// Searches over loopback against simulated devices, each on an address of
// its own (see discovery_fixture.h).
#include <cstring>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "discovery/discovery_fixture.h"
#include "sim/discovery/device_discovery.h"
#include "sim/discovery/responder.h"
#include "sim/protocol/frame.h"
#include "sim/sim.h"
#include "tarsa/base/mem_block.h"
#include "tarsa/base/surface.h"
#include "tarsa/device/tarsa_device.h"

namespace {

using tarsa_test::DeviceAt;
using tarsa_test::Enumerator;
using tarsa_test::LoopbackCardFor;
using tarsa_test::StartOnFreeLoopback;

TEST(DeviceEnumerator, CreatorRefusesANullOutput)
{
    EXPECT_FALSE(KoCreateTarsaEnumrator(nullptr));
    IKoTarsaDeviceEnumrator* enumerator = nullptr;
    ASSERT_TRUE(KoCreateTarsaEnumrator(&enumerator));
    // No search has run yet, so the list must already be readable and empty.
    EXPECT_EQ(enumerator->GetDeviceCount(), 0);
    KoSafeRelease(&enumerator);
}

TEST(DeviceEnumerator, SendsTheDiscoveryRequestAndListsTheDevice)
{
    tarsasim::DiscoveryResponder device;
    std::string address;
    ASSERT_TRUE(StartOnFreeLoopback(device, address));
    tarsasim::DiscoveryDescription description = DeviceAt(address, 0x132);
    description.deviceId = "TSIM-DISC-1";
    description.protocolVersion = 5;
    device.SetReplies({description});

    Enumerator enumerator({LoopbackCardFor(address)});
    enumerator->EnumTarsaDevice();

    // The request: command 3 (9, 1, 2) with the request text and its zero.
    const std::vector<std::vector<uint8_t>> requests = device.Requests();
    ASSERT_EQ(requests.size(), 1u);
    std::vector<uint8_t> const& request = requests[0];
    // The 47 bytes are a 4-byte head marker, 4 bytes that are not compared here, 12 identity
    // bytes, 23 bytes of text and a 4-byte tail marker: 4 + 4 + 12 + 23 + 4.
    ASSERT_EQ(request.size(), 47u);
    EXPECT_EQ(std::string(request.begin(), request.begin() + 4), "cmds");
    const std::vector<uint8_t> identity(request.begin() + 8, request.begin() + 20);
    // The closing 23, 0, 0, 0 is the payload length, low byte first, and matches the 23 bytes
    // compared next.
    EXPECT_EQ(identity, (std::vector<uint8_t>{1, 0, 2, 9, 0xFF, 0xFF, 0xFF, 0xFF, 23, 0, 0, 0}));
    // The text has 22 characters, and the explicit length of 23 makes the string take in the
    // terminating zero too. Without it the constructor would stop at the zero and the comparison
    // would fail by one byte.
    EXPECT_EQ(std::string(request.begin() + 20, request.begin() + 43), std::string("{\"Request\":\"ServerIP\"}", 23));
    EXPECT_EQ(std::string(request.begin() + 43, request.end()), "cmde");

    const std::vector<SKoNLTarsaDeviceInfoEx> devices = enumerator.Devices();
    ASSERT_EQ(devices.size(), 1u);
    SKoNLTarsaDeviceInfoEx const& info = devices[0];
    EXPECT_STREQ(info.szIP, address.c_str());
    EXPECT_STREQ(info.szMAC, description.mac.c_str());
    EXPECT_STREQ(info.szDeviceID, "TSIM-DISC-1");
    EXPECT_EQ(info.nProtocolVersion, 5u);
    EXPECT_EQ(info.nProperty, 0x132u);
    EXPECT_EQ(info.nWidth, 2048u);
    EXPECT_EQ(info.nHeight, 1520u);
    EXPECT_EQ(info.nFound, 1);
    EXPECT_EQ(info.nSize, 736u);
    EXPECT_EQ(info.nDeviceType, 1u);
    // A GUID in text form is 32 hex digits and 4 hyphens, 36 in all. strnlen stops at the end of
    // the field, so a text without its zero fails the check instead of being read past.
    EXPECT_EQ(strnlen(info.szGUID, sizeof(info.szGUID)), 36u);
}

TEST(DeviceEnumerator, ADeviceAnsweringOnTwoCardsAppearsOnce)
{
    tarsasim::DiscoveryResponder device;
    std::string address;
    ASSERT_TRUE(StartOnFreeLoopback(device, address));
    device.SetReplies({DeviceAt(address)});
    // The second card differs from the first in its name alone. Both requests therefore go to the
    // same responder, which is what makes one device answer twice.
    SKoNetCardInfo second = LoopbackCardFor(address);
    std::strcpy(second.szName, "nosuchcard0");  // cannot be bound: the transfer works unbound

    Enumerator enumerator({LoopbackCardFor(address), second});
    enumerator->EnumTarsaDevice();
    // The two requests and two replies are checked first, because a count of 1 would also come out
    // if one reply had been lost. With both sent, the single entry shows that the repeated device
    // was merged.
    EXPECT_EQ(device.Requests().size(), 2u) << "one request per card";
    EXPECT_EQ(device.RepliesSent(), 2u);
    EXPECT_EQ(enumerator->GetDeviceCount(), 1);
}

TEST(DeviceEnumerator, SameAddressWithAnotherMACKeepsTheFirstReply)
{
    tarsasim::DiscoveryResponder device;
    std::string address;
    ASSERT_TRUE(StartOnFreeLoopback(device, address));
    // Both descriptions have the same address and differ only in the MAC, so the result shows
    // which of the two identifies an entry. The address does: the second reply neither adds an
    // entry nor changes the MAC already stored.
    tarsasim::DiscoveryDescription first = DeviceAt(address);
    first.mac = "02:00:00:00:00:01";
    tarsasim::DiscoveryDescription second = DeviceAt(address);
    second.mac = "02:00:00:00:00:02";
    device.SetReplies({first, second});  // sent in this order from one socket

    Enumerator enumerator({LoopbackCardFor(address)});
    enumerator->EnumTarsaDevice();
    const std::vector<SKoNLTarsaDeviceInfoEx> devices = enumerator.Devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_STREQ(devices[0].szMAC, "02:00:00:00:00:01");
}

TEST(DeviceEnumerator, DeviceKeepsItsGUIDForTheLifeOfTheEnumerator)
{
    tarsasim::DiscoveryResponder device;
    std::string address;
    ASSERT_TRUE(StartOnFreeLoopback(device, address));
    // Two devices behind one address's replies: two MACs, two GUIDs.
    tarsasim::DiscoveryDescription other = DeviceAt("127.0.0.2");
    other.mac = "02:00:00:00:00:99";
    device.SetReplies({DeviceAt(address), other});

    std::string firstGUID;
    std::string otherGUID;
    {
        Enumerator enumerator({LoopbackCardFor(address)});
        enumerator->EnumTarsaDevice();
        std::vector<SKoNLTarsaDeviceInfoEx> devices = enumerator.Devices();
        ASSERT_EQ(devices.size(), 2u);
        // The GUIDs are copied into strings because the second search below overwrites the records
        // they are read from, and because they are needed again after this enumerator has gone out
        // of scope.
        firstGUID = devices[0].szGUID;
        otherGUID = devices[1].szGUID;
        EXPECT_NE(firstGUID, otherGUID);

        // The same enumerator searches again with the same replies in the same order, so the
        // entries can be compared by position. Emptying the list for a new search must not make it
        // forget which GUID belongs to which device.
        enumerator->EnumTarsaDevice();
        devices = enumerator.Devices();
        ASSERT_EQ(devices.size(), 2u) << "the list was emptied and filled again";
        EXPECT_EQ(std::string(devices[0].szGUID), firstGUID);
        EXPECT_EQ(std::string(devices[1].szGUID), otherGUID);
    }
    Enumerator fresh({LoopbackCardFor(address)});
    fresh->EnumTarsaDevice();
    const std::vector<SKoNLTarsaDeviceInfoEx> devices = fresh.Devices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_NE(std::string(devices[0].szGUID), firstGUID) << "a new enumerator gives a new GUID";
}

TEST(DeviceEnumerator, IndexOutsideTheListFailsAndLeavesTheOutput)
{
    tarsasim::DiscoveryResponder device;
    std::string address;
    ASSERT_TRUE(StartOnFreeLoopback(device, address));
    device.SetReplies({DeviceAt(address)});
    Enumerator enumerator({LoopbackCardFor(address)});
    enumerator->EnumTarsaDevice();
    ASSERT_EQ(enumerator->GetDeviceCount(), 1);

    SKoNLTarsaDeviceInfoEx info;
    // Every byte gets the pattern 0xCC, padding included, so the memcmp below notices a write
    // anywhere in the record. Starting from zeros would hide a failed call that cleared the
    // output.
    std::memset(&info, 0xCC, sizeof(info));
    SKoNLTarsaDeviceInfoEx const before = info;
    // The indexes are one below the first entry, the first one past the end (1, as the list holds
    // one device) and one far outside.
    for (int index : {-1, enumerator->GetDeviceCount(), 1000}) {
        EXPECT_FALSE(enumerator->GetDeviceInfo(index, info)) << index;
    }
    EXPECT_EQ(std::memcmp(&info, &before, sizeof(info)), 0);

    // Index 0 was valid until now. After Clear the count is 0, so even the first index has to be
    // refused.
    enumerator->Clear();
    EXPECT_EQ(enumerator->GetDeviceCount(), 0);
    EXPECT_FALSE(enumerator->GetDeviceInfo(0, info));
}

TEST(DeviceEnumerator, ASearchWithoutRepliesEndsWithAnEmptyList)
{
    tarsasim::DiscoveryResponder device;
    std::string address;
    ASSERT_TRUE(StartOnFreeLoopback(device, address));
    device.SetReplies({DeviceAt(address)});
    Enumerator enumerator({LoopbackCardFor(address)});
    // This search fills the list on purpose. Without an entry from before, the empty list at the
    // end would not show that the second search dropped the old result.
    enumerator->EnumTarsaDevice();
    ASSERT_EQ(enumerator->GetDeviceCount(), 1);

    device.Stop();  // no device answers any more
    enumerator->EnumTarsaDevice();
    EXPECT_EQ(enumerator->GetDeviceCount(), 0) << "each search starts from an empty list";
}

TEST(DeviceEnumerator, RepliesThatKeepComingKeepTheSearchRunning)
{
    // Five devices answer one after the other, 300 ms apart: the last one
    // comes well after the first 800 ms, and is found because every reply
    // restarts the quiet time. The stream ends, so the search does too.
    tarsasim::DiscoveryResponder device;
    std::string address;
    // Replies 300 ms apart put the fifth about 1200 ms after the first, beyond a single quiet time
    // of 800 ms, while each gap stays well below it.
    ASSERT_TRUE(StartOnFreeLoopback(device, address, 300));
    std::vector<tarsasim::DiscoveryDescription> stream;
    for (int i = 1; i <= 5; ++i) {
        stream.push_back(DeviceAt("127.0.0." + std::to_string(i + 10)));
    }
    device.SetReplies(stream);

    Enumerator enumerator({LoopbackCardFor(address)});
    enumerator->EnumTarsaDevice();
    // A set compares which addresses were found and leaves the order of the list out of the test.
    std::set<std::string> found;
    for (SKoNLTarsaDeviceInfoEx const& info : enumerator.Devices()) {
        found.insert(info.szIP);
    }
    EXPECT_EQ(found, (std::set<std::string>{"127.0.0.11", "127.0.0.12", "127.0.0.13", "127.0.0.14", "127.0.0.15"}));
}

// Datagrams that are no valid reply do not keep a search waiting: junk every
// 300 ms for 3.6 s used to keep it searching until the junk stopped. The
// search ends 800 ms after it began (no valid reply came); the bound asserted
// is generous.
TEST(DeviceEnumerator, JunkDatagramsDoNotKeepTheSearchRunning)
{
    tarsasim::DiscoveryResponder device;
    std::string address;
    ASSERT_TRUE(StartOnFreeLoopback(device, address, 300));
    // Twelve datagrams 300 ms apart last 3600 ms. The limit of 2500 ms below lies between that and
    // the expected 800 ms, so a slow host still passes but a search prolonged by junk does not.
    device.SetRawReplies(std::vector<std::vector<uint8_t>>(12, std::vector<uint8_t>{'j', 'u', 'n', 'k'}));
    Enumerator enumerator({LoopbackCardFor(address)});
    // The steady clock does not jump when the system time is set, so the measured duration stays
    // meaningful.
    const auto start = std::chrono::steady_clock::now();
    enumerator->EnumTarsaDevice();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(2500));
    EXPECT_TRUE(enumerator.Devices().empty());
}

// A search has a total bound, settable: valid replies every 300 ms for 6 s
// are cut at a bound of 1500 ms (the replies that came by then are kept).
TEST(DeviceEnumerator, TheSearchBoundEndsASearchThatRepliesKeepAlive)
{
    tarsasim::DiscoveryResponder device;
    std::string address;
    ASSERT_TRUE(StartOnFreeLoopback(device, address, 300));
    std::vector<tarsasim::DiscoveryDescription> stream;
    for (int i = 1; i <= 20; ++i) {
        stream.push_back(DeviceAt("127.0.1." + std::to_string(i)));
    }
    device.SetReplies(stream);
    Enumerator enumerator({LoopbackCardFor(address)});
    ASSERT_FALSE(KoSetTarsaEnumratorSearchBound(nullptr, 1500));
    // The exported function takes the plain interface pointer, and calling operator-> by name gets
    // it out of the wrapper. The bound must be set before the search, which blocks until it ends.
    ASSERT_TRUE(KoSetTarsaEnumratorSearchBound(enumerator.operator->(), 1500));
    const auto start = std::chrono::steady_clock::now();
    enumerator->EnumTarsaDevice();
    const auto took = std::chrono::steady_clock::now() - start;
    // The limit of 4500 ms leaves the bound of 1500 ms plenty of room and is still shorter than
    // the 6000 ms of replies, so it fails when the replies alone decide the end.
    EXPECT_LT(took, std::chrono::milliseconds(4500));
    const size_t found = enumerator.Devices().size();
    // At one reply per 300 ms, about five fit into 1500 ms. The exact number depends on timing, so
    // only the ends are checked: at least one was kept, and not all 20 came in.
    EXPECT_GE(found, 1u);
    EXPECT_LT(found, 20u);
}

TEST(DeviceEnumerator, MalformedAndShortRepliesBuildNoRecord)
{
    tarsasim::DiscoveryResponder device;
    std::string address;
    ASSERT_TRUE(StartOnFreeLoopback(device, address));
    std::vector<uint8_t> description = tarsasim::EncodeDescription(DeviceAt("127.0.0.21"));

    // A frame whose payload stops one byte short of the description.
    std::vector<uint8_t> shortPayload(description.begin(), description.end() - 1);
    const std::vector<uint8_t> shortFrame = tarsasim::EncodeFrame(tarsasim::MakeFrame({9, 1, 4}, 1, shortPayload));
    // A frame that announces the whole description but is cut after 300 bytes
    // and ends with a tail marker.
    std::vector<uint8_t> cutFrame = tarsasim::EncodeFrame(tarsasim::MakeFrame({9, 1, 4}, 1, description));
    cutFrame.resize(300);
    // With the marker the datagram is 304 bytes long and ends as a whole frame does. Looking at
    // the tail alone would accept it; the announced length has to be compared with what arrived.
    cutFrame.insert(cutFrame.end(), {'c', 'm', 'd', 'e'});
    const std::vector<uint8_t> junk = {'h', 'e', 'l', 'l', 'o'};
    // And one good reply, of another device, last.
    const std::vector<uint8_t> good =
        tarsasim::EncodeDiscoveryReply(DeviceAt("127.0.0.22"), 7);
    // The good reply goes last, so it is found only if the three bad ones neither end the search
    // nor disturb the reading of later datagrams.
    device.SetRawReplies({shortFrame, cutFrame, junk, good});

    Enumerator enumerator({LoopbackCardFor(address)});
    enumerator->EnumTarsaDevice();
    // Four sent replies show that the bad ones really went out, so the single record below is not
    // the result of a shorter stream.
    EXPECT_EQ(device.RepliesSent(), 4u);
    const std::vector<SKoNLTarsaDeviceInfoEx> devices = enumerator.Devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_STREQ(devices[0].szIP, "127.0.0.22");
}

TEST(DeviceEnumerator, AFoundRecordOpensTheSimulatedDevice)
{
    tarsasim::Simulator sim;
    ASSERT_TRUE(sim.Start());
    tarsasim::DiscoveryResponder discovery;
    std::string error;
    // Discovery is started from the running simulator and not from a description made by hand. The
    // record found below therefore has to carry the identity and address of a device that can be
    // connected to.
    ASSERT_TRUE(tarsasim::StartDiscovery(discovery, sim, false, &error)) << error;

    Enumerator enumerator({LoopbackCardFor(sim.Address())});
    enumerator->EnumTarsaDevice();
    SKoNLTarsaDeviceInfoEx info;
    ASSERT_TRUE(enumerator->GetDeviceInfo(0, info));
    EXPECT_STREQ(info.szDeviceID, sim.Identity().devId.c_str());

    IKoSurfacePool* surfaces = nullptr;
    IKoRandomMemBlockPool* blocks = nullptr;
    ASSERT_TRUE(KoCreateSurfacePool(&surfaces));
    ASSERT_TRUE(KoCreateRandomMemBlockPool(&blocks));
    IKoDevice* deviceObject = nullptr;
    // The record goes in just as the search returned it, which is the point of the test: nothing
    // has to be filled in between finding a device and creating it.
    ASSERT_TRUE(KoCreateTarsaDevice(info, surfaces, blocks, &deviceObject));
    uint32_t openParameter[4] = {info.nWidth, info.nHeight, 0, 0};
    // Open reports success as 0, unlike the creating functions above, which return true.
    EXPECT_EQ(deviceObject->Open(openParameter), 0);
    EXPECT_TRUE(deviceObject->IsOpen());
    // IsOpen is the device object's own view. This wait asks the simulator, so the test also fails
    // if the object thinks it is open without having reached it.
    EXPECT_TRUE(sim.WaitForConnection(5000));
    deviceObject->Close();
    // The device is released before the two pools it was created with, in the reverse order of
    // their creation.
    KoSafeRelease(&deviceObject);
    KoSafeRelease(&blocks);
    KoSafeRelease(&surfaces);
}

}  // namespace
