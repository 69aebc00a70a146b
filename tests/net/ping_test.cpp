// The ICMP echo test, against loopback only.
#include <cstdio>
#include <cstring>
#include <fstream>

#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/net_namespace.h"
#include "tarsa/net/network_utils.h"

namespace {

const unsigned char c_loopback[4] = {127, 0, 0, 1};

bool RawSocketsAllowed()
{
    const int s = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (s < 0) {
        return false;
    }
    ::close(s);
    return true;
}

// Drops CAP_NET_RAW from the calling process.
bool DropRawSocketCapability()
{
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    const unsigned int bit = 1u << CAP_NET_RAW;  // CAP_NET_RAW < 32
    data[0].effective &= ~bit;
    data[0].permitted &= ~bit;
    data[0].inheritable &= ~bit;
    return ::syscall(SYS_capset, &header, data) == 0;
}

TEST(Ping, AnswersFromLoopbackOrRefusesWithoutRawSockets)
{
    if (RawSocketsAllowed()) {
        EXPECT_TRUE(Ping(c_loopback, 2));
    } else {
        EXPECT_FALSE(Ping(c_loopback, 2));
    }
    EXPECT_FALSE(Ping(nullptr, 1));
}

TEST(Ping, RefusedWithoutThePrivilegeForRawSockets)
{
    const tarsa_test::ChildOutcome outcome = tarsa_test::RunInChild(
        [] {
            if (!DropRawSocketCapability()) {
                tarsa_test::SkipChild("cannot drop CAP_NET_RAW");
            }
            if (RawSocketsAllowed()) {
                tarsa_test::SkipChild("raw sockets stay allowed without CAP_NET_RAW here");
            }
        },
        [] { EXPECT_FALSE(Ping(c_loopback, 1)); });
    if (outcome.skipped) {
        GTEST_SKIP() << outcome.reason;
    }
    EXPECT_TRUE(outcome.passed) << outcome.reason;
}

TEST(Ping, OwnRequestIsNotTakenForAReply)
{
    // In a namespace of its own, loopback stops answering echo requests; the
    // raw socket still sees the request it sent to 127.0.0.1.
    TARSA_IN_NET_NAMESPACE([] {
        if (!RawSocketsAllowed()) {
            tarsa_test::SkipChild("raw sockets are not allowed");
        }
        ASSERT_TRUE(Ping(c_loopback, 2)) << "loopback answers before echo is switched off";
        {
            std::ofstream ignore("/proc/sys/net/ipv4/icmp_echo_ignore_all");
            ignore << "1\n";
            if (!ignore.flush()) {
                tarsa_test::SkipChild("cannot switch off echo replies in the namespace");
            }
        }
        EXPECT_FALSE(Ping(c_loopback, 1));
    });
}

// A time-out past what poll's int of milliseconds holds is waited in full:
// 4294968 s is 2^32 + 704 ms, which used to wrap to a 0.7 s wait. The ping
// runs in a child of the namespace that gets no reply, and must still be
// waiting after 2 s.
TEST(Ping, TimeOutBeyondPollsRangeIsNotCutShort)
{
    TARSA_IN_NET_NAMESPACE([] {
        if (!RawSocketsAllowed()) {
            tarsa_test::SkipChild("raw sockets are not allowed");
        }
        {
            std::ofstream ignore("/proc/sys/net/ipv4/icmp_echo_ignore_all");
            ignore << "1\n";
            if (!ignore.flush()) {
                tarsa_test::SkipChild("cannot switch off echo replies in the namespace");
            }
        }
        const pid_t pinger = ::fork();
        ASSERT_GE(pinger, 0);
        if (pinger == 0) {
            ::_exit(Ping(c_loopback, 4294968u) ? 1 : 2);
        }
        bool ended = false;
        for (int i = 0; i < 20 && !ended; ++i) {
            ::usleep(100 * 1000);
            int status = 0;
            ended = ::waitpid(pinger, &status, WNOHANG) == pinger;
        }
        if (!ended) {
            ::kill(pinger, SIGKILL);
            ::waitpid(pinger, nullptr, 0);
        }
        EXPECT_FALSE(ended) << "the ping gave up long before its time-out";
    });
}

}  // namespace
