// Nothing waits for good: the connect time-out, the command time-out used for
// the infinite one, a command's own time-out counted from its call (the wait
// for another command included), the stop time-out, and TCP keepalive on the
// connection. Against a listener that never accepts, a server that accepts and
// never answers, and the simulator made silent. Every wait is bounded: a test
// checks "returned, with this status", never how fast.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/sim_device_fixture.h"
#include "support/bounded_wait.h"
#include "foundation/ko_ref.h"
#include "net/tcp_link_options.h"
#include "protocol/cmd_transfer.h"
#include "sim/protocol/listener.h"
#include "tarsa/device/link.h"
#include "tarsa/status.h"

namespace {

using tarsa_test::kBound;
using tarsa_test::Within;

int ListenOn(std::string const& address, int backlog)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(6677);
    ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Listens on 127.x.y.z:6677 with a backlog of one that a first connection
// fills and nobody accepts: every later connect waits for good (its SYN is
// dropped), as against an address that drops packets.
class CFullBacklogListener {
public:
    CFullBacklogListener() : m_address(tarsasim::RandomLoopbackAddress())
    {
        m_nListen = ListenOn(m_address, 0);
        if (m_nListen < 0) {
            return;
        }
        m_nFiller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(6677);
        ::inet_pton(AF_INET, m_address.c_str(), &peer.sin_addr);
        m_bReady = m_nFiller >= 0 && ::connect(m_nFiller, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) == 0;
    }
    ~CFullBacklogListener()
    {
        if (m_nFiller >= 0) {
            ::close(m_nFiller);
        }
        if (m_nListen >= 0) {
            ::close(m_nListen);
        }
    }
    bool Ready() const { return m_bReady; }
    std::string const& Address() const { return m_address; }

private:
    std::string m_address;
    int m_nListen = -1;
    int m_nFiller = -1;
    bool m_bReady = false;
};

// Accepts every connection on 127.x.y.z:6677 and never sends a byte (what it
// receives stays unread).
class CMuteServer {
public:
    CMuteServer() : m_address(tarsasim::RandomLoopbackAddress())
    {
        m_nListen = ListenOn(m_address, 8);
        if (m_nListen >= 0) {
            m_thread = std::thread([this] { _Accept(); });
        }
    }
    ~CMuteServer()
    {
        m_bStop.store(true);
        if (m_nListen >= 0) {
            ::shutdown(m_nListen, SHUT_RDWR);
        }
        if (m_thread.joinable()) {
            m_thread.join();
        }
        std::lock_guard<std::mutex> lock(m_lock);
        for (int fd : m_accepted) {
            ::close(fd);
        }
        if (m_nListen >= 0) {
            ::close(m_nListen);
        }
    }
    bool Ready() const { return m_nListen >= 0; }
    std::string const& Address() const { return m_address; }
    size_t Accepted()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_accepted.size();
    }

private:
    void _Accept()
    {
        while (!m_bStop.load()) {
            const int fd = ::accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            std::lock_guard<std::mutex> lock(m_lock);
            m_accepted.push_back(fd);
        }
    }

    std::string m_address;
    int m_nListen = -1;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<int> m_accepted;
};

// The simulator answering nothing at all to one command.
tarsasim::CommandScript Silent()
{
    tarsasim::CommandScript script;
    script.sendAck = false;
    script.sendBegin = false;
    script.sendEnd = false;
    script.dropData = true;
    return script;
}

// The socket of this process connected to address:6677 (-1: none).
int ConnectedSocketTo(std::string const& address)
{
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr) {
        return -1;
    }
    int found = -1;
    while (dirent* entry = ::readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        struct stat info {};
        if (fd <= 2 || ::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) {
            continue;
        }
        sockaddr_in peer{};
        socklen_t size = sizeof(peer);
        char text[INET_ADDRSTRLEN] = {};
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 && peer.sin_family == AF_INET &&
            ntohs(peer.sin_port) == 6677 && ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof(text)) != nullptr &&
            address == text) {
            found = fd;
            break;
        }
    }
    ::closedir(fds);
    return found;
}

int SocketOption(int fd, int level, int name)
{
    int value = -1;
    socklen_t size = sizeof(value);
    return ::getsockopt(fd, level, name, &value, &size) == 0 ? value : -1;
}

