// The simulated device's discovery responder, driven by a plain UDP socket.
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include "sim/discovery/responder.h"
#include "sim/protocol/frame.h"
#include "sim/protocol/listener.h"
#include "support/udp_peer.h"

namespace {

TEST(DiscoveryResponder, AnswersRequestsEchoingTheIdAndIgnoresOtherDatagrams)
{
    tarsasim::DiscoveryResponder responder;
    tarsasim::DiscoveryDescription description;
    description.ip = "127.0.0.77";
    description.mac = tarsasim::MacForAddress("127.0.0.77");
    // The replies are set before the responder starts. The described address is independent of the
    // one bound below, so the reply checks prove that the configured description is sent.
    responder.SetReplies({description});
    std::string address;
    std::string error;
    bool started = false;
    // A start can fail on one loopback address, so up to 64 random ones are tried. The loop stops
    // at the first success, which leaves in address the one that the datagrams must go to.
    for (int attempt = 0; attempt < 64 && !started; ++attempt) {
        tarsasim::DiscoveryResponder::Options options;
        options.bindAddress = address = tarsasim::RandomLoopbackAddress();
        started = responder.Start(options, &error);
    }
    ASSERT_TRUE(started) << error;

    tarsa_test::UdpPeer host("127.0.0.1");
    sockaddr_in device;
    std::memset(&device, 0, sizeof(device));
    device.sin_family = AF_INET;
    device.sin_port = htons(tarsasim::kDiscoveryPort);
    // inet_addr already returns network byte order, so unlike the port this needs no conversion.
    device.sin_addr.s_addr = ::inet_addr(address.c_str());

    // Not requests: junk, and a frame of another command.
    const std::vector<uint8_t> junk = {'x', 'y'};
    // Well formed, so it has to be ignored for its triple and not for its encoding.
    const std::vector<uint8_t> other = tarsasim::EncodeFrame(tarsasim::MakeFrame({1, 12, 2}, 5));
    ASSERT_TRUE(host.SendTo(device, junk.data(), junk.size()));
    ASSERT_TRUE(host.SendTo(device, other.data(), other.size()));
    // The JSON text has 22 characters; the length 23 takes in the terminating zero, so the payload
    // carries it too.
    const std::string text("{\"Request\":\"ServerIP\"}", 23);
    const std::vector<uint8_t> request = tarsasim::EncodeFrame(
        tarsasim::MakeFrame({9, 1, 2}, 0x01020304, std::vector<uint8_t>(text.begin(), text.end())));
    ASSERT_TRUE(host.SendTo(device, request.data(), request.size()));

    std::vector<unsigned char> reply;
    sockaddr_in from;
    ASSERT_TRUE(host.Receive(reply, from));
    tarsasim::Frame frame;
    ASSERT_EQ(tarsasim::DecodeFrame(reply.data(), reply.size(), frame), tarsasim::DecodeResult::kOk);
    EXPECT_EQ(frame.triple(), (tarsasim::Triple{9, 1, 4}));
    EXPECT_EQ(frame.uniqueId, 0x01020304u);
    // Must stop the test on a mismatch, since the reads at offsets 464 and 480 rely on this size.
    ASSERT_EQ(frame.payload.size(), tarsasim::kDescriptionSize);
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(frame.payload.data()) + 464), "127.0.0.77");
    // The last byte follows the address: 77 is 4d in hex.
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(frame.payload.data()) + 480), "02:54:53:00:00:4d");

    EXPECT_FALSE(host.Receive(reply, from, 200)) << "only the request is answered";
    EXPECT_EQ(responder.IgnoredCount(), 2u);
    ASSERT_EQ(responder.Requests().size(), 1u);
    // The recorded request is the whole encoded frame, not just its payload.
    EXPECT_EQ(responder.Requests()[0], request);
}

}  // namespace
