// Cable pulls and a silent device: the simulated device drops its link and
// refuses connections for a while, then accepts again; a paused stream sends
// nothing while commands are still answered.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "sim/model/result_stream.h"
#include "sim/sim.h"
#include "sim/raw_host.h"

namespace {

using Clock = std::chrono::steady_clock;
using simtest::RawHost;
using tarsasim::ReceivedFrame;
using tarsasim::Simulator;
using tarsasim::Triple;

// One connect attempt: 0 when accepted, else the errno (ECONNREFUSED while
// the cable is out).
int TryConnect(std::string const& ip)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(tarsasim::kDevicePort);
    inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
    const int r = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 ? 0 : errno;
    close(fd);
    return r;
}

// Connects as soon as the device accepts again; false when it does not
// within the time.
bool ReconnectWithin(RawHost& host, std::string const& ip, int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
        host.Close();
        if (host.Connect(ip)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The device answers a command on the connection: acknowledgement, begin, end.
void ExpectAnswered(RawHost& host, uint32_t id)
{
    ASSERT_TRUE(host.SendRequest({1, 1, 1}, id));
    const std::vector<ReceivedFrame> frames = host.ReadFrames(3, 5000);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].frame.triple(), (Triple{1, 1, 6}));
    EXPECT_EQ(frames[2].frame.triple(), (Triple{9, 3, 6}));
    EXPECT_EQ(frames[2].frame.uniqueId, id);
}

class CablePullTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(m_sim.Start(&error)) << error;
        ASSERT_TRUE(m_host.Connect(m_sim.Address()));
        ASSERT_TRUE(m_sim.WaitForConnection(10000));
    }
    Simulator m_sim;
    RawHost m_host;
};

TEST_F(CablePullTest, TimedPullDropsTheLinkRefusesThenAcceptsAgain)
{
    ASSERT_TRUE(m_sim.IsCablePlugged());
    const auto pulled = Clock::now();
    m_sim.PullCable(400);
    // Once PullCable returned the link is down and connections are refused.
    EXPECT_FALSE(m_sim.IsCablePlugged());
    EXPECT_TRUE(m_host.SeesClose(5000));
    EXPECT_EQ(TryConnect(m_sim.Address()), ECONNREFUSED);
    EXPECT_FALSE(m_sim.Push(tarsasim::MakeFrame({5, 6, 4}, 1, {})));  // no host

    RawHost again;
    ASSERT_TRUE(ReconnectWithin(again, m_sim.Address(), 10000));
    EXPECT_GE(Clock::now() - pulled, std::chrono::milliseconds(400));
    ASSERT_TRUE(m_sim.WaitForConnection(5000));
    EXPECT_TRUE(m_sim.IsCablePlugged());
    ExpectAnswered(again, 77);
    EXPECT_EQ(m_sim.ConnectionCount(), 2u);
    EXPECT_EQ(m_sim.CablePulls(), 1u);
}

TEST_F(CablePullTest, OpenEndedPullLastsUntilPlugged)
{
    m_sim.PullCable(-1);
    EXPECT_TRUE(m_host.SeesClose(5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(TryConnect(m_sim.Address()), ECONNREFUSED);
    EXPECT_FALSE(m_sim.IsCablePlugged());

    m_sim.PlugCable();  // returns once the device listens again
    EXPECT_TRUE(m_sim.IsCablePlugged());
    RawHost again;
    ASSERT_TRUE(again.Connect(m_sim.Address()));
    ExpectAnswered(again, 5);
}

TEST_F(CablePullTest, ZeroLengthPullOnlyDropsAndAPullDuringAPullMovesItsEnd)
{
    m_sim.PullCable(0);
    EXPECT_TRUE(m_host.SeesClose(5000));
    RawHost again;
    ASSERT_TRUE(ReconnectWithin(again, m_sim.Address(), 5000));
    ExpectAnswered(again, 1);

    // An open-ended pull, then a timed one: the timed end applies.
    m_sim.PullCable(-1);
    EXPECT_TRUE(again.SeesClose(5000));
    m_sim.PullCable(100);
    RawHost third;
    EXPECT_TRUE(ReconnectWithin(third, m_sim.Address(), 10000));
    EXPECT_EQ(m_sim.CablePulls(), 3u);
}

TEST_F(CablePullTest, StopDuringAPullReturnsAndARestartListensAgain)
{
    m_sim.PullCable(-1);
    const std::string address = m_sim.Address();
    m_sim.Stop();
    EXPECT_FALSE(m_sim.IsRunning());
    std::string error;
    ASSERT_TRUE(m_sim.Start(address, tarsasim::kDevicePort, &error)) << error;
    EXPECT_TRUE(m_sim.IsCablePlugged());
    EXPECT_EQ(m_sim.CablePulls(), 0u);
    RawHost again;
    ASSERT_TRUE(again.Connect(address));
    ExpectAnswered(again, 3);
}

TEST_F(CablePullTest, PausedStreamSendsNothingButAnswersCommands)
{
    m_sim.PauseStream(true);
    EXPECT_TRUE(m_sim.IsStreamPaused());
    EXPECT_FALSE(m_sim.Push(tarsasim::MakeFrame({5, 6, 4}, 9, {1, 2, 3})));
    ExpectAnswered(m_host, 10);  // only the exchange arrives, not the pushed frame
    EXPECT_TRUE(m_host.ReadFrames(1, 200).empty());

    m_sim.PauseStream(false);
    ASSERT_TRUE(m_sim.Push(tarsasim::MakeFrame({5, 6, 4}, 9, {1, 2, 3})));
    const std::vector<ReceivedFrame> frames = m_host.ReadFrames(1, 5000);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frame.uniqueId, 9u);
}

TEST_F(CablePullTest, PausedResultStreamKeepsItsClockSoTheIndicesJump)
{
    tarsasim::ResultStream stream(m_sim);
    tarsasim::StreamConfig config;
    config.framesPerSecond = 200;
    stream.Configure(config);
    ASSERT_TRUE(m_host.SendRequest({8, 7, 3}, 1, {1, 0, 0, 0}));
    ASSERT_TRUE(stream.WaitForResults(5, 5000));
    m_sim.PauseStream(true);
    const uint64_t before = stream.ResultsSent();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_LE(stream.ResultsSent(), before + 1);  // at most one frame was on its way
    m_sim.PauseStream(false);
    ASSERT_TRUE(stream.WaitForResults(before + 5, 5000));
    ASSERT_TRUE(m_host.SendRequest({8, 7, 3}, 2, {0, 0, 0, 0}));

    // The frame indices of the results received: one jump of the frames
    // that were made while the stream was paused.
    std::vector<uint32_t> indices;
    for (ReceivedFrame const& f : m_host.ReadFrames(static_cast<size_t>(before + 5 + 6), 5000)) {
        if (f.frame.triple() == Triple{5, 6, 4} && f.frame.payload.size() >= 12) {
            indices.push_back(tarsasim::ReadU32(&f.frame.payload[8]));
        }
    }
    ASSERT_GE(indices.size(), static_cast<size_t>(before + 5));
    size_t jumps = 0;
    for (size_t i = 1; i < indices.size(); ++i) {
        if (indices[i] != indices[i - 1] + 1) {
            ++jumps;
            EXPECT_GT(indices[i], indices[i - 1] + 10) << "a pause of 150 ms at 200 frames/s";
        }
    }
    EXPECT_EQ(jumps, 1u);
}

}  // namespace
