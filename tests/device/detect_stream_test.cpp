// Continuous detection against the simulated device: starting and stopping,
// the result queue, the data callback, time stamps and frame indices.
#include <atomic>
#include <condition_variable>
#include <thread>

#include "device/detect_fixture.h"
#include "tarsa/status.h"

namespace {

const int c_nProfilePoints = 2048;

}  // namespace

TEST_F(DetectTest, StartingTwiceIsRefusedAndSendsNothing)
{
    ASSERT_NE(OpenForLaser(), nullptr);
    ConfigureStream(1);
    ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
    EXPECT_TRUE(m_pTarsa->IsAutoDetecting());
    const size_t sent = m_sim.Received().size();

    EXPECT_EQ(m_pTarsa->StartDetect(0), c_nKoAutoDetecting);
    // Capture is not started while detecting, and reports success.
    EXPECT_EQ(m_pTarsa->StartCapture(), 0);
    IKoSurface* left = nullptr;
    IKoSurface* right = nullptr;
    EXPECT_EQ(m_pTarsa->GetImage(&left, &right, 1000), c_nKoAutoDetecting);
    EXPECT_EQ(left, nullptr);
    EXPECT_EQ(m_sim.Received().size(), sent);
    EXPECT_TRUE(SentFrames(1, 4, 3).empty());

    ASSERT_EQ(m_pTarsa->StopDetect(), 0);
    EXPECT_FALSE(m_pTarsa->IsAutoDetecting());
    // The start sent 19 then 94 with 1; the stop 95 with 0 (both 8-7-3).
    auto onOff = SentFrames(8, 7, 3);
    ASSERT_EQ(onOff.size(), 2u);
    EXPECT_EQ(onOff[0].frame.payload, Words({1}));
    EXPECT_EQ(onOff[1].frame.payload, Words({0}));
}

TEST_F(DetectTest, FailedStartLeavesTheDeviceIdle)
{
    ASSERT_NE(OpenForLaser(), nullptr);
    tarsasim::CommandScript refuse;
    refuse.statuses = {c_nKoDeviceBusy};
    refuse.times = 1;
    m_sim.SetScript({8, 7, 3}, refuse);
    EXPECT_EQ(m_pTarsa->StartDetect(0), c_nKoDeviceBusy);
    EXPECT_FALSE(m_pTarsa->IsAutoDetecting());
    // Idle again: a second start is not refused as "already detecting".
    ConfigureStream(1);
    EXPECT_EQ(m_pTarsa->StartDetect(0), 0);
    EXPECT_EQ(m_pTarsa->StopDetect(), 0);
}

TEST_F(DetectTest, EmptyQueueTimesOut)
{
    ASSERT_NE(OpenForLaser(), nullptr);
    IKoDetectResult* result = nullptr;
    EXPECT_EQ(m_pTarsa->GetAutoDetectResult(&result, 100), c_nKoTimeOut);
    EXPECT_EQ(result, nullptr);

    // One frame, taken; the queue is empty again and the next call waits for
    // the whole time-out instead of waking at once to an empty queue.
    ConfigureStream(1);
    ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
    ASSERT_NE(Take(), nullptr);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(m_pTarsa->GetAutoDetectResult(&result, 300), c_nKoTimeOut);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(250));
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(m_pTarsa->StopDetect(), 0);
}

TEST_F(DetectTest, ResultsOutliveStopAndLaterFramesAreDropped)
{
    ASSERT_NE(OpenForLaser(0x1), nullptr);  // time-stamp kind 1: 2e-8 s a tick
    ConfigureStream(5);
    ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
    ASSERT_TRUE(WaitForQueued(5));
    ASSERT_EQ(m_pTarsa->StopDetect(), 0);
    EXPECT_FALSE(m_pTarsa->IsAutoDetecting());

    // A frame after the stop, delivered while a command is in flight.
    tarsasim::LaserLeader leader;
    leader.marker = true;
    InjectDuring({1, 12, 2}, {tarsasim::MakeFrame({5, 6, 4}, 1,
                                                  tarsasim::LaserPayload(leader, {}, {}, {}))});
    Barrier();
    EXPECT_EQ(m_pTarsa->PeekHeldResults().nQueued, 5u);

    // Arrival order; raw stamps 1000, 2000 ... are 20, 40 ... microseconds.
    for (unsigned i = 0; i < 5; ++i) {
        IKoDetectResult* result = Take(1000);
        ASSERT_NE(result, nullptr) << i;
        EXPECT_EQ(result->GetFrameIndex(), i);
        EXPECT_EQ(result->GetTimeStamp(), 20u * (i + 1));
        int count = 0;
        auto* laser = dynamic_cast<IKoDetectLaserResult*>(result);
        ASSERT_NE(laser, nullptr);
        ASSERT_NE(laser->Get3DResult(KoResultData3DPosition, count), nullptr);
        EXPECT_EQ(count, c_nProfilePoints);
    }
    IKoDetectResult* none = nullptr;
    EXPECT_EQ(m_pTarsa->GetAutoDetectResult(&none, 50), c_nKoTimeOut);
}

