// The command transfer over real loopback connections to the simulated device.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/cmd_transfer.h"
#include "sim/protocol/listener.h"
#include "sim/sim.h"
#include "support/log_lines.h"
#include "tarsa/base/log.h"
#include "tarsa/status.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tarsa_test::LogLines;
using tarsasim::Triple;

const unsigned int c_nLongWait = 5000;  // for exchanges that are expected to finish
const int c_nWaitMs = 5000;             // for waiting on the other side

// ---- the device side of the transfer: what reaches the callback --------------

struct SeenFrame {
    SKoCommand command;
    Bytes payload;
    bool payloadInBlock;  // the payload address lies 20 bytes into the frame's block
};

class RecordingDevice : public IKoCmdTransferCallBack {
public:
    int OnTransData(SKoCommand const& command, SKoProcFunParam const& param) override
    {
        SeenFrame seen{command, Bytes(), false};
        if (param.pData != nullptr && param.nLength > 0) {
            auto const* data = static_cast<uint8_t const*>(param.pData);
            seen.payload.assign(data, data + param.nLength);
        }
        IKoMemBlock::SKoLockMemory lock{nullptr, 0};
        if (param.pMemBlock != nullptr && param.pMemBlock->LockMemory(lock)) {
            seen.payloadInBlock = param.pData == lock.pData + 20 &&
                                  lock.nLength == static_cast<uint32_t>(24 + param.nLength);
            param.pMemBlock->UnLockMemory();
        }
        std::lock_guard<std::mutex> guard(m_lock);
        m_frames.push_back(seen);
        m_changed.notify_all();
        return -1;  // a handler's complaint must not change the command's result
    }
    void OnNotifyDeviceWorkStatus(EKoDeviceWorkStatus status) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_statuses.push_back(status);
        m_changed.notify_all();
    }

    std::vector<SeenFrame> Frames()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_frames;
    }
    std::vector<int> Statuses()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return std::vector<int>(m_statuses.begin(), m_statuses.end());
    }
    bool WaitForFrames(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(c_nWaitMs), [&] { return m_frames.size() >= count; });
    }
    bool WaitForStatus(int status)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(c_nWaitMs), [&] {
            for (auto s : m_statuses) {
                if (s == status) {
                    return true;
                }
            }
            return false;
        });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<SeenFrame> m_frames;
    std::vector<EKoDeviceWorkStatus> m_statuses;
};

std::string Format(char const* format, void const* id)
{
    char line[256];
    std::snprintf(line, sizeof(line), format, id);
    return line;
}

Triple TripleOf(SKoCommand const& command) { return Triple{command.nGroup, command.nItem, command.nAction}; }

// ---- fixture --------------------------------------------------------------------

class CmdTransfer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KoCreateRandomMemBlockPool(&m_pool));
        std::string error;
        ASSERT_TRUE(m_sim.Start(&error)) << error;
        // GetExpose (4, 18, 2) answers with two data frames.
        m_sim.SetHandler({4, 18, 2}, [](tarsasim::DeviceState&, tarsasim::Frame const& request) {
            tarsasim::CommandReply reply;
            reply.AddData(request, {1, 2, 3, 4});
            reply.AddData(request, {5, 6, 7, 8});
            return reply;
        });
    }
    void TearDown() override
    {
        KoSafeRelease(&m_transfer);
        m_sim.Stop();
        KoSafeRelease(&m_pool);
    }

    void Open(unsigned int protocolVersion)
    {
        std::string address = m_sim.Address();
        ASSERT_TRUE(CKoTarsaCmdTransfer::CreateInstance(m_pool, &address[0], m_sim.Port(), protocolVersion,
                                                        &m_transfer));
        ASSERT_NE(m_transfer, nullptr);
        m_transfer->Register(&m_device);
        ASSERT_TRUE(m_sim.WaitForConnection(c_nWaitMs));
    }

    int GetExpose(unsigned int timeoutMs = c_nLongWait)
    {
        return m_transfer->SendData(KoTarsaCmd_GetExpose, nullptr, 0, timeoutMs);
    }

    LogLines m_log;
    RecordingDevice m_device;
    tarsasim::Simulator m_sim;
    IKoRandomMemBlockPool* m_pool = nullptr;
    CKoTarsaCmdTransfer* m_transfer = nullptr;
};

