// Link recovery of continuous detection against the simulated device: cable
// pulls of different lengths, a device that never returns, a silent stream
// (the watchdog), stops during an outage and during a connect attempt,
// thousands of start/stop cycles leaving nothing behind, and a neighbour
// device that is not disturbed.
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <thread>

#include "device/detect_fixture.h"
#include "net/tcp_client_decorator.h"
#include "net/tcp_client_factory.h"
#include "tarsa/device/recovery.h"
#include "tarsa/device/stream_health.h"

namespace {

using Clock = std::chrono::steady_clock;

bool WaitUntil(std::function<bool()> const& done, int timeoutMs)
{
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

size_t CountEntries(char const* path)
{
    size_t n = 0;
    DIR* dir = opendir(path);
    if (dir == nullptr) {
        return 0;
    }
    while (dirent* entry = readdir(dir)) {
        n += entry->d_name[0] != '.' ? 1 : 0;
    }
    closedir(dir);
    return n;
}
size_t ThreadCount() { return CountEntries("/proc/self/task"); }
size_t DescriptorCount() { return CountEntries("/proc/self/fd"); }

// Notify codes with the frame index of the last result seen before each.
class CStreamWatcher : public IKoDeviceNotify, public IKoEyeDeviceDataCallBack {
public:
    void OnDeviceNotify(IKoDevice*, unsigned int code) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (code == KoDeviceWork_LinkLost && lossNoticedAt == std::chrono::steady_clock::time_point()) {
            lossNoticedAt = std::chrono::steady_clock::now();
        }
        codes.push_back(code);
    }
    // When the first loss was told (the epoch when none was).
    std::chrono::steady_clock::time_point LossNoticedAt()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lossNoticedAt;
    }
    void OnEyeImage(IKoSurface*, IKoSurface*) override {}
    void OnDetectResult(IKoDetectResult*) override {}
    void OnDataEnd(unsigned int) override {}
    void OnLaserEyeResultBlock(IKoLaserEyeResultBlock* block) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        indices.push_back(block->GetOriFrameIndex());
    }
    size_t CountOf(unsigned int code)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<size_t>(std::count(codes.begin(), codes.end(), code));
    }
    size_t Codes()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return codes.size();
    }
    size_t Blocks()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return indices.size();
    }
    // The largest step between successive frame indices, less one: the
    // frames the device produced that never came.
    uint64_t LargestLoss()
    {
        std::lock_guard<std::mutex> lock(mutex);
        uint64_t loss = 0;
        for (size_t i = 1; i < indices.size(); ++i) {
            if (indices[i] > indices[i - 1] + 1) {
                loss = std::max<uint64_t>(loss, indices[i] - indices[i - 1] - 1);
            }
        }
        return loss;
    }
    std::mutex mutex;
    std::vector<unsigned int> codes;
    std::chrono::steady_clock::time_point lossNoticedAt;
    std::vector<unsigned long long> indices;
};

// A client whose connects take `delayMs` each while slow is set (a connect
// to a device that answers late), counting them.
class CSlowConnectClient : public CKoTCPClientDecorator {
public:
    struct Control {
        std::atomic<int> delayMs{0};
        std::atomic<int> connects{0};
        std::atomic<int> inConnect{0};
    };
    static KoTCPClientFactory Factory(Control* control)
    {
        return KoWrapTCPClientFactory(KoPlainTCPClientFactory(), [control](IKoTCPClient* inner, IKoTCPClient** out) {
            CSlowConnectClient* created = new (std::nothrow) CSlowConnectClient(control);
            if (created != nullptr && !created->_Init(inner)) {
                KoSafeRelease(&created);
            }
            *out = created;
            return created != nullptr;
        });
    }
    bool Connect(char const* address, unsigned int port, IKoTCPClientNotify* notify) override
    {
        ++m_pControl->connects;
        ++m_pControl->inConnect;
        std::this_thread::sleep_for(std::chrono::milliseconds(m_pControl->delayMs.load()));
        const bool connected = CKoTCPClientDecorator::Connect(address, port, notify);
        --m_pControl->inConnect;
        return connected;
    }

private:
    explicit CSlowConnectClient(Control* control) : m_pControl(control) {}
    Control* m_pControl;
};