TEST_F(DetectTest, NewStartEmptiesTheQueueAndRestartsTheStamps)
{
    ASSERT_NE(OpenForLaser(0x1), nullptr);
    ConfigureStream(3);
    ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
    ASSERT_TRUE(WaitForQueued(3));
    ASSERT_EQ(m_pTarsa->StopDetect(), 0);
    ConfigureStream(1);
    ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
    IKoDetectResult* result = Take();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetFrameIndex(), 0u);
    EXPECT_EQ(result->GetTimeStamp(), 20u);
    EXPECT_EQ(m_pTarsa->StopDetect(), 0);
    EXPECT_EQ(m_pTarsa->PeekHeldResults().nQueued, 0u);
}

TEST_F(DetectTest, DataCallBackGetsBlocksThenResultsAreQueuedAgain)
{
    ASSERT_NE(OpenForLaser(), nullptr);
    CBlockReceiver receiver;
    ConfigureStream(4);
    ASSERT_EQ(m_pTarsa->BeginGetAutoDetect(&receiver, nullptr), 0);
    ASSERT_TRUE(m_stream->WaitForResults(4, 10000));
    Barrier();
    EXPECT_EQ(m_pTarsa->PeekHeldResults().nQueued, 0u);
    ASSERT_EQ(m_pTarsa->EndGetAutoDetect(), 0);
    EXPECT_FALSE(m_pTarsa->PeekHeldResults().bDataCallBack);
    ASSERT_EQ(receiver.Count(), 4u);

    // The blocks stay usable after the device dropped its references.
    for (size_t i = 0; i < receiver.blocks.size(); ++i) {
        IKoLaserEyeResultBlock* block = receiver.blocks[i];
        int count = 0;
        EXPECT_NE(block->Get3DResult(KoResultData3DPointF, count), nullptr);
        EXPECT_EQ(count, c_nProfilePoints);
        EXPECT_EQ(block->GetFrameIndex(), i);
    }

    ConfigureStream(2);
    ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
    ASSERT_TRUE(WaitForQueued(2));
    EXPECT_EQ(receiver.Count(), 4u);
    EXPECT_EQ(m_pTarsa->StopDetect(), 0);
}

TEST_F(DetectTest, DestroyingTheDeviceReleasesQueuedResults)
{
    ASSERT_NE(OpenForLaser(), nullptr);
    ConfigureStream(6);
    ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
    ASSERT_TRUE(WaitForQueued(6));
    ASSERT_EQ(m_pTarsa->StopDetect(), 0);
    EXPECT_GT(m_pMemPool->GetBusyBlockCount(), 0u);  // the results hold their frames
    KoSafeRelease(&m_pDevice);
    m_pTarsa = nullptr;
    EXPECT_EQ(m_pMemPool->GetBusyBlockCount(), 0u);
}

// ---- time stamps -----------------------------------------------------------------

struct StampCase {
    char const* name;
    uint32_t protocol;
    bool marker;
    uint32_t markerWord;
    uint32_t firstFrameIndex;
    std::map<uint64_t, int64_t> events;
    std::vector<unsigned long long> stamps;   // microseconds (kind 1)
    std::vector<unsigned long long> indices;
    size_t jumps;                              // notifications with code 8
};

class DetectStampTest : public DetectTest, public ::testing::WithParamInterface<StampCase> {};