// ---- execution tracking ----------------------------------------------------------

struct TrackingCase {
    char const* name;
    unsigned int protocolVersion;
    tarsasim::CommandScript script;
    unsigned int timeoutMs;
    int result;
    std::vector<Triple> handedOn;  // frames the device receives, in order
};

tarsasim::CommandScript Script(std::function<void(tarsasim::CommandScript&)> const& change)
{
    tarsasim::CommandScript script;
    change(script);
    return script;
}

const Triple c_data{4, 18, 4};
const Triple c_ack{4, 18, 6};
const Triple c_begin{9, 2, 6};
const Triple c_end{9, 3, 6};

TEST_F(CmdTransfer, TracksTheExecutionInBothModes)
{
    const uint32_t foreign = 0x5A5A5A5Au;
    const TrackingCase cases[] = {
        // With the unique-id check the acknowledgement and the begin frame stay
        // inside the transfer; the data frames and the end frame are handed on.
        {"v3 plain", 3, {}, c_nLongWait, 0, {c_data, c_data, c_end}},
        {"v3 device status passed through", 3, Script([](auto& s) { s.statuses = {c_nKoDeviceBusy}; }), c_nLongWait,
         c_nKoDeviceBusy, {c_data, c_data, c_end}},
        {"v3 all frames in one write", 3, Script([](auto& s) { s.writeMode = tarsasim::WriteMode::kPacked; }),
         c_nLongWait, 0, {c_data, c_data, c_end}},
        {"v3 frames in 7-byte pieces", 3, Script([](auto& s) {
             s.writeMode = tarsasim::WriteMode::kSplit;
             s.splitChunk = 7;
         }),
         c_nLongWait, 0, {c_data, c_data, c_end}},
        {"v3 junk before the acknowledgement", 3, Script([](auto& s) { s.junkBeforeAck = {0x01, 0x63, 0x6D}; }),
         c_nLongWait, 0, {c_data, c_data, c_end}},
        // Without the check the acknowledgement starts the execution whatever
        // its id, and is the first frame handed on.
        {"v2 foreign ids", 2, Script([&](auto& s) {
             s.ackUniqueId = foreign;
             s.beginUniqueId = foreign;
             s.endUniqueId = foreign;
             s.statuses = {-3};
         }),
         c_nLongWait, -3, {c_ack, c_begin, c_data, c_data, c_end}},
        // A foreign acknowledgement never acknowledges: nothing is handed on,
        // but the end frame with the right id still ends the command.
        {"v3 foreign acknowledgement", 3, Script([&](auto& s) { s.ackUniqueId = foreign; }), c_nLongWait, 0, {}},
        // An end frame of another command is no end: the count-down runs out.
        {"v3 foreign end", 3, Script([&](auto& s) { s.endUniqueId = foreign; }), 300, c_nKoTimeOut,
         {c_data, c_data, c_end}},
        {"v3 no end frame", 3, Script([](auto& s) { s.sendEnd = false; }), 300, c_nKoTimeOut, {c_data, c_data}},
        {"v3 end frame without a status", 3, Script([](auto& s) { s.endPayload = Bytes{1, 2}; }), c_nLongWait,
         c_nKoParseFrameFailed, {c_data, c_data, c_end}},
    };
    for (TrackingCase const& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDevice device;
        m_sim.SetScript({4, 18, 2}, c.script);
        std::string address = m_sim.Address();
        CKoTarsaCmdTransfer* transfer = nullptr;
        ASSERT_TRUE(CKoTarsaCmdTransfer::CreateInstance(m_pool, &address[0], m_sim.Port(), c.protocolVersion,
                                                        &transfer));
        transfer->Register(&device);
        m_sim.ClearReceived();

        EXPECT_EQ(transfer->SendData(KoTarsaCmd_GetExpose, nullptr, 0, c.timeoutMs), c.result);

        std::vector<SeenFrame> seen = device.Frames();
        ASSERT_EQ(seen.size(), c.handedOn.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_TRUE(TripleOf(seen[i].command) == c.handedOn[i]) << "frame " << i;
            EXPECT_TRUE(seen[i].payloadInBlock) << "frame " << i;
        }
        if (!seen.empty() && TripleOf(seen[0].command) == c_data) {
            EXPECT_EQ(seen[0].payload, Bytes({1, 2, 3, 4}));
            EXPECT_EQ(seen[1].payload, Bytes({5, 6, 7, 8}));
        }
        // The request went out once, as (4, 18, 2) without payload.
        auto received = m_sim.Received();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_TRUE(received[0].frame.triple() == Triple({4, 18, 2}));
        EXPECT_TRUE(received[0].tailOk);
        EXPECT_TRUE(received[0].frame.payload.empty());
        KoSafeRelease(&transfer);
        ASSERT_TRUE(m_sim.WaitForDisconnect(c_nWaitMs));
    }
}

