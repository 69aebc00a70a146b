// The stream health of a device against the simulated device: the counters,
// the host receive times of results and blocks, the bounded result queue,
// and resynchronisation after damaged frame headers.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>

#include "stream/health_fixture.h"
#include "stream/corrupting_proxy.h"
#include "stream/stream_health.h"
#include "tarsa/device/recovery.h"
#include "tarsa/device/stream_health.h"

namespace {

int64_t SteadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t WallNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A frame header whose length field claims `claimed` payload bytes (and no
// more of the frame): what a corrupted length looks like on the wire.
std::vector<uint8_t> FalseHeader(uint32_t claimed)
{
    std::vector<uint8_t> out = {'c', 'm', 'd', 's', 1, 0, 0, 0, 5, 0, 6, 0, 4, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(claimed >> (8 * i)));
    }
    return out;
}

using StreamHealthTest = StreamHealthFixture;

TEST_F(StreamHealthTest, CountsFramesDropsAndStampEventsOfAStream)
{
    ASSERT_NE(OpenForLaser(0x1), nullptr);
    ASSERT_NE(Health(), nullptr);
    tarsasim::StreamConfig config = m_stream->Config();
    config.maxFrames = 50;
    config.framesPerSecond = 1000;
    config.droppedFrames = {10, 11, 30};       // the device loses three frames
    config.stampEvents = {{20, 50000}, {40, -3000}};  // a jump, then a step back
    m_stream->Configure(config);
    const SKoStreamHealth before = Snapshot();
    const int64_t start = SteadyNowNs();
    ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
    ASSERT_TRUE(WaitForResultFrames(47));
    ASSERT_EQ(m_pTarsa->StopDetect(), 0);

    SKoStreamHealth health = Snapshot();
    EXPECT_EQ(health.nVersion, c_nKoStreamHealthVersion);
    EXPECT_EQ(health.nResultFrames, 47u);
    EXPECT_EQ(health.nFramesDroppedByDevice, 3u);
    EXPECT_EQ(health.nStampJumps, 1u);
    EXPECT_EQ(health.nStampStepsBack, 1u);
    EXPECT_EQ(health.nQueueDepth, 47u);
    EXPECT_EQ(health.nQueuePeak, 47u);
    EXPECT_EQ(health.nResultsHandedOut, 0u);
    // Every frame of the link: the results and the commands' frames.
    EXPECT_GE(health.nFramesReceived, before.nFramesReceived + 47 + 3);
    EXPECT_GT(health.nBytesReceived, before.nBytesReceived + 47u * 2048u);
    EXPECT_GE(health.nLastFrameSteadyNs, start);
    EXPECT_LE(health.nLastFrameSteadyNs, SteadyNowNs());
    EXPECT_EQ(health.nResyncEvents, 0u);
    EXPECT_EQ(health.nResyncBytesSkipped, 0u);

    for (int i = 0; i < 47; ++i) {
        ASSERT_NE(Take(), nullptr);
    }
    health = Snapshot();
    EXPECT_EQ(health.nResultsHandedOut, 47u);
    EXPECT_EQ(health.nQueueDepth, 0u);
    EXPECT_EQ(health.nQueuePeak, 47u);

    // A new detection does not reset the counters; what it discards waiting
    // is counted as dropped by the host.
    ConfigureStream(4);
    ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
    ASSERT_TRUE(WaitForResultFrames(51));
    ASSERT_EQ(m_pTarsa->StopDetect(), 0);
    ConfigureStream(1);
    ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
    ASSERT_TRUE(WaitForResultFrames(52));
    ASSERT_EQ(m_pTarsa->StopDetect(), 0);
    health = Snapshot();
    EXPECT_EQ(health.nResultsDroppedByHost, 4u);
    // Restarting the index is no gap: each start's first frame is a first frame.
    EXPECT_EQ(health.nFramesDroppedByDevice, 3u);
    EXPECT_EQ(health.nResultFrames, 52u);

    // Reset on request: counts to zero, the depth stays and is the new peak.
    ASSERT_EQ(Health()->ResetStreamHealth(), c_nKoSuccess);
    health = Snapshot();
    EXPECT_EQ(health.nResultFrames, 0u);
    EXPECT_EQ(health.nFramesReceived, 0u);
    EXPECT_EQ(health.nFramesDroppedByDevice, 0u);
    EXPECT_EQ(health.nResultsDroppedByHost, 0u);
    EXPECT_EQ(health.nQueueDepth, 1u);
    EXPECT_EQ(health.nQueuePeak, 1u);
    EXPECT_NE(health.nLastFrameSteadyNs, 0);
}

// Snapshots taken far faster than 100 Hz while a bounded queue fills and a
// consumer takes from it: each one adds up (every result frame is handed
// out, dropped or waiting, but for the one frame the receive thread may be
// between counting it and placing it), and no counter ever goes back.
TEST_F(StreamHealthTest, EverySnapshotAddsUpWhileTheStreamRuns)
{
    ASSERT_NE(OpenForLaser(), nullptr);
    ASSERT_EQ(Health()->SetResultQueueLimit(16, KoResultQueue_KeepNewest), c_nKoSuccess);
    ConfigureStream(1500, 3000);
    std::atomic<bool> done{false};
    std::thread consumer([&] {
        while (!done.load()) {
            IKoDetectResult* result = nullptr;
            if (m_pTarsa->GetAutoDetectResult(&result, 20) == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(500));
                result->Release();
            }
        }
    });
    ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
    SKoStreamHealth last = Snapshot();
    uint64_t snapshots = 0;
    uint64_t bad = 0;
    uint64_t backwards = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (last.nResultFrames < 1500 && std::chrono::steady_clock::now() < until) {
        const SKoStreamHealth now = Snapshot();
        const uint64_t placed = now.nResultsHandedOut + now.nResultsDroppedByHost + now.nQueueDepth;
        bad += (now.nResultFrames < placed || now.nResultFrames > placed + 1) ? 1 : 0;
        backwards += (now.nResultFrames < last.nResultFrames || now.nResultsHandedOut < last.nResultsHandedOut ||
                      now.nResultsDroppedByHost < last.nResultsDroppedByHost ||
                      now.nFramesReceived < last.nFramesReceived || now.nBytesReceived < last.nBytesReceived ||
                      now.nQueuePeak < last.nQueuePeak || now.nLastFrameSteadyNs < last.nLastFrameSteadyNs)
                         ? 1
                         : 0;
        last = now;
        ++snapshots;
    }
    ASSERT_EQ(m_pTarsa->StopDetect(), 0);
    done.store(true);
    consumer.join();
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(backwards, 0u);
    EXPECT_GT(snapshots, 100u);
    const SKoStreamHealth end = Snapshot();
    EXPECT_EQ(end.nResultFrames, 1500u);
    EXPECT_EQ(end.nResultFrames, end.nResultsHandedOut + end.nResultsDroppedByHost + end.nQueueDepth);
    EXPECT_LE(end.nQueuePeak, 16u);
}