TEST_P(DetectStampTest, StampsAndIndicesOfTheResults)
{
    StampCase const& c = GetParam();
    m_sim.SetProtocolVersion(c.protocol);
    ASSERT_NE(OpenForLaser(0x1, c.protocol), nullptr);
    CNotifyCodes sink;
    m_pTarsa->SetNotify(&sink);
    tarsasim::StreamConfig config = m_stream->Config();
    config.maxFrames = c.stamps.size();
    config.framesPerSecond = 500;
    config.marker = c.marker;
    config.markerWord = c.markerWord;
    config.firstFrameIndex = c.firstFrameIndex;
    config.stampEvents = c.events;
    m_stream->Configure(config);

    ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
    ASSERT_TRUE(WaitForQueued(c.stamps.size()));
    ASSERT_EQ(m_pTarsa->StopDetect(), 0);
    for (size_t i = 0; i < c.stamps.size(); ++i) {
        IKoDetectResult* result = Take(1000);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->GetTimeStamp(), c.stamps[i]) << "frame " << i;
        EXPECT_EQ(result->GetFrameIndex(), c.indices[i]) << "frame " << i;
    }
    EXPECT_EQ(sink.CountOf(KoDeviceWork_ErrorTimeStamp), c.jumps);
    m_pTarsa->SetNotify(nullptr);
}

// Raw stamps 1000, 2000 ... (ticks of 2e-8 s: 20 us each); the stream's
// unique ids carry the same stamps for protocol version 2.
INSTANTIATE_TEST_SUITE_P(
    Leaders, DetectStampTest,
    ::testing::Values(
        StampCase{"MarkerWithTimeWords", 3, true, 0x01000000u, 4094, {}, {20, 40, 60, 80}, {4094, 4095, 4096, 4097}, 0},
        StampCase{"MarkerWithLowBits", 3, true, 0x01000005u, 7, {}, {0, 0, 0}, {0, 0, 0}, 0},
        StampCase{"NoMarker", 3, false, 0, 7, {}, {0, 0, 0}, {0, 0, 0}, 0},
        StampCase{"ProtocolTwoUsesUniqueIds", 2, true, 0x01000000u, 9, {}, {20, 40, 60}, {0, 0, 0}, 0},
        StampCase{"StepBackIsFollowed", 3, true, 0x01000000u, 0, {{3, -1500}}, {20, 40, 60, 50, 70}, {0, 1, 2, 3, 4}, 0},
        StampCase{"JumpIsReported", 3, true, 0x01000000u, 0, {{3, 20000}}, {20, 40, 60, 480, 500}, {0, 1, 2, 3, 4},
                  1}),
    [](::testing::TestParamInfo<StampCase> const& info) { return std::string(info.param.name); });

// Results of another kind stream the same way: infrared marks keep the
// leading words, which the device reads for the stamps.
TEST_F(DetectTest, InfraredMarksStreamWithTheirStamps)
{
    m_sim.UpdateState([](tarsasim::DeviceState& s) { tarsasim::SetStateWord(s, "detect.type", 18); });
    ASSERT_NE(CreateAndOpen(0x1), nullptr);
    const std::vector<uint8_t> word = Words({6});
    std::vector<uint8_t> data = word;
    ASSERT_EQ(m_pTarsa->SwitchDetectType(18, data.data(), static_cast<unsigned int>(data.size())), 0);
    ConfigureStream(2);
    ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
    for (unsigned i = 0; i < 2; ++i) {
        IKoDetectResult* result = Take();
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->GetType(), 18u);
        EXPECT_EQ(result->GetTimeStamp(), 20u * (i + 1));
        EXPECT_EQ(result->GetFrameIndex(), i);
    }
    EXPECT_EQ(m_pTarsa->StopDetect(), 0);
}

// The shape, slot and produce types reach the host as result objects of their
// kind, from a single detection and streamed (they used to make none: a single
// detection returned 0 with no result, and nothing was queued).
TEST_F(DetectTest, ShapeAndProduceResultsComeFromSingleAndContinuousDetection)
{
    ASSERT_NE(CreateAndOpen(0x1), nullptr);
    for (unsigned int type = 4; type <= 10; ++type) {
        SCOPED_TRACE(type);
        m_sim.UpdateState([type](tarsasim::DeviceState& s) { tarsasim::SetStateWord(s, "detect.type", type); });
        ASSERT_EQ(m_pTarsa->SwitchDetectType(type, nullptr, 0), 0);
        IKoDetectResult* single = nullptr;
        ASSERT_EQ(m_pTarsa->Detect(nullptr, 0, &single), 0);
        ASSERT_NE(single, nullptr);
        EXPECT_EQ(single->GetType(), type);
        KoSafeRelease(&single);

        ConfigureStream(2);
        ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
        for (unsigned i = 0; i < 2; ++i) {
            IKoDetectResult* result = Take();
            ASSERT_NE(result, nullptr) << i;
            EXPECT_EQ(result->GetType(), type);
        }
        EXPECT_EQ(m_pTarsa->StopDetect(), 0);
    }
}