TEST_F(CmdTransfer, SendsPayloadAndUniqueIdThatTheAcknowledgementEchoes)
{
    Open(3);
    unsigned char payload[12] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    EXPECT_EQ(m_transfer->SendData(KoTarsaCmd_SetExpose, payload, sizeof(payload), c_nLongWait), 0);
    auto received = m_sim.Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].frame.triple() == Triple({4, 16, 1}));
    EXPECT_EQ(received[0].frame.payload, Bytes(payload, payload + 12));
    EXPECT_EQ(received[0].frame.reserved, 0xFFFFFFFFu);
    // The "Send Cmd" line carries the id the device saw.
    char line[128];
    std::snprintf(line, sizeof(line), "Device: %p Send Cmd Group 4 Item 16 Action 1 %u",
                  static_cast<void*>(&m_device), received[0].frame.uniqueId);
    EXPECT_TRUE(m_log.Has(3, line));
}

TEST_F(CmdTransfer, DeviceErrorIsLogged)
{
    tarsasim::CommandScript busy;
    busy.statuses = {c_nKoDeviceBusy};
    m_sim.SetScript({4, 18, 2}, busy);
    Open(3);
    EXPECT_EQ(GetExpose(), c_nKoDeviceBusy);
    EXPECT_TRUE(m_log.Has(1, Format("Device %p: Tarsa Device Return ErrorCode -10014", &m_device)));
    // The next execution follows the handler again.
    EXPECT_EQ(GetExpose(), 0);
}

TEST_F(CmdTransfer, EveryFrameRestartsTheSilenceTimeOut)
{
    // The device executes for 2.5 s but sends a sign of life every 100 ms; the
    // time-out of 1 s only measures silence.
    tarsasim::CommandScript alive;
    alive.delayBeforeEndMs = 2500;
    alive.keepAliveIntervalMs = 100;
    m_sim.SetScript({4, 18, 2}, alive);
    Open(3);
    EXPECT_EQ(GetExpose(1000), 0);

    // The same execution without signs of life runs into the time-out.
    tarsasim::CommandScript silent;
    silent.delayBeforeEndMs = 2500;
    m_sim.SetScript({4, 18, 2}, silent);
    EXPECT_EQ(GetExpose(1000), c_nKoTimeOut);
    ASSERT_TRUE(m_sim.WaitForExchanges(2, c_nWaitMs));
}

TEST_F(CmdTransfer, FastDeviceNeverLeavesTheSenderWaiting)
{
    // The whole exchange arrives in one write right after the request, often
    // before the sender reaches its wait: the stop must not be lost.
    tarsasim::CommandScript packed;
    packed.writeMode = tarsasim::WriteMode::kPacked;
    m_sim.SetDefaultScript(packed);
    Open(3);
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(m_transfer->SendData(KoTarsaCmd_GetSysStatus, nullptr, 0, 2000), 0) << i;
    }
}

TEST_F(CmdTransfer, OneCommandInFlightAcrossThreads)
{
    Open(3);
    const int threads = 4;
    const int commands = 20;
    std::vector<std::thread> senders;
    std::vector<int> failures(threads, 0);
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < commands; ++i) {
                if (m_transfer->SendData(KoTarsaCmd_GetExpose, nullptr, 0, c_nLongWait) != 0) {
                    ++failures[t];
                }
            }
        });
    }
    for (auto& sender : senders) {
        sender.join();
    }
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(failures[t], 0) << t;
    }
    EXPECT_EQ(m_sim.Received().size(), static_cast<size_t>(threads * commands));
    // Each command's two data frames and end frame reached the device.
    EXPECT_EQ(m_device.Frames().size(), static_cast<size_t>(threads * commands * 3));
}