TEST_F(StreamHealthTest, SnapshotRecordSizes)
{
    ASSERT_NE(CreateForSim(), nullptr);
    EXPECT_EQ(Health()->GetStreamHealth(nullptr), c_nKoInvalidArgument);
    SKoStreamHealth health;
    std::memset(&health, 0xAB, sizeof(health));
    health.nSize = 16;
    EXPECT_EQ(Health()->GetStreamHealth(&health), c_nKoStreamHealthTooSmall);
    // A record of a host built before bLinkDown existed: nothing past it written.
    health.nSize = offsetof(SKoStreamHealth, bLinkDown);
    ASSERT_EQ(Health()->GetStreamHealth(&health), c_nKoSuccess);
    EXPECT_EQ(health.nSize, offsetof(SKoStreamHealth, bLinkDown));
    EXPECT_EQ(health.nFramesReceived, 0u);
    EXPECT_EQ(health.nLastFrameWallNs, 0);
    EXPECT_EQ(health.bLinkDown, 0xABABABABu);
}

TEST_F(StreamHealthTest, ResultsCarryTheirHostReceiveTime)
{
    ASSERT_NE(OpenForLaser(0x1), nullptr);
    ConfigureStream(20, 1000);
    const int64_t steadyStart = SteadyNowNs();
    const int64_t wallStart = WallNowNs();
    ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
    ASSERT_TRUE(WaitForQueued(20));
    const int64_t steadyEnd = SteadyNowNs();
    const int64_t wallEnd = WallNowNs();
    ASSERT_EQ(m_pTarsa->StopDetect(), 0);

    int64_t previous = 0;
    for (int i = 0; i < 20; ++i) {
        IKoDetectResult* result = Take();
        ASSERT_NE(result, nullptr);
        SKoHostReceiveStamp stamp;
        ASSERT_EQ(Health()->GetResultReceiveTime(result, &stamp), c_nKoSuccess) << i;
        EXPECT_EQ(stamp.nDeviceStamp, result->GetTimeStamp());
        EXPECT_EQ(stamp.nFrameIndex, result->GetFrameIndex());
        EXPECT_GE(stamp.nSteadyNs, steadyStart);
        EXPECT_LE(stamp.nSteadyNs, steadyEnd);
        EXPECT_GE(stamp.nSteadyNs, previous);  // in arrival order
        EXPECT_GE(stamp.nWallNs, wallStart - 1000000);
        EXPECT_LE(stamp.nWallNs, wallEnd + 1000000);
        previous = stamp.nSteadyNs;
    }
    // Another device did not make the result: it knows no time for it.
    IKoDevice* other = nullptr;
    ASSERT_TRUE(KoCreateTarsaDevice(MakeDeviceInfo("127.0.0.2"), m_pSurfacePool, m_pMemPool, &other));
    SKoHostReceiveStamp stamp;
    auto* otherHealth = dynamic_cast<IKoTarsaStreamHealthInterface*>(other);
    ASSERT_NE(otherHealth, nullptr);
    EXPECT_EQ(otherHealth->GetResultReceiveTime(m_taken.front(), &stamp), c_nKoHostTimeUnknown);
    EXPECT_EQ(Health()->GetResultReceiveTime(nullptr, &stamp), c_nKoInvalidArgument);
    KoSafeRelease(&other);
}