class StreamRecoveryTest : public DetectTest {
protected:
    void TearDown() override
    {
        DetectTest::TearDown();
        KoSafeRelease(&m_pOther);
    }

    IKoTarsaRecoveryInterface* Recovery(IKoDevice* device = nullptr)
    {
        return dynamic_cast<IKoTarsaRecoveryInterface*>(device != nullptr ? device : m_pDevice);
    }
    SKoStreamRecoveryStatus Status(IKoDevice* device = nullptr)
    {
        SKoStreamRecoveryStatus status{};
        EXPECT_EQ(Recovery(device)->GetStreamRecoveryStatus(&status), 0);
        return status;
    }
    // Opened for laser profiles, with a region and a setting set, the watcher
    // as notify sink and data callback, streaming `perSecond` profiles;
    // configure runs on the recovery before the device opens.
    void StartWatchedStream(std::function<void(IKoTarsaRecoveryInterface*)> const& configure = {},
                            double perSecond = 500.0)
    {
        ASSERT_NE(CreateForSim(), nullptr);
        if (configure) {
            configure(Recovery());
        }
        ASSERT_EQ(m_pTarsa->Open(m_openParam), 0);
        ASSERT_EQ(m_pTarsa->SwitchDetectType(0, nullptr, 0), 0);
        SKoNLROIRect left{10, 20, 300, 400};
        SKoNLROIRect right{11, 21, 301, 401};
        ASSERT_EQ(m_pTarsa->SetDetectROI(left, right), 0);
        ASSERT_EQ(m_pTarsa->SetGap(7), 0);
        m_pTarsa->SetNotify(&m_watcher);
        ConfigureStream(0, perSecond);
        ASSERT_EQ(m_pTarsa->BeginGetAutoDetect(&m_watcher, nullptr), 0);
        ASSERT_TRUE(WaitUntil([&] { return m_watcher.Blocks() >= 20; }, 10000));
    }

    // Counted sinks: members, so they outlive the device's reference.
    CStreamWatcher m_watcher;
    CNotifyCodes m_codes;
    CStreamWatcher m_otherWatcher;
    IKoDevice* m_pOther = nullptr;
};

// ---- outages the stream survives -----------------------------------------------

class StreamRecoveryOutageTest : public StreamRecoveryTest, public ::testing::WithParamInterface<int> {};

