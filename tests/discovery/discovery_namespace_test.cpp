// Searches with real broadcasts, inside private network namespaces that the
// tests create: the machine's own interfaces never see them.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "discovery/discovery_fixture.h"
#include "support/net_namespace.h"

namespace {

using tarsa_test::DeviceAt;
using tarsa_test::Enumerator;

bool StartWildcardResponder(tarsasim::DiscoveryResponder& responder, tarsasim::DiscoveryDescription const& d)
{
    responder.SetReplies({d});
    std::string error;
    const bool started = responder.Start(tarsasim::DiscoveryResponder::Options(), &error);
    EXPECT_TRUE(started) << error;
    return started;
}

TEST(DiscoveryBroadcast, TwoDevicesOnLoopbackAnswerTheBroadcastOfLo)
{
    TARSA_IN_NET_NAMESPACE([] {
        // Both bound to 0.0.0.0:6679, as devices are; the broadcast of lo
        // (127.255.255.255) reaches both.
        tarsasim::DiscoveryResponder first;
        tarsasim::DiscoveryResponder second;
        ASSERT_TRUE(StartWildcardResponder(first, DeviceAt("127.0.0.2")));
        ASSERT_TRUE(StartWildcardResponder(second, DeviceAt("127.0.0.3")));

        Enumerator enumerator;  // the namespace's real cards: lo only
        enumerator->EnumTarsaDevice();
        std::set<std::string> found;
        for (SKoNLTarsaDeviceInfoEx const& info : enumerator.Devices()) {
            found.insert(info.szIP);
        }
        EXPECT_EQ(found, (std::set<std::string>{"127.0.0.2", "127.0.0.3"}));
        EXPECT_EQ(first.Requests().size(), 1u);
        EXPECT_EQ(second.Requests().size(), 1u);
    });
}

// Blocking one-byte messages between the two namespaces' processes.
bool Tell(int fd, char message) { return ::write(fd, &message, 1) == 1; }
bool Hear(int fd, char expected)
{
    char got = 0;
    return ::read(fd, &got, 1) == 1 && got == expected;
}

// Waits (2 s at most) until the link reports carrier: a broadcast sent before
// it would be lost on a loaded machine.
bool CarrierUp(char const* name)
{
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    bool up = false;
    for (int i = 0; i < 200 && s >= 0 && !up; ++i) {
        ifreq request;
        std::memset(&request, 0, sizeof(request));
        std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
        up = ::ioctl(s, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_RUNNING) != 0;
        if (!up) {
            ::usleep(10 * 1000);
        }
    }
    if (s >= 0) {
        ::close(s);
    }
    return up;
}

// Searches from this namespace for a device in a namespace of its own linked
// by a veth pair (va here, vb there). hostAddresses are "ip addr add" lines for
// va; the device answers as deviceIP, which it holds as deviceCidr on vb.
void SearchAcrossAVethPair(std::string const& hostAddresses, std::string const& deviceIP,
                           std::string const& deviceCidr)
{
    TARSA_IN_NET_NAMESPACE([&] {
        int toDevice[2];
        int fromDevice[2];
        ASSERT_EQ(::pipe(toDevice), 0);
        ASSERT_EQ(::pipe(fromDevice), 0);
        const pid_t devicePid = ::fork();
        ASSERT_GE(devicePid, 0);
        if (devicePid == 0) {
            // The device's side: a namespace of its own, reached through vb.
            tarsa_test::EnterNewNetNamespace();
            Tell(fromDevice[1], 'n');
            if (!Hear(toDevice[0], 'g')) {
                ::_exit(1);
            }
            tarsa_test::RequireCommand("ip addr add " + deviceCidr + " dev vb && ip link set vb up");
            tarsasim::DiscoveryResponder device;
            if (!StartWildcardResponder(device, DeviceAt(deviceIP.c_str(), 0x132))) {
                ::_exit(1);
            }
            Tell(fromDevice[1], 'r');
            Hear(toDevice[0], 'q');
            device.Stop();
            ::_exit(device.Requests().size() == 1 ? 0 : 2);
        }
        ASSERT_TRUE(Hear(fromDevice[0], 'n'));
        const bool linked = tarsa_test::RunCommand("ip link add va type veth peer name vb netns " +
                                                   std::to_string(devicePid)) &&
                            tarsa_test::RunCommand(hostAddresses + " && ip link set va up");
        Tell(toDevice[1], 'g');
        const bool ready = linked && Hear(fromDevice[0], 'r') && CarrierUp("va");

        std::vector<SKoNLTarsaDeviceInfoEx> devices;
        if (ready) {
            Enumerator enumerator;  // the real cards of this namespace: lo and va
            enumerator->EnumTarsaDevice();
            devices = enumerator.Devices();
        }
        Tell(toDevice[1], 'q');
        int status = 0;
        ::waitpid(devicePid, &status, 0);
        if (!linked || (WIFEXITED(status) && WEXITSTATUS(status) == tarsa_test::c_nChildSkipped)) {
            tarsa_test::SkipChild("cannot link two network namespaces with a veth pair here");
        }
        ASSERT_TRUE(ready);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the device did not get exactly one request";
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_EQ(std::string(devices[0].szIP), deviceIP);
        EXPECT_EQ(devices[0].nWidth, 2048u);
        EXPECT_EQ(devices[0].nHeight, 1520u);
    });
}

TEST(DiscoveryBroadcast, FindsADeviceInAnotherNamespaceAcrossAVethPair)
{
    SearchAcrossAVethPair("ip addr add 198.51.100.1/24 dev va", "198.51.100.2", "198.51.100.2/24");
}

// A device on the subnet of a card's secondary address is searched for too
// (it used to be missed: every address entry of a card got the primary one).
TEST(DiscoveryBroadcast, FindsADeviceOnTheSubnetOfASecondaryAddress)
{
    SearchAcrossAVethPair("ip addr add 198.51.100.1/24 dev va && ip addr add 203.0.113.1/24 dev va",
                          "203.0.113.2", "203.0.113.2/24");
}

}  // namespace