// Asks for the block's receive time from inside the data callback.
class CTimedReceiver : public CBlockReceiver {
public:
    explicit CTimedReceiver(IKoTarsaStreamHealthInterface* health) : m_pHealth(health) {}
    void OnLaserEyeResultBlock(IKoLaserEyeResultBlock* block) override
    {
        SKoHostReceiveStamp stamp;
        const int status = m_pHealth->GetBlockReceiveTime(block, &stamp);
        {
            std::lock_guard<std::mutex> lock(mutex);
            statuses.push_back(status);
            stamps.push_back(stamp);
        }
        CBlockReceiver::OnLaserEyeResultBlock(block);
    }
    IKoTarsaStreamHealthInterface* m_pHealth;
    std::vector<int> statuses;
    std::vector<SKoHostReceiveStamp> stamps;
};

TEST_F(StreamHealthTest, BlocksCarryTheirHostReceiveTimeInsideTheCallBack)
{
    ASSERT_NE(OpenForLaser(), nullptr);
    CTimedReceiver receiver(Health());
    ConfigureStream(8);
    const int64_t start = SteadyNowNs();
    ASSERT_EQ(m_pTarsa->BeginGetAutoDetect(&receiver, nullptr), 0);
    ASSERT_TRUE(m_stream->WaitForResults(8, 10000));
    Barrier();
    ASSERT_EQ(m_pTarsa->EndGetAutoDetect(), 0);
    ASSERT_EQ(receiver.Count(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(receiver.statuses[i], c_nKoSuccess) << i;
        EXPECT_EQ(receiver.stamps[i].nFrameIndex, receiver.blocks[i]->GetFrameIndex());
        EXPECT_EQ(receiver.stamps[i].nDeviceStamp, receiver.blocks[i]->GetTimeStamp());
        EXPECT_GE(receiver.stamps[i].nSteadyNs, start);
        // Still there after the callback returned (the host kept the block).
        SKoHostReceiveStamp later;
        EXPECT_EQ(Health()->GetBlockReceiveTime(receiver.blocks[i], &later), c_nKoSuccess);
        EXPECT_EQ(later.nSteadyNs, receiver.stamps[i].nSteadyNs);
    }
    EXPECT_EQ(Snapshot().nResultsHandedOut, 8u);
}

TEST_F(StreamHealthTest, BoundedQueueKeepsWhatItsPolicySays)
{
    struct Case {
        char const* name;
        EKoResultQueuePolicy policy;
        uint64_t firstKept;
    };
    const Case cases[] = {
        {"keep newest", KoResultQueue_KeepNewest, 25},
        {"keep oldest", KoResultQueue_KeepOldest, 0},
    };
    ASSERT_NE(OpenForLaser(), nullptr);
    unsigned int limit = 1;
    EKoResultQueuePolicy policy = KoResultQueue_KeepOldest;
    ASSERT_EQ(Health()->GetResultQueueLimit(&limit, &policy), c_nKoSuccess);
    EXPECT_EQ(limit, 0u);  // off by default
    EXPECT_EQ(policy, KoResultQueue_KeepNewest);
    EXPECT_EQ(Health()->SetResultQueueLimit(5, static_cast<EKoResultQueuePolicy>(7)), c_nKoInvalidArgument);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Health()->ResetStreamHealth(), c_nKoSuccess);
        ASSERT_EQ(Health()->SetResultQueueLimit(5, c.policy), c_nKoSuccess);
        ConfigureStream(30, 2000);
        ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
        ASSERT_TRUE(WaitForResultFrames(30));
        ASSERT_EQ(m_pTarsa->StopDetect(), 0);
        const SKoStreamHealth health = Snapshot();
        EXPECT_EQ(health.nQueueDepth, 5u);
        EXPECT_EQ(health.nQueuePeak, 5u);
        EXPECT_EQ(health.nResultsDroppedByHost, 25u);
        for (uint64_t i = 0; i < 5; ++i) {
            IKoDetectResult* result = Take(1000);
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(result->GetFrameIndex(), c.firstKept + i);
        }
        IKoDetectResult* none = nullptr;
        EXPECT_EQ(m_pTarsa->GetAutoDetectResult(&none, 10), c_nKoTimeOut);
    }
    ExpectUnboundedQueueDropsNothing(2000);
}