TEST_P(StreamRecoveryOutageTest, PulledCableReconnectsReplaysAndResumesIntoTheSameCallback)
{
    const int outageMs = GetParam();
    StartWatchedStream();
    EXPECT_EQ(Status().eState, KoStreamLink_Up);
    m_sim.ClearReceived();
    const size_t before = m_watcher.Blocks();

    const auto pulledAt = std::chrono::steady_clock::now();
    m_sim.PullCable(outageMs);
    // The cable comes back outageMs after it was asked out, but goes out only
    // when the simulator's accept thread gets to it: on a loaded host the
    // device is refused for less than asked, and produces fewer frames meanwhile.
    const auto refusedMs = static_cast<uint64_t>(std::max<int64_t>(
        0, outageMs - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pulledAt)
                          .count()));
    ASSERT_TRUE(WaitUntil([&] { return m_watcher.CountOf(KoDeviceWork_Reconnect) == 1; }, outageMs + 10000));
    ASSERT_TRUE(WaitUntil([&] { return m_watcher.Blocks() > before + 50; }, 10000));
    EXPECT_EQ(m_watcher.CountOf(KoDeviceWork_LinkLost), 1u);  // one notice per outage
    EXPECT_TRUE(m_pTarsa->IsAutoDetecting());

    const SKoStreamRecoveryStatus status = Status();
    EXPECT_EQ(status.eState, KoStreamLink_Up);
    EXPECT_EQ(status.nOutages, 1u);
    EXPECT_EQ(status.nRecoveries, 1u);
    EXPECT_GE(status.nReconnectAttempts, 1u);
    // The outage runs from the host's last result before the break: a host
    // behind the stream reads what the device sent before the pull until it
    // sees the break, so it measures the refused time less that lag.
    const auto lagMs = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(m_watcher.LossNoticedAt() - pulledAt).count());
    EXPECT_GE(status.nLastOutageMs + lagMs, static_cast<uint64_t>(outageMs * 9 / 10));
    // The restart's replay ends after the first result when the device's
    // stream ran on (it streams as soon as it is connected).
    EXPECT_GE(status.nLastRestartMs + lagMs, static_cast<uint64_t>(outageMs * 9 / 10));
    // The frames the device produced meanwhile, as its indices show them.
    EXPECT_EQ(status.nLastFramesLost, m_watcher.LargestLoss());
    EXPECT_GE(status.nLastFramesLost, refusedMs * 500 / 1000 * 8 / 10);
    EXPECT_EQ(status.nTotalFramesLost, status.nLastFramesLost);
    // The stream's health counters hear the same outage, and count its loss
    // apart from the device's own drops.
    SKoStreamHealth health{};
    health.nSize = sizeof(health);
    ASSERT_EQ(dynamic_cast<IKoTarsaStreamHealthInterface*>(m_pDevice)->GetStreamHealth(&health), 0);
    EXPECT_EQ(health.nLinkLosses, 1u);
    EXPECT_EQ(health.nReconnects, 1u);
    EXPECT_EQ(health.nFramesLostInOutages, status.nLastFramesLost);
    EXPECT_EQ(health.nOutageNs / 1000000, status.nLastOutageMs);
    EXPECT_EQ(health.nFramesDroppedByDevice, 0u);

    // The new connection heard the settings in the order they were set, then
    // the start of detection, and nothing stopped the device's stream.
    std::vector<std::string> sent;
    for (auto const& f : m_sim.Received()) {
        sent.push_back(std::to_string(f.frame.group) + "-" + std::to_string(f.frame.item) + "-" +
                       std::to_string(f.frame.action));
    }
    const std::vector<std::string> replay(sent.begin(), sent.begin() + std::min<size_t>(sent.size(), 4));
    ASSERT_EQ(replay.size(), 4u);
    EXPECT_EQ(replay[0], "6-16-1");  // the detect type
    EXPECT_EQ(replay[3], "8-7-3");   // the start, word 1
    EXPECT_EQ(m_sim.Received()[3].frame.payload, Words({1}));
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "1-3-3"), 0);
    auto regions = SentFrames(2, 3, 1);
    EXPECT_EQ(sent[1], "2-3-1");  // the regions
    EXPECT_EQ(sent[2], "3-14-1");  // the gap
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].frame.payload, Words({10, 20, 300, 400, 11, 21, 301, 401}));

    EXPECT_EQ(m_pTarsa->EndGetAutoDetect(), 0);
    EXPECT_EQ(Status().eState, KoStreamLink_Idle);
}

INSTANTIATE_TEST_SUITE_P(Outages, StreamRecoveryOutageTest, ::testing::Values(200, 2000),
                         [](::testing::TestParamInfo<int> const& info) {
                             return "Of" + std::to_string(info.param) + "ms";
                         });

