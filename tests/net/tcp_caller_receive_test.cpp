// A host thread receiving for the TCP client while it waits (the reader
// token): over real loopback sockets, with a raw peer playing the device.
// What matters: every frame is handed on once and in order whoever reads,
// frames the notify will not take on a caller go to the receive thread, a
// broken link is reported once from the receive thread, and neither a
// disconnect nor a silent peer leaves a caller waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "net/tcp_caller_receive.h"
#include "net/tcp_client.h"
#include "net/tcp_link_options.h"
#include "raw_peer.h"
#include "support/bounded_wait.h"
#include "tarsa/base/mem_block.h"
#include "tarsa/net/tcp_client.h"
#include "tarsa/status.h"

namespace {

using namespace tcptest;
using Clock = std::chrono::steady_clock;

// One frame as handed on: its unique id and who handed it on.
struct Delivery {
    uint32_t id;
    std::thread::id thread;
    bool onReceiveThread;
};

// Records each frame with the thread that handed it on; refuses on a caller
// the frames whose id `refuse` names.
class ThreadRecorder : public IKoTCPClientNotify, public IKoCallerDelivery {
public:
    explicit ThreadRecorder(bool (*refuse)(uint32_t) = nullptr) : m_refuse(refuse) {}

    bool CanDeliverOnCaller(IKoMemBlock* frame) override
    {
        EXPECT_FALSE(KoIsTCPReceiveThread());  // asked on a caller only
        return m_refuse == nullptr || !m_refuse(IdOf(frame));
    }
    void OnReceiveData(IKoMemBlock* block) override
    {
        const Delivery delivery{IdOf(block), std::this_thread::get_id(), KoIsTCPReceiveThread()};
        std::lock_guard<std::mutex> guard(m_lock);
        m_deliveries.push_back(delivery);
        m_changed.notify_all();
    }
    void OnSocketBroken(EKoNotifySocketFailed) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_brokenOnReceiveThread.push_back(KoIsTCPReceiveThread());
        m_changed.notify_all();
    }
    bool CanUseCircleBuffer(unsigned char*, unsigned int) override { return false; }

    size_t Count()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_deliveries.size();
    }
    bool WaitCount(size_t count)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::milliseconds(kTimeoutMs),
                                  [&] { return m_deliveries.size() >= count; });
    }
    bool WaitBroken()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::milliseconds(kTimeoutMs),
                                  [&] { return !m_brokenOnReceiveThread.empty(); });
    }
    std::vector<Delivery> Deliveries()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_deliveries;
    }
    std::vector<bool> Broken()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_brokenOnReceiveThread;
    }

private:
    static uint32_t IdOf(IKoMemBlock* block)
    {
        KoLockedMemory memory(block);
        uint32_t id = 0;
        if (memory.Ok() && memory.Length() >= 8) {
            for (int i = 0; i < 4; ++i) id |= static_cast<uint32_t>(memory.Data()[4 + i]) << (8 * i);
        }
        return id;
    }

    bool (*m_refuse)(uint32_t);
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Delivery> m_deliveries;
    std::vector<bool> m_brokenOnReceiveThread;
};

class CallerReceiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KoCreateRandomMemBlockPool(&m_pool));
        ASSERT_TRUE(KoCreateTCPClient(m_pool, &m_client));
        m_receive = dynamic_cast<IKoTCPCallerReceive*>(m_client);
        ASSERT_NE(m_receive, nullptr);
    }
    void TearDown() override
    {
        KoSafeRelease(&m_client);
        KoSafeRelease(&m_pool);
    }
    void Connect(IKoTCPClientNotify* notify)
    {
        ASSERT_TRUE(m_client->Connect(m_peer.Address(), m_peer.Port(), notify));
        ASSERT_TRUE(m_peer.Accept());
    }
    // Runs ReceiveUntil on a thread of its own until `count` frames were
    // handed on (or for ever, count 0), within `ms`.
    std::future<int> WaitOnCaller(ThreadRecorder& recorder, size_t count, unsigned int ms,
                                  std::thread::id* caller = nullptr)
    {
        std::promise<std::thread::id> started;
        std::future<std::thread::id> id = started.get_future();
        std::future<int> done = std::async(std::launch::async, [this, &recorder, count, ms, &started] {
            started.set_value(std::this_thread::get_id());
            auto goal = KoCallerGoal([&] { return count > 0 && recorder.Count() >= count; });
            return m_receive->ReceiveUntil(goal, ms);
        });
        const std::thread::id started_id = id.get();
        if (caller != nullptr) *caller = started_id;
        return done;
    }

    IKoRandomMemBlockPool* m_pool = nullptr;
    IKoTCPClient* m_client = nullptr;
    IKoTCPCallerReceive* m_receive = nullptr;
    RawPeer m_peer;
};