class LinkTimeOutTest : public DeviceObjectTest {
protected:
    CKoTarsaDevice* CreateFor(std::string const& address)
    {
        m_pTarsa = Create(MakeDeviceInfo(address.c_str()));
        return m_pTarsa;
    }
    IKoTarsaLinkInterface* Link() { return dynamic_cast<IKoTarsaLinkInterface*>(m_pDevice); }
    std::future<int> OpenAsync()
    {
        return std::async(std::launch::async, [this] { return m_pTarsa->Open(m_openParam); });
    }

    CKoTarsaDevice* m_pTarsa = nullptr;
    uint32_t m_openParam[4] = {800, 600, 0, 5};
};

class LinkSimTest : public SimDeviceTest {
protected:
    IKoTarsaLinkInterface* Link() { return dynamic_cast<IKoTarsaLinkInterface*>(m_pDevice); }
    // GetExpose on its own thread with the given time-out.
    std::future<int> GetExposeAsync(unsigned int timeOut)
    {
        return std::async(std::launch::async, [this, timeOut] {
            return m_pTarsa->ExecuteCmd(KoTarsaCmd_GetExpose, nullptr, 0, true, timeOut);
        });
    }
};

// ---- settings ------------------------------------------------------------------

TEST_F(LinkTimeOutTest, SettingsStartAtTheDefaultsAndRefuseValuesOutOfRange)
{
    ASSERT_NE(CreateFor("127.0.0.1"), nullptr);
    IKoTarsaLinkInterface* link = Link();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetConnectTimeOut(), c_nKoDefaultConnectTimeOutMs);
    EXPECT_EQ(link->GetCommandTimeOut(), c_nKoDefaultCommandTimeOutMs);
    EXPECT_EQ(link->GetStopTimeOut(), c_nKoDefaultStopTimeOutMs);
    SKoTarsaKeepAlive keepAlive{};
    EXPECT_EQ(link->GetKeepAlive(keepAlive), 0);
    EXPECT_EQ(keepAlive.bEnabled, c_sKoDefaultKeepAlive.bEnabled);
    EXPECT_EQ(keepAlive.nIdleSeconds, c_sKoDefaultKeepAlive.nIdleSeconds);
    EXPECT_EQ(keepAlive.nIntervalSeconds, c_sKoDefaultKeepAlive.nIntervalSeconds);
    EXPECT_EQ(keepAlive.nCount, c_sKoDefaultKeepAlive.nCount);

    struct Case {
        char const* name;
        int (IKoTarsaLinkInterface::*set)(unsigned int);
        unsigned int (IKoTarsaLinkInterface::*get)();
        unsigned int value;
        bool accepted;
    };
    const Case cases[] = {
        {"connect 0", &IKoTarsaLinkInterface::SetConnectTimeOut, &IKoTarsaLinkInterface::GetConnectTimeOut, 0, false},
        {"connect above the largest", &IKoTarsaLinkInterface::SetConnectTimeOut,
         &IKoTarsaLinkInterface::GetConnectTimeOut, c_nKoMaxLinkTimeOutMs + 1, false},
        {"connect system limit", &IKoTarsaLinkInterface::SetConnectTimeOut, &IKoTarsaLinkInterface::GetConnectTimeOut,
         c_nKoLinkInfinite, true},
        {"command 0", &IKoTarsaLinkInterface::SetCommandTimeOut, &IKoTarsaLinkInterface::GetCommandTimeOut, 0, false},
        {"command largest", &IKoTarsaLinkInterface::SetCommandTimeOut, &IKoTarsaLinkInterface::GetCommandTimeOut,
         c_nKoMaxLinkTimeOutMs, true},
        {"command infinite on request", &IKoTarsaLinkInterface::SetCommandTimeOut,
         &IKoTarsaLinkInterface::GetCommandTimeOut, c_nKoLinkInfinite, true},
        {"stop infinite", &IKoTarsaLinkInterface::SetStopTimeOut, &IKoTarsaLinkInterface::GetStopTimeOut,
         c_nKoLinkInfinite, false},
        {"stop 1", &IKoTarsaLinkInterface::SetStopTimeOut, &IKoTarsaLinkInterface::GetStopTimeOut, 1, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned int before = (link->*c.get)();
        EXPECT_EQ((link->*c.set)(c.value), c.accepted ? 0 : c_nKoInvalidArgument);
        EXPECT_EQ((link->*c.get)(), c.accepted ? c.value : before);
    }

    const SKoTarsaKeepAlive refused[] = {{2, 5, 1, 3}, {1, 0, 1, 3}, {1, 32768, 1, 3}, {0, 5, 0, 3}, {1, 5, 1, 128}};
    for (SKoTarsaKeepAlive const& bad : refused) {
        EXPECT_EQ(link->SetKeepAlive(bad), c_nKoInvalidArgument);
    }
    EXPECT_EQ(link->GetKeepAlive(keepAlive), 0);
    EXPECT_EQ(keepAlive.nIdleSeconds, c_sKoDefaultKeepAlive.nIdleSeconds);
}