// Damaged length fields in the middle of a stream (as a corrupting link
// would leave them): before, a 60 MiB claim swallowed every profile after
// it, and a false 100 000-byte claim the profiles inside it, with only a log
// line. Now the false header alone is skipped, counted, and the host told.
TEST_F(StreamHealthTest, FalseLengthsCostOnlyTheirHeaderAndTheHostIsTold)
{
    struct Case {
        char const* name;
        uint32_t claimed;
    };
    const Case cases[] = {
        {"beyond the device's largest frame", 60u << 20},
        {"plausible but false (no tail where it ends)", 100000},
    };
    ASSERT_NE(OpenForLaser(), nullptr);
    CNotifyCodes notices;
    m_pTarsa->SetNotify(&notices);
    EXPECT_LT(Health()->GetMaxFrameLength(), 60u << 20);
    uint64_t frames = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Health()->ResetStreamHealth(), c_nKoSuccess);
        const size_t noticesBefore = notices.CountOf(c_nKoNotifyStreamResynchronised);
        ConfigureStream(0, 400);  // until stopped
        ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
        ASSERT_TRUE(WaitForResultFrames(20));
        // Two damaged headers back to back, in one write (no frame between).
        std::vector<uint8_t> damaged = FalseHeader(c.claimed);
        const std::vector<uint8_t> second = FalseHeader(c.claimed);
        damaged.insert(damaged.end(), second.begin(), second.end());
        ASSERT_TRUE(m_sim.PushRaw(damaged));
        const uint64_t sentAtPush = m_stream->ResultsSent();
        // Well past the second header's claimed end.
        ASSERT_TRUE(m_stream->WaitForResults(sentAtPush + 60, 10000));
        ASSERT_EQ(m_pTarsa->StopDetect(), 0);
        const uint64_t sent = m_stream->ResultsSent() - frames;
        frames = m_stream->ResultsSent();
        const SKoStreamHealth health = Snapshot();
        EXPECT_EQ(health.nResultFrames, sent);  // no profile lost
        EXPECT_EQ(health.nResyncFramesSkipped, 2u);
        EXPECT_EQ(health.nResyncBytesSkipped, 2 * FalseHeader(0).size());
        EXPECT_EQ(health.nResyncEvents, 1u);  // back to back: one episode
        EXPECT_EQ(notices.CountOf(c_nKoNotifyStreamResynchronised), noticesBefore + 1);
        while (Take(0) != nullptr) {
        }
    }
    m_pTarsa->SetNotify(nullptr);
}

