// tarsactl sim pulls its cable and pauses its stream on a schedule and on
// signals: a host sees the link drop, connections refused, then accepted.
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "simulated_device.h"
#include "tool_runner.h"

namespace {

using nlohmann::json;
using tarsactl_test::BackgroundTool;
using tarsactl_test::RunTool;
using tarsactl_test::ToolRun;

// 0 when the device accepts a connection, else the errno.
int TryConnect(std::string const& ip)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(6677);
    inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
    const int r = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 ? 0 : errno;
    close(fd);
    return r;
}

// The next JSON event line (skipping anything else), or an empty object.
json NextEvent(BackgroundTool& tool, int timeoutMs)
{
    for (;;) {
        const std::string line = tool.ReadLine(timeoutMs);
        if (line.empty()) {
            return json::object();
        }
        const json event = json::parse(line, nullptr, false);
        if (!event.is_discarded() && event.contains("event")) {
            return event;
        }
    }
}

TEST(TarsactlSimFaults, ScheduledPullRefusesConnectionsThenAcceptsAgain)
{
    const std::string address = tarsactl_test::UnusedLoopbackAddress();
    BackgroundTool sim({"--json", "sim", "--ip", address, "--discovery", "off", "--pull", "0.3:0.6"});
    ASSERT_EQ(NextEvent(sim, 10000)["event"], "started");
    EXPECT_EQ(TryConnect(address), 0);

    const json pulled = NextEvent(sim, 10000);
    ASSERT_EQ(pulled["event"], "cable_pulled");
    EXPECT_DOUBLE_EQ(pulled["seconds"].get<double>(), 0.6);
    EXPECT_EQ(TryConnect(address), ECONNREFUSED);
    EXPECT_EQ(NextEvent(sim, 10000)["event"], "cable_plugged");
    EXPECT_EQ(TryConnect(address), 0);

    // A device that was pulled still serves a host afterwards.
    const ToolRun info = RunTool({"--json", "info", address});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(sim.Interrupt(10000), 0);
}

TEST(TarsactlSimFaults, SignalsPullTheCableAndPauseTheStream)
{
    const std::string address = tarsactl_test::UnusedLoopbackAddress();
    BackgroundTool sim({"--json", "sim", "--ip", address, "--discovery", "off", "--pull-seconds", "0.4"});
    ASSERT_EQ(NextEvent(sim, 10000)["event"], "started");

    ASSERT_TRUE(sim.Signal(SIGUSR1));
    const json pulled = NextEvent(sim, 10000);
    ASSERT_EQ(pulled["event"], "cable_pulled");
    EXPECT_DOUBLE_EQ(pulled["seconds"].get<double>(), 0.4);
    EXPECT_EQ(TryConnect(address), ECONNREFUSED);
    EXPECT_EQ(NextEvent(sim, 10000)["event"], "cable_plugged");

    ASSERT_TRUE(sim.Signal(SIGUSR2));
    EXPECT_EQ(NextEvent(sim, 10000)["event"], "stream_paused");
    EXPECT_EQ(TryConnect(address), 0);  // a silent device keeps its link
    ASSERT_TRUE(sim.Signal(SIGUSR2));
    EXPECT_EQ(NextEvent(sim, 10000)["event"], "stream_resumed");
    EXPECT_EQ(sim.Interrupt(10000), 0);
}

TEST(TarsactlSimFaults, ABadScheduleIsAUsageError)
{
    for (char const* bad : {"1", "x:1", "1:-2", "1:2:3"}) {
        const ToolRun run = RunTool({"sim", "--ip", "127.0.0.1", "--pull", bad});
        EXPECT_EQ(run.exitCode, 1) << bad << ": " << run.err;  // usage
        EXPECT_NE(run.err.find("AT:FOR"), std::string::npos) << run.err;
    }
}

}  // namespace
