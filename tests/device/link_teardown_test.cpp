// The link torn down or replaced where it used to go wrong: Close or
// Reconnect called by a notify sink on the receive thread (which cannot join
// itself), and a host's Reconnect racing another thread's commands (which
// closed the socket under a send). Each test pins a fault that was mended.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "device/sim_device_fixture.h"
#include "support/bounded_wait.h"
#include "foundation/ko_ref.h"
#include "tarsa/device/link.h"
#include "tarsa/status.h"

namespace {

using tarsa_test::kBound;
using tarsa_test::Within;

// On the lost link (work status 4), closes or reconnects the device from the
// notify call itself -- on the receive thread -- and times the call. Made on
// the heap and counted: the notify call still holds its reference while it
// returns from the call the test has seen.
class CLinkLostSink : public IKoDeviceNotify {
public:
    enum class Action { kClose, kReconnect };
    explicit CLinkLostSink(Action action) : m_action(action) {}
    void OnDeviceNotify(IKoDevice* device, unsigned int code) override
    {
        if (code != KoDeviceWork_LinkLost) {
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        int status = 0;
        if (m_action == Action::kClose) {
            device->Close();
        } else {
            status = dynamic_cast<IKoEyeDevice*>(device)->Reconnect();
        }
        const auto took = std::chrono::steady_clock::now() - start;
        std::lock_guard<std::mutex> lock(m_lock);
        m_took = took;
        m_nStatus = status;
        m_bCalled = true;
        m_changed.notify_all();
    }
    // Waits for the call; its duration, or a negative one when it never came.
    std::chrono::steady_clock::duration WaitCalled(int* status)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_changed.wait_for(lock, kBound, [this] { return m_bCalled; })) {
            return std::chrono::seconds(-1);
        }
        m_bCalled = false;
        *status = m_nStatus;
        return m_took;
    }

private:
    Action m_action;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_bCalled = false;
    int m_nStatus = 0;
    std::chrono::steady_clock::duration m_took{};
};

class LinkTeardownTest : public SimDeviceTest {};

// Close (or Reconnect) from a notify sink on the receive thread disconnected
// the TCP client there, which joined its own thread: the call waited out the
// join's 2000 ms, and the client was freed while its receive loop still ran.
// The client is now retired on a thread of its own: five rounds together take
// far less than the 10 s the fault cost.
TEST_F(LinkTeardownTest, CloseOrReconnectFromANotifySinkOnTheReceiveThreadDoesNotJoinIt)
{
    const CLinkLostSink::Action actions[] = {CLinkLostSink::Action::kClose, CLinkLostSink::Action::kReconnect};
    for (CLinkLostSink::Action action : actions) {
        const bool closing = action == CLinkLostSink::Action::kClose;
        SCOPED_TRACE(closing ? "Close" : "Reconnect");
        const KoRef<CLinkLostSink> held = KoRef<CLinkLostSink>::Adopt(new CLinkLostSink(action));
        CLinkLostSink& sink = *held.Get();
        ASSERT_NE(CreateAndOpen(), nullptr);
        m_pTarsa->SetNotify(&sink);
        auto total = std::chrono::steady_clock::duration::zero();
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(round);
            if (closing && round > 0) {
                ASSERT_EQ(m_pTarsa->Open(m_openParam), 0);
            }
            ASSERT_TRUE(m_sim.WaitForConnection(10000));
            m_sim.DropConnection();
            int status = -1;
            const auto took = sink.WaitCalled(&status);
            ASSERT_GE(took.count(), 0) << "the sink was not told";
            total += took;
            if (closing) {
                EXPECT_FALSE(m_pTarsa->IsOpen());
            } else {
                EXPECT_EQ(status, 0);
                EXPECT_TRUE(m_pTarsa->IsOpen());
                EXPECT_EQ(m_pTarsa->ExecuteCmd(KoTarsaCmd_GetExpose, nullptr, 0, true, 5000), 0);
            }
        }
        EXPECT_LT(total, std::chrono::seconds(5));
        m_pTarsa->SetNotify(nullptr);
        m_pTarsa->Close();
    }
}

// A host's Reconnect used to close the old connection's socket while another
// thread's command was sending on it (the send holds only its own reference
// to the client): TSan reported the close racing the send on the descriptor,
// and the send could write to a number the system had already reused. The
// reconnect now disconnects under the sending lock. Commands on one thread,
// dropped connections and host reconnects on another (TSan: the close and
// the send on one descriptor with nothing ordering them).
TEST_F(LinkTeardownTest, AHostReconnectRacingCommandsNeverClosesTheSocketUnderASend)
{
    ASSERT_NE(CreateAndOpen(), nullptr);
    std::atomic<bool> done{false};
    std::atomic<int> unexpected{0};
    std::future<int> commands = std::async(std::launch::async, [&] {
        int ok = 0;
        while (!done.load()) {
            unsigned char gap[4] = {3, 0, 0, 0};
            const int r = m_pTarsa->ExecuteCmd(KoTarsaCmd_SetGap, gap, sizeof(gap), true, 2000);
            if (r == 0) {
                ++ok;
            } else if (r != c_nKoLinkLost && r != c_nKoConnectFailed && r != c_nKoTimeOut &&
                       r != c_nKoLinkWaitTimedOut) {
                unexpected.fetch_add(1);
            }
        }
        return ok;
    });
    // The race is narrow: without the mend TSan saw it in about half the runs.
    for (int round = 0; round < 80; ++round) {
        m_sim.DropConnection();
        for (int attempt = 0; attempt < 100 && m_pTarsa->IsOpen(); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const int r = m_pTarsa->Reconnect();
        EXPECT_TRUE(r == 0 || r == c_nKoConnectFailed) << r;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    done.store(true);
    EXPECT_GT(Within(commands, "the commands"), 0);
    EXPECT_EQ(unexpected.load(), 0);
    // Whatever the last round left, the link comes back and works.
    EXPECT_EQ(m_pTarsa->Reconnect(), 0);
    EXPECT_EQ(m_pTarsa->ExecuteCmd(KoTarsaCmd_GetExpose, nullptr, 0, true, 5000), 0);
}

}  // namespace