// A corrupting link: a proxy damages the length fields of two of the
// device's result frames. Those two frames are lost, nothing else; the host
// is told of each, and the gaps they leave are counted as lost to the
// damage, not as frames the device dropped.
TEST_F(StreamHealthTest, ACorruptingLinkLosesOnlyTheDamagedFrames)
{
    CCorruptingProxy proxy;
    uint64_t results = 0;  // proxy thread only
    ASSERT_TRUE(proxy.Start(m_sim.Address(), [&results](uint64_t, std::vector<uint8_t>& frame) {
        if (frame.size() < 1000) {
            return;  // a command's frame
        }
        ++results;
        uint32_t length = 0;
        std::memcpy(&length, frame.data() + 16, 4);
        if (results == 30) {
            length = 60u << 20;  // beyond anything the device sends
        } else if (results == 60) {
            length += 100000;  // plausible, but its end lies in later frames
        }
        std::memcpy(frame.data() + 16, &length, 4);
    }));
    m_pTarsa = Create(MakeDeviceInfo(proxy.Address().c_str()));
    ASSERT_NE(m_pTarsa, nullptr);
    ASSERT_EQ(m_pTarsa->Open(m_openParam), 0);
    ASSERT_EQ(m_pTarsa->SwitchDetectType(0, nullptr, 0), 0);
    CNotifyCodes notices;
    m_pTarsa->SetNotify(&notices);
    ConfigureStream(150, 1000);
    ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
    ASSERT_TRUE(m_stream->WaitForResults(150, 10000));
    ASSERT_TRUE(WaitForResultFrames(148));
    Barrier();
    ASSERT_EQ(m_pTarsa->StopDetect(), 0);
    const SKoStreamHealth health = Snapshot();
    EXPECT_EQ(health.nResultFrames, 148u);
    EXPECT_EQ(health.nFramesLostInResync, 2u);
    EXPECT_EQ(health.nFramesDroppedByDevice, 0u);
    EXPECT_EQ(health.nResyncFramesSkipped, 2u);
    EXPECT_EQ(health.nResyncEvents, 2u);
    const std::vector<size_t> damaged = proxy.Damaged();
    ASSERT_EQ(damaged.size(), 2u);
    EXPECT_EQ(health.nResyncBytesSkipped, damaged[0] + damaged[1]);
    EXPECT_EQ(notices.CountOf(c_nKoNotifyStreamResynchronised), 2u);
    m_pTarsa->SetNotify(nullptr);
    m_pTarsa->Close();
    proxy.Stop();
}