TEST_F(CallerReceiveTest, AWaitingCallerReadsItsFramesAndHandsThemOnInOrder)
{
    ThreadRecorder recorder;
    Connect(&recorder);
    const size_t frames = 6;
    std::thread::id caller;
    std::future<int> done = WaitOnCaller(recorder, frames, kTimeoutMs, &caller);
    // One frame at a time, each once the last was handed on: the receive
    // thread, holding the token at first, gives it to the waiting caller
    // after a read, and the caller keeps it until its goal holds.
    for (uint32_t id = 0; id < frames; ++id) {
        ASSERT_TRUE(m_peer.Send(CommandFrame(id, Pattern(100 + 4000 * id, static_cast<uint8_t>(id)))));
        ASSERT_TRUE(recorder.WaitCount(id + 1));
    }
    EXPECT_EQ(tarsa_test::Within(done, "ReceiveUntil"), KoCallerReceive_Reached);
    const std::vector<Delivery> got = recorder.Deliveries();
    ASSERT_EQ(got.size(), frames);
    for (uint32_t id = 0; id < frames; ++id) {
        EXPECT_EQ(got[id].id, id);
        EXPECT_TRUE(got[id].onReceiveThread || got[id].thread == caller) << id;
    }
    EXPECT_EQ(got.back().thread, caller);
    EXPECT_FALSE(got.back().onReceiveThread);

    // Once the caller has gone the receive thread reads again.
    ASSERT_TRUE(m_peer.Send(CommandFrame(frames, Pattern(64, 1))));
    ASSERT_TRUE(recorder.WaitCount(frames + 1));
    EXPECT_TRUE(recorder.Deliveries().back().onReceiveThread);
}

// Each round: a primer frame, then a burst of five in one segment whose
// middle frame the notify refuses on a caller.
bool RefuseTheBurstsMiddle(uint32_t id) { return id % 10 == 3; }