// ---- connect ---------------------------------------------------------------------

// A connect to an address that drops the packets used to block for as long
// as the system retries (over two minutes); Open now gives up after the
// connect time-out, the default one included.
TEST_F(LinkTimeOutTest, OpenOfAListenerThatNeverAcceptsEndsWithTheConnectTimeOut)
{
    const unsigned int timeOuts[] = {200, 0};  // 0: the default
    for (unsigned int timeOut : timeOuts) {
        SCOPED_TRACE(timeOut);
        CFullBacklogListener listener;
        ASSERT_TRUE(listener.Ready());
        ASSERT_NE(CreateFor(listener.Address()), nullptr);
        if (timeOut != 0) {
            ASSERT_EQ(Link()->SetConnectTimeOut(timeOut), 0);
        }
        std::future<int> open = OpenAsync();
        EXPECT_EQ(Within(open, "Open"), c_nKoConnectTimedOut);
        EXPECT_FALSE(m_pTarsa->IsOpen());
        EXPECT_EQ(m_pTarsa->Reconnect(), c_nKoLinkLost);  // nothing to reconnect: never opened
    }
}

// ---- the command time-out --------------------------------------------------------

// Against a device that accepts TCP and never answers, Open did not return in
// 30 s: each command of the initial sequence passes the infinite time-out,
// which now becomes the command time-out.
TEST_F(LinkTimeOutTest, OpenOfADeviceThatNeverAnswersEndsWithATimeOut)
{
    CMuteServer server;
    ASSERT_TRUE(server.Ready());
    ASSERT_NE(CreateFor(server.Address()), nullptr);
    ASSERT_EQ(Link()->SetCommandTimeOut(300), 0);
    std::future<int> open = OpenAsync();
    EXPECT_EQ(Within(open, "Open"), c_nKoTimeOut);
    EXPECT_EQ(server.Accepted(), 1u);
    // The connection stays (the device may only be slow); a query times out too.
    EXPECT_TRUE(m_pTarsa->IsOpen());
    std::future<bool> online = std::async(std::launch::async, [this] { return m_pTarsa->CheckOnline(); });
    EXPECT_FALSE(Within(online, "CheckOnline"));
}

// A getter on a device gone silent in the middle of its command (acknowledged,
// begun, then nothing) did not return in 20 s.
TEST_F(LinkSimTest, AGetterOnADeviceGoneSilentMidCommandEndsWithATimeOut)
{
    ASSERT_NE(CreateAndOpen(), nullptr);
    tarsasim::CommandScript silentAfterBegin;
    silentAfterBegin.sendEnd = false;
    silentAfterBegin.dropData = true;
    m_sim.SetScript({4, 18, 2}, silentAfterBegin);
    ASSERT_EQ(Link()->SetCommandTimeOut(300), 0);
    std::future<int> get = std::async(std::launch::async, [this] {
        EKoNLExposeMode mode{};
        unsigned int value = 0;
        return m_pTarsa->GetExpose(mode, value);
    });
    EXPECT_EQ(Within(get, "GetExpose"), c_nKoTimeOut);
    // The link is intact: the next command goes through.
    m_sim.ClearScripts();
    EXPECT_EQ(m_pTarsa->ExecuteCmd(KoTarsaCmd_GetExpose, nullptr, 0, true, 0xFFFFFFFFu), 0);
}