// A host may read the detection regions while results stream in; the
// results carry whole regions (TSan checks the hand-over).
TEST_F(DetectTest, RegionsReadWhileResultsStream)
{
    ASSERT_NE(OpenForLaser(), nullptr);
    ConfigureStream(200, 2000);
    ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
    SKoNLROIRect left;
    SKoNLROIRect right;
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(m_pTarsa->GetDetectROI(left, right), 0);
    }
    EXPECT_EQ(left.nWidth, 1280);
    ASSERT_TRUE(m_stream->WaitForResults(200, 10000));
    EXPECT_EQ(m_pTarsa->StopDetect(), 0);
}

// The data callback runs outside the detect lock: a host thread taking
// results or reading the rebar record is not held up by a callback in
// progress (it used to wait for the callback to return).
TEST_F(DetectTest, DataCallBackInProgressDoesNotHoldUpTheDetectLock)
{
    class Blocking : public IKoEyeDeviceDataCallBack {
    public:
        void OnEyeImage(IKoSurface*, IKoSurface*) override {}
        void OnDetectResult(IKoDetectResult*) override {}
        void OnDataEnd(unsigned int) override {}
        void OnLaserEyeResultBlock(IKoLaserEyeResultBlock*) override
        {
            std::unique_lock<std::mutex> lock(mutex);
            ++calls;
            running = true;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(3), [this] { return released; });
            running = false;
        }
        std::mutex mutex;
        std::condition_variable changed;
        int calls = 0;
        bool running = false;
        bool released = false;
    };
    ASSERT_NE(OpenForLaser(), nullptr);
    Blocking callback;
    ConfigureStream(1);
    // The result frame may come before the start command's end frame, and
    // then the start waits for the callback: it is issued from its own thread.
    std::atomic<int> started{1};
    std::thread starter([&] { started = m_pTarsa->BeginGetAutoDetect(&callback, nullptr); });
    bool running = false;
    {
        std::unique_lock<std::mutex> lock(callback.mutex);
        running = callback.changed.wait_for(lock, std::chrono::seconds(10), [&] { return callback.running; });
    }
    if (running) {
        // While the callback runs: the detect lock's users return at once.
        SKoRebarResult rebar;
        EXPECT_EQ(m_pTarsa->GetRebarResult(rebar), 0);
        IKoDetectResult* result = nullptr;
        EXPECT_EQ(m_pTarsa->GetAutoDetectResult(&result, 0), c_nKoTimeOut);
        std::lock_guard<std::mutex> lock(callback.mutex);
        EXPECT_TRUE(callback.running);  // they did not wait for it to end
    }
    {
        std::lock_guard<std::mutex> lock(callback.mutex);
        callback.released = true;
        callback.changed.notify_all();
    }
    starter.join();
    ASSERT_TRUE(running);
    EXPECT_EQ(started.load(), 0);
    EXPECT_EQ(m_pTarsa->EndGetAutoDetect(), 0);
    std::lock_guard<std::mutex> lock(callback.mutex);
    EXPECT_FALSE(callback.running);
    EXPECT_EQ(callback.calls, 1);
}

// The data callback used to be cleared only when the stop succeeded: after a
// failed EndGetAutoDetect the old callback kept being called (a host that
// freed it would crash). Now the callback is cleared (waiting for a call in
// progress) whatever the stop's status.
TEST_F(DetectTest, FailedEndGetAutoDetectStillEndsTheCallbacks)
{
    ASSERT_NE(OpenForLaser(), nullptr);
    CBlockReceiver receiver;
    ConfigureStream(1000, 200.0);
    ASSERT_EQ(m_pTarsa->BeginGetAutoDetect(&receiver, nullptr), 0);
    ASSERT_TRUE(m_stream->WaitForResults(2, 10000));
    tarsasim::CommandScript refuse;
    refuse.statuses = {-20003};
    refuse.times = 1;
    m_sim.SetScript({8, 7, 3}, refuse);
    EXPECT_EQ(m_pTarsa->EndGetAutoDetect(), -20003);
    const size_t calls = receiver.Count();
    EXPECT_FALSE(m_pTarsa->PeekHeldResults().bDataCallBack);
    Barrier();
    EXPECT_EQ(receiver.Count(), calls);
    EXPECT_EQ(m_pTarsa->StopDetect(), 0);
}