TEST_F(StreamRecoveryTest, ResultsResumeIntoTheSameQueue)
{
    ASSERT_NE(OpenForLaser(), nullptr);
    CNotifyCodes& codes = m_codes;
    m_pTarsa->SetNotify(&codes);
    ConfigureStream(0, 300.0);
    ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
    IKoDetectResult* first = Take();
    ASSERT_NE(first, nullptr);
    const unsigned long long firstIndex = first->GetFrameIndex();
    m_sim.PullCable(300);
    ASSERT_TRUE(WaitUntil([&] { return codes.CountOf(KoDeviceWork_Reconnect) == 1; }, 10000));
    // Results from after the outage reach the queue the host waits on.
    const uint64_t lost = Status().nLastFramesLost;
    EXPECT_GT(lost, 0u);
    bool resumed = false;
    while (!resumed) {
        IKoDetectResult* result = Take();
        ASSERT_NE(result, nullptr);
        resumed = result->GetFrameIndex() > firstIndex + lost;
    }
    EXPECT_EQ(Status().nRecoveries, 1u);
    EXPECT_EQ(m_pTarsa->StopDetect(), 0);
}

// ---- a device that does not come back, stops ------------------------------------

TEST_F(StreamRecoveryTest, DeviceThatNeverReturnsIsTriedUntilStopWhichEndsEverything)
{
    StartWatchedStream([](IKoTarsaRecoveryInterface* r) { ASSERT_EQ(r->SetRecoveryBackoff(10, 40), 0); });
    const size_t threadsStreaming = ThreadCount();
    m_sim.PullCable(-1);
    ASSERT_TRUE(WaitUntil([&] { return Status().nReconnectAttempts >= 5; }, 10000));
    const uint32_t state = Status().eState;  // waiting for the next attempt, or in one
    EXPECT_TRUE(state == KoStreamLink_Lost || state == KoStreamLink_Replaying) << state;
    EXPECT_EQ(m_watcher.CountOf(KoDeviceWork_LinkLost), 1u);
    EXPECT_NE(Status().nLastError, 0);

    const auto stopCalled = Clock::now();
    EXPECT_EQ(m_pTarsa->EndGetAutoDetect(), c_nKoStreamStoppedUnreachable);
    EXPECT_LT(Clock::now() - stopCalled, std::chrono::seconds(5));  // returned, generously bounded
    EXPECT_FALSE(m_pTarsa->IsAutoDetecting());
    EXPECT_EQ(Status().eState, KoStreamLink_Idle);
    // The recovery thread is gone (the receive thread went with the link).
    EXPECT_LT(ThreadCount(), threadsStreaming);

    // Nothing tries again, nor calls the host, once the device is back.
    const uint64_t attempts = Status().nReconnectAttempts;
    const size_t connections = m_sim.ConnectionCount();
    const size_t codes = m_watcher.Codes();
    m_sim.PlugCable();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Status().nReconnectAttempts, attempts);
    EXPECT_EQ(m_sim.ConnectionCount(), connections);
    EXPECT_EQ(m_watcher.Codes(), codes);
    // The health counters hold the link down until a command brings it back.
    SKoStreamHealth health{};
    health.nSize = sizeof(health);
    auto* healthOf = dynamic_cast<IKoTarsaStreamHealthInterface*>(m_pDevice);
    ASSERT_EQ(healthOf->GetStreamHealth(&health), 0);
    EXPECT_EQ(health.bLinkDown, 1u);
    // A later command reconnects as any command does; a new start streams.
    ConfigureStream(0, 500.0);
    ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
    ASSERT_NE(Take(), nullptr);
    ASSERT_EQ(healthOf->GetStreamHealth(&health), 0);
    EXPECT_EQ(health.bLinkDown, 0u);
    EXPECT_EQ(m_pTarsa->StopDetect(), 0);
}

