// Running a test body inside a private network namespace.
//
// Tests that change the host's ARP table or routes, create interfaces, or send
// broadcasts beyond loopback run their body in a forked child that first
// enters a network namespace of its own (with lo up), so nothing they do
// reaches the machine's real interfaces. Where namespaces cannot be created
// (no privilege), the test is reported as skipped with the reason.
//
//   TEST(Arp, BindsOnACard) {
//       TARSA_IN_NET_NAMESPACE([] {
//           tarsa_test::RequireCommand("ip link add va type veth peer name vb");
//           EXPECT_TRUE(...);
//       });
//   }
//
// Inside the body, EXPECT/ASSERT work as usual (the child prints its failures
// and its exit status tells the parent); tarsa_test::SkipChild(reason) skips.
#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tarsa_test {

// Exit status of a child that skipped; its reason goes through the report pipe.
static const int c_nChildSkipped = 77;
// A child that hangs is ended by an alarm after this many seconds.
static const unsigned int c_nChildTimeLimitSeconds = 120;

inline int& ChildReportFd()
{
    static int fd = -1;
    return fd;
}

// Ends the child as skipped, with the reason shown by the parent.
[[noreturn]] inline void SkipChild(std::string const& reason)
{
    if (ChildReportFd() >= 0) {
        ssize_t ignored = ::write(ChildReportFd(), reason.data(), reason.size());
        (void)ignored;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(c_nChildSkipped);
}

// Sets an interface up in the current namespace (no external tool needed).
inline bool BringInterfaceUp(char const* name)
{
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        return false;
    }
    ifreq req;
    std::memset(&req, 0, sizeof(req));
    std::strncpy(req.ifr_name, name, IFNAMSIZ - 1);
    bool ok = ::ioctl(s, SIOCGIFFLAGS, &req) == 0;
    if (ok) {
        req.ifr_flags = static_cast<short>(req.ifr_flags | IFF_UP);
        ok = ::ioctl(s, SIOCSIFFLAGS, &req) == 0;
    }
    ::close(s);
    return ok;
}

// Runs a shell command; true when it exited with 0.
inline bool RunCommand(std::string const& command)
{
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs a command the test cannot do without; skips the child when it fails
// (for example when the ip tool or the interface kind is missing).
inline void RequireCommand(std::string const& command)
{
    if (!RunCommand(command)) {
        SkipChild("the test needs `" + command + "`, which failed here");
    }
}

// Enters a fresh network namespace and brings lo up; skips when refused.
inline void EnterNewNetNamespace()
{
    if (::unshare(CLONE_NEWNET) != 0) {
        SkipChild(std::string("cannot create a network namespace: ") + std::strerror(errno));
    }
    if (!BringInterfaceUp("lo")) {
        SkipChild("cannot bring lo up in the new network namespace");
    }
}

struct ChildOutcome {
    bool skipped = false;
    std::string reason;  // skip reason, or what went wrong
    bool passed = false;
};

// Forks; the child runs setup then body and exits with 0 when no check
// failed. The parent waits and reports.
inline ChildOutcome RunInChild(std::function<void()> const& setup, std::function<void()> const& body)
{
    ChildOutcome outcome;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        outcome.reason = "pipe failed";
        return outcome;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        outcome.reason = "fork failed";
        return outcome;
    }
    if (pid == 0) {
        ::close(fds[0]);
        ChildReportFd() = fds[1];
        ::alarm(c_nChildTimeLimitSeconds);
        setup();
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    ::close(fds[1]);
    char buffer[512];
    ssize_t got;
    while ((got = ::read(fds[0], buffer, sizeof(buffer))) > 0) {
        outcome.reason.append(buffer, static_cast<size_t>(got));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == c_nChildSkipped) {
        outcome.skipped = true;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        outcome.passed = true;
    } else if (WIFSIGNALED(status)) {
        outcome.reason = "the child was ended by signal " + std::to_string(WTERMSIG(status));
    } else {
        outcome.reason = "the child's checks failed (see above)";
    }
    return outcome;
}

inline ChildOutcome RunInNetNamespace(std::function<void()> const& body)
{
    return RunInChild(EnterNewNetNamespace, body);
}

}  // namespace tarsa_test

// Runs the body (a callable, given as the argument) in a child inside a new network namespace; the test
// fails when a check in the child failed and is skipped when the child skipped.
#define TARSA_IN_NET_NAMESPACE(...)                                                \
    do {                                                                           \
        const ::tarsa_test::ChildOutcome tarsaOutcome_ = ::tarsa_test::RunInNetNamespace(__VA_ARGS__); \
        if (tarsaOutcome_.skipped) {                                               \
            GTEST_SKIP() << tarsaOutcome_.reason;                                  \
        }                                                                          \
        EXPECT_TRUE(tarsaOutcome_.passed) << tarsaOutcome_.reason;                 \
    } while (0)
