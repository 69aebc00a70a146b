// Teardown from another thread: replacing the host's callback while it runs,
// and Close or the last release while a command waits inside the command
// transfer. Each test pins a fault that was mended; the comment before it
// says what used to happen.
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

#include "device/device_fixture.h"
#include "support/callback_probes.h"
#include "sim/sim.h"
#include "tarsa/device/device_callbacks.h"
#include "tarsa/device/link.h"
#include "tarsa/status.h"

namespace {

using tarsa_test::CBlockingCallBack;
using tarsa_test::CCountingCallBack;
using tarsa_test::CSelfClearingCallBack;
using tarsa_test::kBound;
using tarsa_test::Within;

class CallBackTeardownTest : public DeviceObjectTest {
protected:
    void SetUp() override
    {
        DeviceObjectTest::SetUp();
        m_pTarsa = Create(MakeDeviceInfo("127.0.0.1"));
        ASSERT_NE(m_pTarsa, nullptr);
    }
    // An object notice (5, 18, 4) handed on as the receive thread does; its
    // handler calls the device callback.
    int DeliverObjectCome()
    {
        IKoMemBlock* block = MakeBlock({1, 2, 3});
        IKoMemBlock::SKoLockMemory lock;
        block->LockMemory(lock);
        block->UnLockMemory();
        SKoProcFunParam param{block, lock.pData, 3};
        const int r = m_pTarsa->OnTransData(SKoCommand(5, 18, 4, 7), param);
        KoSafeRelease(&block);
        return r;
    }
    CKoTarsaDevice* m_pTarsa = nullptr;
};

// SetCallBack used to store the pointer and return at once, so a host that
// freed its callback after SetCallBack(nullptr) (or after replacing it) freed
// it under a call still running on the receive thread.
TEST_F(CallBackTeardownTest, ReplacingTheCallBackWaitsForACallInProgress)
{
    CCountingCallBack other;
    IKoTarsaDeviceCallBack* const replacements[] = {nullptr, &other};
    for (IKoTarsaDeviceCallBack* replacement : replacements) {
        SCOPED_TRACE(replacement == nullptr ? "cleared" : "replaced");
        CBlockingCallBack blocking;
        m_pTarsa->SetCallBack(&blocking);
        std::future<int> delivery = std::async(std::launch::async, [this] { return DeliverObjectCome(); });
        ASSERT_TRUE(blocking.WaitEntered());
        std::atomic<bool> returned{false};
        std::future<int> set = std::async(std::launch::async, [&] {
            const int r = m_pTarsa->SetCallBack(replacement);
            returned.store(true);
            return r;
        });
        // The call is still inside the callback: whatever the time, the
        // replacement may not have returned.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(returned.load());
        blocking.Release();
        EXPECT_EQ(Within(set, "SetCallBack"), 0);
        EXPECT_EQ(Within(delivery, "the delivery"), 0);
        const int calls = blocking.Calls();
        EXPECT_EQ(DeliverObjectCome(), 0);
        EXPECT_EQ(blocking.Calls(), calls);  // the old callback is never called again
    }
    EXPECT_EQ(other.calls.load(), 1);  // the replacement got the last notice
    m_pTarsa->SetCallBack(nullptr);
}

// The wait must not catch the callback that clears itself: its thread
// already holds the lock the wait is for.
TEST_F(CallBackTeardownTest, ClearingTheCallBackFromInsideItsCallDoesNotWait)
{
    CSelfClearingCallBack self(m_pTarsa);
    m_pTarsa->SetCallBack(&self);
    std::future<int> delivery = std::async(std::launch::async, [this] { return DeliverObjectCome(); });
    EXPECT_EQ(Within(delivery, "the self-clearing callback"), 0);
    EXPECT_EQ(DeliverObjectCome(), 0);
    EXPECT_EQ(self.calls.load(), 1);
}

// ---- Close and release while a command waits ------------------------------------

class CommandTeardownTest : public DeviceObjectTest {
protected:
    // A simulator whose SetGap (3, 14, 1) never ends, and a device opened on
    // it. Each round has its own simulator: the stalled exchange holds the
    // simulator's executor until it stops.
    CKoTarsaDevice* OpenStalled(tarsasim::Simulator& sim)
    {
        std::string error;
        EXPECT_TRUE(sim.Start(&error)) << error;
        tarsasim::CommandScript stall;
        stall.delayBeforeEndMs = 600000;
        sim.SetScript({3, 14, 1}, stall);
        CKoTarsaDevice* device = Create(MakeDeviceInfo(sim.Address().c_str()));
        if (device == nullptr) {
            return nullptr;
        }
        uint32_t param[4] = {800, 600, 0, 5};
        EXPECT_EQ(device->Open(param), 0);
        // The command waits for good, as it did before commands had a
        // time-out of their own: only the teardown can end it.
        EXPECT_EQ(dynamic_cast<IKoTarsaLinkInterface*>(device)->SetCommandTimeOut(c_nKoLinkInfinite), 0);
        return device;
    }
    // The command on its own thread, with the infinite time-out.
    static std::future<int> StartStalledCommand(CKoTarsaDevice* device)
    {
        return std::async(std::launch::async, [device] {
            unsigned char gap[4] = {3, 0, 0, 0};
            return device->ExecuteCmd(KoTarsaCmd_SetGap, gap, sizeof(gap), true, 0xFFFFFFFFu);
        });
    }
};

// Close used to release the command transfer under the waiting sender: a
// heap-use-after-free in the alarm clock's Wait, races on the transfer
// pointer (IsOpen and ExecuteCmd read it unlocked), and with the infinite
// time-out Close never returned. Half the rounds close once the device has
// the command, half at once (before or while the command is sent).
TEST_F(CommandTeardownTest, CloseEndsACommandWaitingOnAnotherThreadWithALostLink)
{
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        tarsasim::Simulator sim;
        CKoTarsaDevice* device = OpenStalled(sim);
        ASSERT_NE(device, nullptr);
        const size_t before = sim.Received().size();
        std::atomic<bool> done{false};
        std::thread poller([&] {
            while (!done.load()) {
                device->IsOpen();
            }
        });
        std::future<int> command = StartStalledCommand(device);
        if (round % 2 == 0) {
            ASSERT_TRUE(sim.WaitForFrames(before + 1, 10000));
        }
        std::future<void> close = std::async(std::launch::async, [device] { device->Close(); });
        Within(close, "Close");
        EXPECT_EQ(Within(command, "the waiting command"), c_nKoLinkLost);
        done.store(true);
        poller.join();
        EXPECT_FALSE(device->IsOpen());
        unsigned char gap[4] = {3, 0, 0, 0};
        EXPECT_EQ(device->ExecuteCmd(KoTarsaCmd_SetGap, gap, sizeof(gap), true, 1000), c_nKoLinkLost);
    }
}

// The last release of the device while another thread's command waits: the
// command ends with a lost link and the members go only after it left.
TEST_F(CommandTeardownTest, ReleasingTheDeviceEndsACommandWaitingOnAnotherThread)
{
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        tarsasim::Simulator sim;
        CKoTarsaDevice* device = OpenStalled(sim);
        ASSERT_NE(device, nullptr);
        const size_t before = sim.Received().size();
        std::future<int> command = StartStalledCommand(device);
        // Inside the command (a call that had not begun would use a freed object).
        ASSERT_TRUE(sim.WaitForFrames(before + 1, 10000));
        std::future<void> release = std::async(std::launch::async, [this] { KoSafeRelease(&m_pDevice); });
        Within(release, "the release");
        EXPECT_EQ(Within(command, "the waiting command"), c_nKoLinkLost);
    }
}

}  // namespace