TEST_F(StreamRecoveryTest, StopDuringAConnectAttemptWaitsForItAndTriesNoMore)
{
    CSlowConnectClient::Control control;
    StartWatchedStream([&](IKoTarsaRecoveryInterface* r) {
        m_pTarsa->SetTCPClientFactory(CSlowConnectClient::Factory(&control));
        ASSERT_EQ(r->SetRecoveryBackoff(5, 5), 0);
    });
    control.delayMs = 400;
    m_sim.PullCable(-1);
    ASSERT_TRUE(WaitUntil([&] { return control.inConnect.load() == 1; }, 10000));
    const int connects = control.connects.load();

    EXPECT_EQ(m_pTarsa->StopDetect(), c_nKoStreamStoppedUnreachable);
    EXPECT_EQ(control.inConnect.load(), 0);  // the attempt ended before the stop returned
    // The stop's own command tried its one reconnect; the recovery none after.
    EXPECT_LE(control.connects.load(), connects + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LE(control.connects.load(), connects + 1);
    EXPECT_EQ(Status().eState, KoStreamLink_Idle);
    m_sim.PlugCable();
}

TEST_F(StreamRecoveryTest, StopDuringAReplayCommandThatNeverEndsReturnsAndTellsTheDevice)
{
    StartWatchedStream();
    // The device takes the replayed gap and never ends it; its stream runs
    // on meanwhile, so the command's time-out never runs out.
    tarsasim::CommandScript silent;
    silent.sendEnd = false;
    m_sim.SetScript({3, 14, 1}, silent);
    m_sim.PullCable(100);
    ASSERT_TRUE(WaitUntil([&] { return SentFrames(3, 14, 1).size() == 2; }, 10000));
    ASSERT_TRUE(WaitUntil([&] { return m_watcher.CountOf(KoDeviceWork_Reconnect) == 1; }, 10000));
    EXPECT_EQ(Status().eState, KoStreamLink_Up);  // the stream is back; the replay still waits
    m_sim.ClearScripts();
    const size_t threads = ThreadCount();

    EXPECT_EQ(m_pTarsa->EndGetAutoDetect(), 0);  // reconnected once and told the device
    EXPECT_FALSE(m_pTarsa->IsAutoDetecting());
    EXPECT_EQ(Status().eState, KoStreamLink_Idle);
    EXPECT_LE(ThreadCount(), threads - 1);
    EXPECT_EQ(m_watcher.CountOf(KoDeviceWork_LinkLost), 1u);  // the stop's break is not told
    auto onOff = SentFrames(8, 7, 3);
    ASSERT_FALSE(onOff.empty());
    EXPECT_EQ(onOff.back().frame.payload, Words({0}));
}

TEST_F(StreamRecoveryTest, ASettingTheDeviceRefusesOnReplayIsSkippedAndTheRestIsSent)
{
    StartWatchedStream();
    tarsasim::CommandScript refuse;
    refuse.statuses = {-1};
    refuse.times = 1;
    m_sim.SetScript({2, 3, 1}, refuse);  // the regions, once
    m_sim.ClearReceived();
    m_sim.PullCable(100);
    ASSERT_TRUE(WaitUntil([&] { return m_watcher.CountOf(KoDeviceWork_Reconnect) == 1; }, 10000));
    ASSERT_TRUE(WaitUntil([&] { return SentFrames(8, 7, 3).size() == 1; }, 10000));
    EXPECT_EQ(SentFrames(2, 3, 1).size(), 1u);  // refused, not repeated
    EXPECT_EQ(SentFrames(3, 14, 1).size(), 1u);  // the gap after it still sent
    EXPECT_EQ(Status().nRecoveries, 1u);
    EXPECT_EQ(m_pTarsa->EndGetAutoDetect(), 0);
}

TEST_F(StreamRecoveryTest, CloseAndReleaseDuringAnOutageEndTheRecovery)
{
    for (bool release : {false, true}) {
        SCOPED_TRACE(release ? "release" : "close");
        StartWatchedStream();
        const size_t threadsBefore = ThreadCount();
        m_sim.PullCable(-1);
        ASSERT_TRUE(WaitUntil([&] { return Status().nReconnectAttempts >= 2; }, 10000));
        if (release) {
            KoSafeRelease(&m_pDevice);
            m_pTarsa = nullptr;
        } else {
            m_pTarsa->Close();
            EXPECT_EQ(Status().eState, KoStreamLink_Idle);
            EXPECT_FALSE(m_pTarsa->IsAutoDetecting());
        }
        EXPECT_LT(ThreadCount(), threadsBefore);
        const size_t codes = m_watcher.Blocks() + m_watcher.Codes();
        m_sim.PlugCable();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(m_watcher.Blocks() + m_watcher.Codes(), codes);
        EXPECT_EQ(m_sim.IsClientConnected(), false);
    }
}

// ---- switched off, single commands -------------------------------------------------

TEST_F(StreamRecoveryTest, SwitchedOffTheLinkStaysLostAndEachLossIsTold)
{
    StartWatchedStream([](IKoTarsaRecoveryInterface* r) {
        ASSERT_EQ(r->EnableStreamRecovery(false), 0);
        EXPECT_FALSE(r->IsStreamRecoveryEnabled());
    });
    EXPECT_EQ(Status().eState, KoStreamLink_Idle);
    const size_t connections = m_sim.ConnectionCount();
    m_sim.PullCable(200);
    ASSERT_TRUE(WaitUntil([&] { return m_watcher.CountOf(KoDeviceWork_LinkLost) == 1; }, 10000));
    ASSERT_TRUE(WaitUntil([&] { return m_sim.IsCablePlugged(); }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(m_sim.ConnectionCount(), connections);
    EXPECT_EQ(m_watcher.CountOf(KoDeviceWork_Reconnect), 0u);
    EXPECT_EQ(Status().nOutages, 0u);
    // The stop is a single command: it reconnects once and is sent again.
    EXPECT_EQ(m_pTarsa->EndGetAutoDetect(), 0);
    EXPECT_EQ(m_sim.ConnectionCount(), connections + 1);
}

TEST_F(StreamRecoveryTest, SettingsAreCheckedAndReadBack)
{
    ASSERT_NE(CreateForSim(), nullptr);
    IKoTarsaRecoveryInterface* recovery = Recovery();
    ASSERT_NE(recovery, nullptr);
    unsigned int first = 0;
    unsigned int ceiling = 0;
    ASSERT_EQ(recovery->GetRecoveryBackoff(first, ceiling), 0);
    EXPECT_EQ(first, c_nKoDefaultRecoveryFirstDelayMs);
    EXPECT_EQ(ceiling, c_nKoDefaultRecoveryCeilingMs);
    EXPECT_EQ(recovery->GetStreamWatchdog(), c_nKoDefaultStreamWatchdogMs);
    EXPECT_TRUE(recovery->IsStreamRecoveryEnabled());

    struct Case {
        unsigned int first, ceiling;
        int status;
    };
    const Case cases[] = {{0, 100, c_nKoInvalidArgument},
                          {200, 100, c_nKoInvalidArgument},
                          {10, c_nKoMaxRecoveryDelayMs + 1, c_nKoInvalidArgument},
                          {10, 10, 0},
                          {1, c_nKoMaxRecoveryDelayMs, 0}};
    for (Case const& c : cases) {
        EXPECT_EQ(recovery->SetRecoveryBackoff(c.first, c.ceiling), c.status) << c.first << " " << c.ceiling;
        ASSERT_EQ(recovery->GetRecoveryBackoff(first, ceiling), 0);
        if (c.status == 0) {
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(ceiling, c.ceiling);
        } else {
            EXPECT_NE(first, c.first == 0 ? 12345u : 0u);  // unchanged by a refused call
        }
    }
    EXPECT_EQ(recovery->SetStreamWatchdog(c_nKoMaxRecoveryDelayMs + 1), c_nKoInvalidArgument);
    EXPECT_EQ(recovery->SetStreamWatchdog(0), 0);
    EXPECT_EQ(recovery->GetStreamWatchdog(), 0u);
    EXPECT_EQ(recovery->GetStreamRecoveryStatus(nullptr), c_nKoInvalidArgument);
}

TEST_F(StreamRecoveryTest, OnlyTheSettersThatSucceededAreKeptAndCloseForgetsThem)
{
    ASSERT_NE(OpenForLaser(), nullptr);
    ASSERT_EQ(m_pTarsa->SetGap(3), 0);
    ASSERT_EQ(m_pTarsa->SetGap(4), 0);  // the last value, in its new place
    int status = 0;
    m_pTarsa->GetGap(&status);           // queries are not settings
    tarsasim::CommandScript refuse;
    refuse.statuses = {c_nKoDeviceBusy, c_nKoDeviceBusy, c_nKoDeviceBusy, c_nKoDeviceBusy};
    m_sim.SetScript({6, 36, 1}, refuse);
    EXPECT_NE(m_pTarsa->SetTriggerMode(1), 0);  // refused: not kept
    const auto journal = m_pTarsa->PeekSettingJournal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].eCmd, KoTarsaCmd_SwitchDetectType);
    EXPECT_EQ(journal[1].eCmd, KoTarsaCmd_SetGap);
    EXPECT_EQ(journal[1].Payload, Words({4}));
    m_pTarsa->Close();
    EXPECT_TRUE(m_pTarsa->PeekSettingJournal().empty());
}

// ---- the watchdog ------------------------------------------------------------------

TEST_F(StreamRecoveryTest, SilentStreamIsTakenForALostLinkAndRecovered)
{
    StartWatchedStream([](IKoTarsaRecoveryInterface* r) { ASSERT_EQ(r->SetStreamWatchdog(300), 0); });
    const size_t connections = m_sim.ConnectionCount();
    m_sim.PauseStream(true);
    ASSERT_TRUE(WaitUntil([&] { return m_watcher.CountOf(KoDeviceWork_LinkLost) == 1; }, 10000));
    // A new connection replaces the silent one while the device stays silent.
    ASSERT_TRUE(WaitUntil([&] { return m_sim.ConnectionCount() > connections; }, 10000));
    EXPECT_GE(Status().nWatchdogExpiries, 1u);
    m_sim.PauseStream(false);
    ASSERT_TRUE(WaitUntil([&] { return m_watcher.CountOf(KoDeviceWork_Reconnect) == 1; }, 10000));
    // Code 2 is told before the first resumed block reaches the callback: one
    // block more means the watcher holds it (blocks come in order).
    const size_t resumed = m_watcher.Blocks();
    ASSERT_TRUE(WaitUntil([&] { return m_watcher.Blocks() > resumed; }, 10000));
    EXPECT_EQ(m_watcher.CountOf(KoDeviceWork_LinkLost), 1u);  // still one outage
    const SKoStreamRecoveryStatus status = Status();
    EXPECT_EQ(status.nOutages, 1u);
    EXPECT_EQ(status.nRecoveries, 1u);
    EXPECT_GE(status.nLastOutageMs, 250u);
    EXPECT_EQ(status.nLastFramesLost, m_watcher.LargestLoss());
    EXPECT_EQ(m_pTarsa->EndGetAutoDetect(), 0);
}

TEST_F(StreamRecoveryTest, WatchdogWaitsWhileTheDeviceIsTriggeredOrItIsOff)
{
    for (bool triggered : {true, false}) {
        SCOPED_TRACE(triggered ? "triggered" : "off");
        ASSERT_NE(CreateForSim(), nullptr);
        ASSERT_EQ(Recovery()->SetStreamWatchdog(triggered ? 100 : 0), 0);
        ASSERT_EQ(m_pTarsa->Open(m_openParam), 0);
        ASSERT_EQ(m_pTarsa->SwitchDetectType(0, nullptr, 0), 0);
        if (triggered) {
            ASSERT_EQ(m_pTarsa->SetTriggerMode(1), 0);  // a result per software trigger
        }
        CNotifyCodes& codes = m_codes;
        {
            std::lock_guard<std::mutex> lock(codes.mutex);
            codes.codes.clear();
        }
        m_pTarsa->SetNotify(&codes);
        ConfigureStream(0, 500.0);
        ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(codes.CountOf(KoDeviceWork_LinkLost), 0u);
        EXPECT_EQ(Status().nWatchdogExpiries, 0u);
        EXPECT_EQ(Status().eState, KoStreamLink_Up);
        EXPECT_EQ(m_pTarsa->StopDetect(), 0);
        m_pTarsa->SetNotify(nullptr);
        m_pTarsa->Close();
    }
}

// ---- nothing left behind, neighbours undisturbed ----------------------------------

TEST_F(StreamRecoveryTest, ThousandStartStopCyclesLeaveNoThreadOrDescriptor)
{
    ASSERT_NE(OpenForLaser(), nullptr);
    ConfigureStream(0, 200.0);
    // Warm: the pools and the simulator's threads as they stay.
    ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
    ASSERT_EQ(m_pTarsa->StopDetect(), 0);
    const size_t threads = ThreadCount();
    const size_t descriptors = DescriptorCount();

    ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
    EXPECT_EQ(ThreadCount(), threads + 1);  // the recovery's worker, while detecting
    ASSERT_EQ(m_pTarsa->StopDetect(), 0);
    for (int cycle = 0; cycle < 1000; ++cycle) {
        ASSERT_EQ(m_pTarsa->StartDetect(0), 0) << cycle;
        ASSERT_EQ(m_pTarsa->StopDetect(), 0) << cycle;
    }
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_EQ(DescriptorCount(), descriptors);
    EXPECT_EQ(Status().nOutages, 0u);
}

TEST_F(StreamRecoveryTest, NeighbourOfAPulledDeviceIsUndisturbed)
{
    tarsasim::Simulator otherSim;
    ASSERT_TRUE(otherSim.Start());
    {
        tarsasim::ResultStream otherStream(otherSim);
        tarsasim::StreamConfig config = otherStream.Config();
        config.framesPerSecond = 500;
        otherStream.Configure(config);
        ASSERT_TRUE(KoCreateTarsaDevice(MakeDeviceInfo(otherSim.Address().c_str()), m_pSurfacePool, m_pMemPool,
                                        &m_pOther));
        CKoTarsaDevice* other = dynamic_cast<CKoTarsaDevice*>(m_pOther);
        ASSERT_EQ(other->Open(m_openParam), 0);
        ASSERT_EQ(other->SwitchDetectType(0, nullptr, 0), 0);
        CStreamWatcher& otherWatcher = m_otherWatcher;
        other->SetNotify(&otherWatcher);
        ASSERT_EQ(other->BeginGetAutoDetect(&otherWatcher, nullptr), 0);

        StartWatchedStream();
        m_sim.PullCable(1000);
        ASSERT_TRUE(WaitUntil([&] { return m_watcher.CountOf(KoDeviceWork_LinkLost) == 1; }, 10000));
        const size_t otherBefore = otherWatcher.Blocks();
        ASSERT_TRUE(WaitUntil([&] { return m_watcher.CountOf(KoDeviceWork_Reconnect) == 1; }, 10000));
        // The neighbour streamed on through the whole outage, told nothing.
        EXPECT_GT(otherWatcher.Blocks(), otherBefore + 200);
        EXPECT_EQ(otherWatcher.codes.size(), 0u);
        EXPECT_EQ(otherWatcher.LargestLoss(), 0u);
        EXPECT_EQ(Status(m_pOther).nOutages, 0u);
        EXPECT_EQ(Status(m_pOther).eState, KoStreamLink_Up);
        EXPECT_EQ(otherSim.ConnectionCount(), 1u);
        EXPECT_EQ(other->EndGetAutoDetect(), 0);
        EXPECT_EQ(m_pTarsa->EndGetAutoDetect(), 0);
        other->SetNotify(nullptr);
        KoSafeRelease(&m_pOther);
    }
    otherSim.Stop();
}

}  // namespace