// ---- refusals and the link ---------------------------------------------------------

TEST_F(CmdTransfer, UnknownCommandIsRefusedAndNothingSent)
{
    Open(3);
    for (int value : {64, 83, 137, 144, 0, 149, -1}) {
        EXPECT_EQ(m_transfer->SendData(static_cast<EKoTarsaDeviceCmd>(value), nullptr, 0, c_nLongWait),
                  c_nKoPackCommandFailed)
            << value;
    }
    // A real command afterwards is the first frame the device sees.
    EXPECT_EQ(GetExpose(), 0);
    auto received = m_sim.Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].frame.triple() == Triple({4, 18, 2}));
}

TEST_F(CmdTransfer, BrokenLinkSendsNothingUntilReConnect)
{
    Open(3);
    EXPECT_EQ(m_transfer->ReConnect(), 0);  // intact: nothing to do
    EXPECT_EQ(m_sim.ConnectionCount(), 1u);
    EXPECT_EQ(GetExpose(), 0);

    m_sim.DropConnection();
    ASSERT_TRUE(m_device.WaitForStatus(KoDeviceWork_LinkLost));
    EXPECT_FALSE(m_transfer->IsConnect());
    EXPECT_EQ(GetExpose(), c_nKoLinkLost);
    EXPECT_EQ(m_transfer->SendData(KoTarsaCmd_GetSysStatus, nullptr, 0, c_nLongWait), c_nKoLinkLost);

    EXPECT_EQ(m_transfer->ReConnect(), 0);
    EXPECT_TRUE(m_transfer->IsConnect());
    EXPECT_TRUE(m_log.Has(3, Format("Device %p: ReConnect ", &m_device) + m_sim.Address() + ":6677 Success"));
    EXPECT_EQ(GetExpose(), 0);

    // Only the two commands sent on intact links reached the device, one per connection.
    auto received = m_sim.Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].connection, 1u);
    EXPECT_EQ(received[1].connection, 2u);
    EXPECT_TRUE(received[1].frame.triple() == Triple({4, 18, 2}));
}

TEST_F(CmdTransfer, LinkBreakingWhileWaitingReleasesTheSender)
{
    tarsasim::CommandScript closing;
    closing.closeAfterAck = true;
    m_sim.SetScript({4, 18, 2}, closing);
    Open(3);
    EXPECT_EQ(GetExpose(c_nKoInfinite), c_nKoLinkLost);
    EXPECT_FALSE(m_transfer->IsConnect());
    EXPECT_TRUE(m_device.WaitForStatus(KoDeviceWork_LinkLost));
}

TEST_F(CmdTransfer, ReConnectFailsWhileTheDeviceIsGone)
{
    Open(3);
    const std::string address = m_sim.Address();
    m_sim.Stop();
    ASSERT_TRUE(m_device.WaitForStatus(KoDeviceWork_LinkLost));
    EXPECT_EQ(m_transfer->ReConnect(), c_nKoConnectFailed);
    EXPECT_TRUE(m_log.Has(1, Format("Device %p: ReConnect ", &m_device) + address + ":6677 Failed"));
    EXPECT_FALSE(m_transfer->IsConnect());
    EXPECT_EQ(GetExpose(), c_nKoLinkLost);
}

TEST(CmdTransferCreate, FailsWithoutDeviceOrPool)
{
    LogLines log;
    IKoRandomMemBlockPool* pool = nullptr;
    ASSERT_TRUE(KoCreateRandomMemBlockPool(&pool));
    std::string nobody = tarsasim::RandomLoopbackAddress();  // nothing listens there
    CKoTarsaCmdTransfer* transfer = reinterpret_cast<CKoTarsaCmdTransfer*>(static_cast<uintptr_t>(0x10));
    EXPECT_FALSE(CKoTarsaCmdTransfer::CreateInstance(pool, &nobody[0], 6677, 3, &transfer));
    EXPECT_EQ(transfer, nullptr);
    EXPECT_TRUE(log.Has(1, "Device (nil): TCP Connect " + nobody + ":6677 Failed"));

    EXPECT_FALSE(CKoTarsaCmdTransfer::CreateInstance(nullptr, &nobody[0], 6677, 3, &transfer));
    EXPECT_EQ(transfer, nullptr);
    EXPECT_TRUE(log.Has(1, "Create TCP Client Failed"));
    EXPECT_FALSE(CKoTarsaCmdTransfer::CreateInstance(pool, &nobody[0], 6677, 3, nullptr));
    KoSafeRelease(&pool);
}

