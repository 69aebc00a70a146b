// The tarsa-sim program, which is `tarsactl sim` under the simulator's name:
// options, serving a host, ending on a signal.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "sim/protocol/listener.h"
#include "sim/raw_host.h"
#include "tarsa/status.h"

namespace {

const std::string kProgram = std::string(TARSA_BINARY_DIR) + "/tools/tarsactl/tarsa-sim";

// Runs the program with the arguments; its output goes to a pipe.
pid_t Launch(std::vector<std::string> const& arguments, int* output)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(kProgram.c_str()));
        for (auto const& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(kProgram.c_str(), argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    *output = pipeFds[0];
    return child;
}

int ExitCode(pid_t child)
{
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class TarsaSimProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (access(kProgram.c_str(), X_OK) != 0) GTEST_SKIP() << "tarsa-sim is not built";
    }
};

TEST_F(TarsaSimProgram, ServesAHostUntilSigterm)
{
    const std::string ip = tarsasim::RandomLoopbackAddress();
    int output = -1;
    const pid_t child = Launch({"--ip", ip, "--status", "7", "--busy", "1"}, &output);
    ASSERT_GT(child, 0);
    simtest::RawHost host;
    bool connected = false;
    for (int attempt = 0; attempt < 200 && !connected; ++attempt) {
        connected = host.Connect(ip);
        if (!connected) {
            host.Close();
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    ASSERT_TRUE(connected);
    // First command: busy (--busy 1); the second gets the status word 7.
    ASSERT_TRUE(host.SendRequest({1, 12, 2}, 1));
    ASSERT_TRUE(host.SendRequest({1, 12, 2}, 2));
    const auto frames = host.ReadFrames(8);
    ASSERT_EQ(frames.size(), 8u);
    EXPECT_EQ(static_cast<int32_t>(tarsasim::ReadU32(frames[3].frame.payload.data())), c_nKoDeviceBusy);
    EXPECT_EQ(frames[6].frame.triple(), (tarsasim::Triple{1, 12, 4}));
    EXPECT_EQ(tarsasim::ReadU32(frames[6].frame.payload.data()), 7u);
    EXPECT_EQ(tarsasim::ReadU32(frames[7].frame.payload.data()), 0u);

    kill(child, SIGTERM);
    EXPECT_EQ(ExitCode(child), 0);
    EXPECT_TRUE(host.SeesClose());
    close(output);
}

// Usage errors exit with tarsactl's code 1 (the program of its own exited
// with 2; without --ip it now takes a free loopback address, so that is no
// longer an error).
TEST_F(TarsaSimProgram, RefusesBadOptions)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--ip", "127.0.0.9", "--port", "70000"},    // port out of range
        {"--ip", "127.0.0.9", "--width", "wide"},    // not a number
        {"--ip", "127.0.0.9", "--colour", "1"},      // unknown option
        {"--ip"},                                    // missing value
    };
    for (auto const& arguments : cases) {
        int output = -1;
        const pid_t child = Launch(arguments, &output);
        ASSERT_GT(child, 0);
        EXPECT_EQ(ExitCode(child), 1) << arguments.back();
        close(output);
    }
}

}  // namespace