TEST_F(StreamHealthTest, FrameBoundIsSettable)
{
    ASSERT_NE(CreateForSim(), nullptr);
    // 1280 x 960: twice both eyes at 3 bytes a pixel and 1 MiB.
    EXPECT_EQ(Health()->GetMaxFrameLength(), 2u * 2 * 3 * 1280 * 960 + (1u << 20));
    EXPECT_EQ(Health()->SetMaxFrameLength(100), c_nKoInvalidArgument);
    ASSERT_EQ(Health()->SetMaxFrameLength(65536), c_nKoSuccess);
    EXPECT_EQ(Health()->GetMaxFrameLength(), 65536u);
    ASSERT_EQ(Health()->SetMaxFrameLength(0), c_nKoSuccess);
    EXPECT_EQ(Health()->GetMaxFrameLength(), 2u * 2 * 3 * 1280 * 960 + (1u << 20));
}

// With link recovery off a lost link is still counted; the stream the
// device sends on over a host's reconnect ends it, and the index gap across
// it is no drop of the device's.
TEST_F(StreamHealthTest, ALinkLostWithRecoveryOffIsCountedAndItsGapIsNoDeviceDrop)
{
    ASSERT_NE(OpenForLaser(0x1), nullptr);
    auto* recovery = dynamic_cast<IKoTarsaRecoveryInterface*>(static_cast<IKoTarsaDevice*>(m_pTarsa));
    ASSERT_NE(recovery, nullptr);
    ASSERT_EQ(recovery->EnableStreamRecovery(false), c_nKoSuccess);
    ConfigureStream(100000, 200.0);
    ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
    ASSERT_TRUE(WaitForResultFrames(10));

    m_sim.PullCable(300);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Snapshot().bLinkDown == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    SKoStreamHealth health = Snapshot();
    EXPECT_EQ(health.bLinkDown, 1u);
    EXPECT_EQ(health.nLinkLosses, 1u);

    // The host reconnects once the device listens again.
    while (m_pTarsa->Reconnect() != 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(m_pTarsa->IsOpen());
    ASSERT_TRUE(WaitForResultFrames(Snapshot().nResultFrames + 10));
    health = Snapshot();
    EXPECT_EQ(health.bLinkDown, 0u);
    EXPECT_EQ(health.nLinkLosses, 1u);
    EXPECT_EQ(health.nReconnects, 1u);
    EXPECT_EQ(health.nOutageNs, 0u);  // no recovery measured it
    EXPECT_EQ(health.nFramesDroppedByDevice, 0u);
    EXPECT_EQ(m_pTarsa->StopDetect(), 0);
}

// The hooks link recovery calls, on the counters alone.
TEST(StreamHealthCounters, OutagesAreCountedAndAResumeIsNoDeviceDrop)
{
    CKoStreamHealth health;
    health.OnStreamStart();
    health.OnResultFrame(0, 100);
    health.OnResultFrame(1, 200);
    health.OnLinkLost();
    SKoStreamHealth s;
    health.Snapshot(s);
    EXPECT_EQ(s.nLinkLosses, 1u);
    EXPECT_EQ(s.bLinkDown, 1u);
    health.OnLinkRestored(2000000000ull, 150);
    // The device's index after the outage: the frames between are the outage's.
    health.OnResultFrame(152, 15300);
    health.OnResultFrame(153, 15400);
    health.Snapshot(s);
    EXPECT_EQ(s.nReconnects, 1u);
    EXPECT_EQ(s.bLinkDown, 0u);
    EXPECT_EQ(s.nOutageNs, 2000000000ull);
    EXPECT_EQ(s.nFramesLostInOutages, 150u);
    EXPECT_EQ(s.nFramesDroppedByDevice, 0u);
    EXPECT_EQ(s.nStampJumps, 0u);
    health.OnLinkLost();
    health.OnLinkRestored(500, 1);
    health.Snapshot(s);
    EXPECT_EQ(s.nReconnects, 2u);
    EXPECT_EQ(s.nOutageNs, 2000000500ull);
    // Reset keeps the link state.
    health.OnLinkLost();
    health.Reset();
    health.Snapshot(s);
    EXPECT_EQ(s.nLinkLosses, 0u);
    EXPECT_EQ(s.bLinkDown, 1u);
}

}  // namespace