// A pool in front of the real one that can refuse blocks or hand out blocks
// of the wrong size (the transfer shares its pool with the TCP client).
class UnreliablePool : public IKoRandomMemBlockPool {
public:
    enum Mode { kNormal, kRefuse, kWrongSize };
    explicit UnreliablePool(IKoRandomMemBlockPool* inner) : m_inner(inner) { KoSafeAddRef(m_inner); }
    ~UnreliablePool() override { KoSafeRelease(&m_inner); }

    uint32_t GetBusyBlockCount() override { return m_inner->GetBusyBlockCount(); }
    uint32_t GetCachedBlockCount() override { return m_inner->GetCachedBlockCount(); }
    void FreeCache() override { m_inner->FreeCache(); }
    bool Allocate(unsigned int size, IKoMemBlock** block) override
    {
        switch (m_mode.load()) {
        case kRefuse:
            return false;
        case kWrongSize:
            return m_inner->Allocate(size + 1, block);
        default:
            return m_inner->Allocate(size, block);
        }
    }

    std::atomic<int> m_mode{kNormal};

private:
    IKoRandomMemBlockPool* m_inner;
};

TEST_F(CmdTransfer, NoFrameBlockSendsNothing)
{
    UnreliablePool* pool = new UnreliablePool(m_pool);
    std::string address = m_sim.Address();
    ASSERT_TRUE(CKoTarsaCmdTransfer::CreateInstance(pool, &address[0], m_sim.Port(), 3, &m_transfer));
    m_transfer->Register(&m_device);
    for (int mode : {UnreliablePool::kRefuse, UnreliablePool::kWrongSize}) {
        pool->m_mode = mode;
        EXPECT_EQ(GetExpose(), c_nKoNoMemBlock) << mode;
    }
    pool->m_mode = UnreliablePool::kNormal;
    EXPECT_EQ(GetExpose(), 0);
    EXPECT_EQ(m_sim.Received().size(), 1u);
    KoSafeRelease(&m_transfer);  // joins the receive thread
    KoSafeRelease(&pool);
    EXPECT_EQ(m_pool->GetBusyBlockCount(), 0u);  // every block went back
}

// ---- receive mode ------------------------------------------------------------------------

TEST_F(CmdTransfer, ReceiveModeHandsOnEveryFrame)
{
    Open(3);
    auto pushed = [](uint32_t id) { return tarsasim::MakeFrame({5, 6, 4}, id, {static_cast<uint8_t>(id)}); };
    auto countPushed = [&](uint32_t id) {
        size_t count = 0;
        for (auto const& seen : m_device.Frames()) {
            count += seen.command == SKoCommand(5, 6, 4, id) ? 1 : 0;
        }
        return count;
    };
    // Idle with receive mode off: the frame is kept from the device. A command
    // afterwards is the barrier: frames of one connection are handled in order.
    ASSERT_TRUE(m_sim.Push(pushed(1)));
    EXPECT_EQ(GetExpose(), 0);
    ASSERT_EQ(m_device.Frames().size(), 3u);  // the command's data, data, end
    EXPECT_EQ(countPushed(1), 0u);

    m_transfer->SwitchRecvMode(true);
    ASSERT_TRUE(m_sim.Push(pushed(2)));
    ASSERT_TRUE(m_device.WaitForFrames(4));
    auto seen = m_device.Frames();
    EXPECT_EQ(seen[3].command, SKoCommand(5, 6, 4, 2));
    EXPECT_EQ(seen[3].payload, Bytes({2}));

    // A command in receive mode: every frame of its exchange is handed on,
    // the acknowledgement and the begin frame included.
    EXPECT_EQ(GetExpose(), 0);
    seen = m_device.Frames();
    ASSERT_EQ(seen.size(), 9u);
    const Triple expected[] = {c_ack, c_begin, c_data, c_data, c_end};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(TripleOf(seen[i + 4].command) == expected[i]) << i;
    }

    // Switched off again: idle frames are kept back once more.
    m_transfer->SwitchRecvMode(false);
    ASSERT_TRUE(m_sim.Push(pushed(3)));
    EXPECT_EQ(GetExpose(), 0);
    EXPECT_EQ(m_device.Frames().size(), 12u);
    EXPECT_EQ(countPushed(3), 0u);
}