// A second command with its own 1000 ms time-out waited 20 s behind a first
// one that was stuck (for the device's command turn and the send lock). Its
// time-out now counts from its call: it returns, unsent, while the first one
// -- given the infinite time-out with the command time-out set to infinite,
// the one way to wait for good -- still waits, until Close ends it.
TEST_F(LinkSimTest, ASecondCommandDoesNotWaitBehindAStuckOneBeyondItsOwnTimeOut)
{
    ASSERT_NE(CreateAndOpen(), nullptr);
    ASSERT_EQ(Link()->SetCommandTimeOut(c_nKoLinkInfinite), 0);
    m_sim.SetScript({4, 18, 2}, Silent());
    const size_t before = m_sim.Received().size();
    std::future<int> stuck = GetExposeAsync(0xFFFFFFFFu);
    ASSERT_TRUE(m_sim.WaitForFrames(before + 1, 10000));

    std::future<int> second = std::async(std::launch::async, [this] {
        unsigned char gap[4] = {3, 0, 0, 0};
        return m_pTarsa->ExecuteCmd(KoTarsaCmd_SetGap, gap, sizeof(gap), true, 1000);
    });
    EXPECT_EQ(Within(second, "the second command"), c_nKoLinkWaitTimedOut);
    EXPECT_EQ(m_sim.Received().size(), before + 1);  // the second was never sent
    // Infinite on request: the first still waits after the second gave up.
    EXPECT_EQ(stuck.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);

    std::future<void> close = std::async(std::launch::async, [this] { m_pTarsa->Close(); });
    Within(close, "Close");
    EXPECT_EQ(Within(stuck, "the stuck command"), c_nKoLinkLost);
}

// The same race one level down: the transfer's send lock. A command waiting
// for it gets its time-out's worth and no more.
TEST_F(LinkSimTest, TheTransfersSendLockIsWaitedForOutOfTheCommandsTimeOut)
{
    m_sim.SetScript({4, 18, 2}, Silent());
    CKoTarsaCmdTransfer* transfer = nullptr;
    std::string address = m_sim.Address();
    ASSERT_EQ(CKoTarsaCmdTransfer::Create(m_pMemPool, &address[0], 6677, 3, KoTCPClientFactory(),
                                          SKoTCPLinkOptions(), &transfer),
              0);
    const KoRef<CKoTarsaCmdTransfer> held = KoRef<CKoTarsaCmdTransfer>::Adopt(transfer);
    std::future<int> stuck = std::async(std::launch::async, [&held] {
        return held->SendData(KoTarsaCmd_GetExpose, nullptr, 0, 0xFFFFFFFFu);
    });
    ASSERT_TRUE(m_sim.WaitForFrames(1, 10000));
    std::future<int> second = std::async(std::launch::async, [&held] {
        return held->SendData(KoTarsaCmd_GetFrameRate, nullptr, 0, 500);
    });
    EXPECT_EQ(Within(second, "the second send"), c_nKoLinkWaitTimedOut);
    held->Shutdown();
    EXPECT_EQ(Within(stuck, "the stuck send"), c_nKoLinkLost);
}

// ---- stop operations -------------------------------------------------------------