TEST_F(CallerReceiveTest, AFrameRefusedOnACallerGoesBackWithEveryFrameAfterIt)
{
    ThreadRecorder recorder(&RefuseTheBurstsMiddle);
    Connect(&recorder);
    std::vector<uint32_t> sent;
    bool someOnCaller = false;
    for (uint32_t round = 0; round < 4; ++round) {
        const size_t before = recorder.Count();
        std::thread::id caller;
        std::future<int> done = WaitOnCaller(recorder, before + 6, kTimeoutMs, &caller);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The primer: the receive thread, holding the token, reads it and
        // gives the token to the waiting caller, which reads the burst.
        ASSERT_TRUE(m_peer.Send(CommandFrame(round * 10, Pattern(40, 1))));
        ASSERT_TRUE(recorder.WaitCount(before + 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Bytes burst;
        for (uint32_t k = 1; k <= 5; ++k) {
            const Bytes frame = CommandFrame(round * 10 + k, Pattern(50 + 997 * k, static_cast<uint8_t>(k)));
            burst.insert(burst.end(), frame.begin(), frame.end());
        }
        sent.push_back(round * 10);
        for (uint32_t k = 1; k <= 5; ++k) sent.push_back(round * 10 + k);
        ASSERT_TRUE(m_peer.Send(burst));
        EXPECT_EQ(tarsa_test::Within(done, "ReceiveUntil"), KoCallerReceive_Reached);

        const std::vector<Delivery> got = recorder.Deliveries();
        ASSERT_EQ(got.size(), before + 6);
        bool handedBack = false;
        for (size_t i = before; i < got.size(); ++i) {
            handedBack = handedBack || RefuseTheBurstsMiddle(got[i].id);
            // The refused frame and all after it in the read: the receive thread's.
            if (handedBack) {
                EXPECT_TRUE(got[i].onReceiveThread) << got[i].id;
            }
            someOnCaller = someOnCaller || got[i].thread == caller;
        }
    }
    const std::vector<Delivery> got = recorder.Deliveries();
    ASSERT_EQ(got.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(got[i].id, sent[i]) << i;
    EXPECT_TRUE(someOnCaller);
}

TEST_F(CallerReceiveTest, TwoCallersBothReachTheirGoals)
{
    ThreadRecorder recorder;
    Connect(&recorder);
    std::future<int> first = WaitOnCaller(recorder, 2, kTimeoutMs);
    std::future<int> second = WaitOnCaller(recorder, 5, kTimeoutMs);
    for (uint32_t id = 0; id < 5; ++id) {
        ASSERT_TRUE(m_peer.Send(CommandFrame(id, Pattern(300, 3))));
        ASSERT_TRUE(recorder.WaitCount(id + 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(tarsa_test::Within(first, "the first caller"), KoCallerReceive_Reached);
    EXPECT_EQ(tarsa_test::Within(second, "the second caller"), KoCallerReceive_Reached);
    const std::vector<Delivery> got = recorder.Deliveries();
    ASSERT_EQ(got.size(), 5u);
    for (uint32_t id = 0; id < 5; ++id) EXPECT_EQ(got[id].id, id);
}

TEST_F(CallerReceiveTest, ASilentPeerTimesTheCallerOut)
{
    ThreadRecorder recorder;
    Connect(&recorder);
    // Short waits take a readiness wait, longer ones wait in the read.
    for (unsigned int ms : {30u, 1200u}) {
        const auto start = Clock::now();
        std::future<int> done = WaitOnCaller(recorder, 1, ms);
        EXPECT_EQ(tarsa_test::Within(done, "ReceiveUntil"), KoCallerReceive_TimedOut) << ms;
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(ms)) << ms;
    }
    // The connection is still good: a frame now reaches the receive thread.
    ASSERT_TRUE(m_peer.Send(CommandFrame(7, Pattern(10, 1))));
    ASSERT_TRUE(recorder.WaitCount(1));
    EXPECT_TRUE(recorder.Broken().empty());
}

TEST_F(CallerReceiveTest, DisconnectEndsAWaitingCallerWithoutABrokenLink)
{
    ThreadRecorder recorder;
    Connect(&recorder);
    std::future<int> done = WaitOnCaller(recorder, 0, c_nKoInfinite);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the caller reads or follows by now
    m_client->DisConnect();
    EXPECT_EQ(tarsa_test::Within(done, "ReceiveUntil"), KoCallerReceive_Unavailable);
    EXPECT_TRUE(recorder.Broken().empty());
    // A closed client offers no caller receive.
    std::future<int> after = WaitOnCaller(recorder, 1, 1000);
    EXPECT_EQ(tarsa_test::Within(after, "ReceiveUntil"), KoCallerReceive_Unavailable);
}

TEST_F(CallerReceiveTest, APeerClosingUnderACallerIsReportedOnceFromTheReceiveThread)
{
    ThreadRecorder recorder;
    Connect(&recorder);
    std::future<int> done = WaitOnCaller(recorder, 0, c_nKoInfinite);
    ASSERT_TRUE(m_peer.Send(CommandFrame(1, Pattern(20, 2))));  // the caller takes the token after this read
    ASSERT_TRUE(recorder.WaitCount(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    m_peer.Close();
    EXPECT_EQ(tarsa_test::Within(done, "ReceiveUntil"), KoCallerReceive_Unavailable);
    ASSERT_TRUE(recorder.WaitBroken());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(recorder.Broken(), std::vector<bool>{true});
}

// A notify that says nothing of callers: every frame stays on the receive thread.
TEST(CallerReceive, IsUnavailableWithoutTheNotifysConsent)
{
    class PlainNotify : public IKoTCPClientNotify {
    public:
        void OnReceiveData(IKoMemBlock*) override {}
        void OnSocketBroken(EKoNotifySocketFailed) override {}
        bool CanUseCircleBuffer(unsigned char*, unsigned int) override { return false; }
    } notify;
    IKoRandomMemBlockPool* pool = nullptr;
    IKoTCPClient* client = nullptr;
    ASSERT_TRUE(KoCreateRandomMemBlockPool(&pool));
    ASSERT_TRUE(KoCreateTCPClient(pool, &client));
    RawPeer peer;
    auto never = KoCallerGoal([] { return false; });
    auto* receive = dynamic_cast<IKoTCPCallerReceive*>(client);
    ASSERT_NE(receive, nullptr);
    EXPECT_EQ(receive->ReceiveUntil(never, 10), KoCallerReceive_Unavailable);  // not connected
    ASSERT_TRUE(client->Connect(peer.Address(), peer.Port(), &notify));
    ASSERT_TRUE(peer.Accept());
    EXPECT_EQ(receive->ReceiveUntil(never, 10), KoCallerReceive_Unavailable);
    KoSafeRelease(&client);
    KoSafeRelease(&pool);
}

}  // namespace