// ---- exception reports ---------------------------------------------------------------------

struct ReportCase {
    uint32_t type, sub, value;
    char const* line;         // with "%p" for the device; null: nothing logged
    std::optional<int> status;
};

TEST_F(CmdTransfer, ExceptionReportsAreLoggedAndAnnounced)
{
    Open(3);
    const ReportCase cases[] = {
        {1, 0, 1, "Device %p: Comming", 1},
        {1, 0, 2, "Device %p: Reconnect", 2},
        {1, 0, 3, "Device %p: Eye Unstability", 6},
        {1, 0, 4, "Device %p: Eye TimeOut", 5},
        {1, 0, 5, nullptr, std::nullopt},
        {1, 1, 1, nullptr, std::nullopt},
        {2, 1, 77, "Device %p: Memory 77", std::nullopt},
        {2, 2, 0xFFFFFFFEu, "Device %p: Temperature -2", std::nullopt},
        {2, 3, 1, nullptr, std::nullopt},
        {3, 9, 10, "Device %p: Status 9, Value 10", std::nullopt},
        {4, 1, 4000000000u, "Device %p: Memory Full 4000000000", 7},
        {4, 2, 0xFFFFFFFFu, "Device %p: Get Image Error -1", 12},
        {4, 3, 5, "Device %p: Task Full 5", 11},
        {4, 4, 6, "Device %p: Error TimeStamp 6", 8},
        {4, 5, 6, nullptr, std::nullopt},
        {5, 100, 200, "Device %p: Record Error PreTimeStamp 100, Current TimeStamp 200", std::nullopt},
        {6, 0, 1, nullptr, std::nullopt},
    };
    std::vector<int> expectedStatuses;
    for (ReportCase const& c : cases) {
        ASSERT_TRUE(m_sim.PushExceptionReport(c.type, c.sub, c.value));
        if (c.status) {
            expectedStatuses.push_back(*c.status);
        }
    }
    // A report of another length is no report.
    Bytes eight;
    tarsasim::AppendU32(eight, 4);
    tarsasim::AppendU32(eight, 1);
    ASSERT_TRUE(m_sim.Push(tarsasim::MakeFrame({1, 16, 4}, 0, eight)));
    Bytes sixteen = eight;
    tarsasim::AppendU32(sixteen, 9);
    tarsasim::AppendU32(sixteen, 9);
    ASSERT_TRUE(m_sim.Push(tarsasim::MakeFrame({1, 16, 4}, 0, sixteen)));
    // Barrier: the last report's line means all earlier frames were handled.
    ASSERT_TRUE(m_sim.PushExceptionReport(3, 1, 1));
    ASSERT_TRUE(m_log.WaitFor(2, Format("Device %p: Status 1, Value 1", &m_device), c_nWaitMs));

    for (ReportCase const& c : cases) {
        if (c.line != nullptr) {
            EXPECT_TRUE(m_log.Has(2, Format(c.line, &m_device))) << c.line;
        }
    }
    // Exactly the recognised lines, and the statuses in order.
    const std::string prefix = Format("Device %p: ", &m_device);
    size_t reportLines = 0;
    for (auto const& line : m_log.Starting(prefix)) {
        if (line.find("Send Cmd") == std::string::npos && line.find("cmd:") == std::string::npos) {
            ++reportLines;
        }
    }
    size_t expectedLines = 1;  // the barrier
    for (ReportCase const& c : cases) {
        expectedLines += c.line != nullptr ? 1 : 0;
    }
    EXPECT_EQ(reportLines, expectedLines);
    EXPECT_EQ(m_device.Statuses(), expectedStatuses);
    // Reports are consumed by the transfer, not handed to the idle device.
    EXPECT_TRUE(m_device.Frames().empty());
}