// EndGetAutoDetect against a device that never confirmed the stop did not
// return: the stream's frames, still coming, kept restarting the stop's
// count-down. Every stop now returns within the stop time-out whatever the
// device does: a device streaming on without confirming the stop, and another
// command stuck for good holding the device's command turn.
TEST_F(LinkSimTest, StopOperationsReturnWithinTheStopTimeOut)
{
    enum class Stop { kStopDetect, kEndGetAutoDetect, kStopCapture };
    struct Case {
        char const* name;
        Stop stop;
        bool otherCommandStuck;
        int expected;
    };
    const Case cases[] = {
        {"StopDetect, stop unanswered", Stop::kStopDetect, false, c_nKoTimeOut},
        {"EndGetAutoDetect, stop unanswered", Stop::kEndGetAutoDetect, false, c_nKoTimeOut},
        {"StopCapture, stop unanswered", Stop::kStopCapture, false, c_nKoTimeOut},
        {"StopDetect, another command stuck", Stop::kStopDetect, true, c_nKoLinkWaitTimedOut},
        {"EndGetAutoDetect, another command stuck", Stop::kEndGetAutoDetect, true, c_nKoLinkWaitTimedOut},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_sim.ClearScripts();
        ASSERT_NE(CreateAndOpen(), nullptr);
        ASSERT_EQ(Link()->SetStopTimeOut(500), 0);
        if (c.stop == Stop::kStopCapture) {
            ASSERT_EQ(m_pTarsa->StartCapture(), 0);
            m_sim.SetScript({1, 3, 3}, Silent());  // the stop of the capture
        } else {
            ASSERT_EQ(m_pTarsa->BeginGetAutoDetect(nullptr, nullptr), 0);
            m_sim.SetScript({8, 7, 3}, Silent());  // the start's and the stop's triple
        }
        std::future<int> stuck;
        if (c.otherCommandStuck) {
            ASSERT_EQ(Link()->SetCommandTimeOut(c_nKoLinkInfinite), 0);
            m_sim.SetScript({4, 18, 2}, Silent());
            const size_t before = m_sim.Received().size();
            stuck = GetExposeAsync(0xFFFFFFFFu);
            ASSERT_TRUE(m_sim.WaitForFrames(before + 1, 10000));
        }
        std::future<int> stop = std::async(std::launch::async, [this, &c] {
            switch (c.stop) {
            case Stop::kStopDetect:
                return m_pTarsa->StopDetect();
            case Stop::kEndGetAutoDetect:
                return m_pTarsa->EndGetAutoDetect();
            case Stop::kStopCapture:
                break;
            }
            return m_pTarsa->StopCapture();
        });
        EXPECT_EQ(Within(stop, "the stop"), c.expected);
        // Close and the release are bounded too, with the stuck command inside.
        std::future<void> close = std::async(std::launch::async, [this] { m_pTarsa->Close(); });
        Within(close, "Close");
        if (c.otherCommandStuck) {
            EXPECT_EQ(Within(stuck, "the stuck command"), c_nKoLinkLost);
        }
        std::future<void> release = std::async(std::launch::async, [this] { KoSafeRelease(&m_pDevice); });
        Within(release, "the release");
        m_pTarsa = nullptr;
    }
}

// ---- keepalive -------------------------------------------------------------------

// The connection is watched by TCP keepalive, with the device's setting.
TEST_F(LinkSimTest, TheConnectionCarriesTheKeepAliveSetting)
{
    struct Case {
        char const* name;
        bool set;
        SKoTarsaKeepAlive keepAlive;
    };
    const Case cases[] = {
        {"default", false, c_sKoDefaultKeepAlive},
        {"set", true, {1, 7, 2, 4}},
        {"off", true, {0, 7, 2, 4}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(CreateForSim(), nullptr);
        if (c.set) {
            ASSERT_EQ(Link()->SetKeepAlive(c.keepAlive), 0);
        }
        ASSERT_EQ(m_pTarsa->Open(m_openParam), 0);
        const int fd = ConnectedSocketTo(m_sim.Address());
        ASSERT_GE(fd, 0);
        EXPECT_EQ(SocketOption(fd, SOL_SOCKET, SO_KEEPALIVE), static_cast<int>(c.keepAlive.bEnabled));
        if (c.keepAlive.bEnabled != 0) {
            EXPECT_EQ(SocketOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), static_cast<int>(c.keepAlive.nIdleSeconds));
            EXPECT_EQ(SocketOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), static_cast<int>(c.keepAlive.nIntervalSeconds));
            EXPECT_EQ(SocketOption(fd, IPPROTO_TCP, TCP_KEEPCNT), static_cast<int>(c.keepAlive.nCount));
            EXPECT_EQ(SocketOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT),
                      static_cast<int>((c.keepAlive.nIdleSeconds +
                                        c.keepAlive.nIntervalSeconds * c.keepAlive.nCount) * 1000));
        }
        m_pTarsa->Close();
    }
}

// A setting changed while open reaches the reconnect after a broken link.
TEST_F(LinkSimTest, AReconnectTakesTheSettingsChangedWhileOpen)
{
    ASSERT_NE(CreateAndOpen(), nullptr);
    const SKoTarsaKeepAlive changed = {1, 9, 3, 5};
    ASSERT_EQ(Link()->SetKeepAlive(changed), 0);
    m_sim.DropConnection();
    for (int i = 0; i < 1000 && m_pTarsa->IsOpen(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(m_pTarsa->IsOpen());
    ASSERT_EQ(m_pTarsa->Reconnect(), 0);
    const int fd = ConnectedSocketTo(m_sim.Address());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(SocketOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 9);
    EXPECT_EQ(SocketOption(fd, IPPROTO_TCP, TCP_KEEPCNT), 5);
}

}  // namespace