TEST_F(CmdTransfer, ExtendedExceptionReportPrintsTheBytesPresent)
{
    Open(3);
    struct Case {
        uint32_t type;
        int32_t length;
        Bytes data;
        char const* line;  // null: ignored
    } const cases[] = {
        {2, 3, {0x01, 0x0A, 0xFF}, "Device %p: ExceptionData Type 2 Length 3 Data  01 0a ff"},
        {7, 0, {0x99}, "Device %p: ExceptionData Type 7 Length 0"},
        {8, -4, {0x99}, "Device %p: ExceptionData Type 8 Length -4"},
        // The length field claims more than the frame holds: only what is there.
        {9, 100, {0xAB, 0xCD}, "Device %p: ExceptionData Type 9 Length 100 Data  ab cd"},
        // Fewer claimed than present: the claim bounds the text.
        {10, 1, {0x10, 0x20}, "Device %p: ExceptionData Type 10 Length 1 Data  10"},
        // Type and length only (8 bytes): ignored.
        {11, 5, {}, nullptr},
    };
    for (auto const& c : cases) {
        ASSERT_TRUE(m_sim.PushExtendedExceptionReport(c.type, c.length, c.data));
    }
    ASSERT_TRUE(m_sim.PushExtendedExceptionReport(12, 0, {0}));  // barrier
    ASSERT_TRUE(m_log.WaitFor(2, Format("Device %p: ExceptionData Type 12 Length 0", &m_device), c_nWaitMs));
    for (auto const& c : cases) {
        if (c.line != nullptr) {
            EXPECT_TRUE(m_log.Has(2, Format(c.line, &m_device))) << c.line;
        }
    }
    EXPECT_TRUE(m_log.Starting(Format("Device %p: ExceptionData Type 11", &m_device)).empty());
    EXPECT_TRUE(m_device.Statuses().empty());
}

TEST_F(CmdTransfer, ExceptionReportDuringACommandKeepsItAlive)
{
    tarsasim::CommandScript report;
    report.extraFrames = {tarsasim::MakeExceptionReport(4, 1, 9)};
    m_sim.SetScript({4, 18, 2}, report);
    Open(3);
    EXPECT_EQ(GetExpose(), 0);
    EXPECT_TRUE(m_log.Has(2, Format("Device %p: Memory Full 9", &m_device)));
    EXPECT_EQ(m_device.Statuses(), std::vector<int>({7}));
    // While executing the report is also handed on, like every frame of the command.
    auto seen = m_device.Frames();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_TRUE(TripleOf(seen[2].command) == Triple({1, 16, 4}));
}

}  // namespace

// A device handler that runs out of memory on the receive thread used to
// end the process (std::bad_alloc out of the thread: std::terminate). The
// frame is now dropped, the command it belonged to ends with
// c_nKoOutOfMemory, and the link goes on.
TEST_F(CmdTransfer, HandlerOutOfMemoryFailsTheCommandAndKeepsTheLink)
{
    class Exhausted : public IKoCmdTransferCallBack {
    public:
        int OnTransData(SKoCommand const&, SKoProcFunParam const&) override
        {
            if (failNext.exchange(false)) {
                throw std::bad_alloc();
            }
            ++frames;
            return 0;
        }
        void OnNotifyDeviceWorkStatus(EKoDeviceWorkStatus) override {}
        std::atomic<bool> failNext{true};
        std::atomic<int> frames{0};
    };
    Exhausted device;
    Open(3);
    m_transfer->Register(&device);
    EXPECT_EQ(GetExpose(), c_nKoOutOfMemory);
    EXPECT_TRUE(m_log.Has(1, Format("Device %p: Out Of Memory, Frame Dropped", &device)));
    EXPECT_EQ(device.frames.load(), 2);  // the second data frame and the end frame
    EXPECT_TRUE(m_transfer->IsConnect());
    EXPECT_EQ(GetExpose(), 0);
    m_transfer->Register(&m_device);
}
