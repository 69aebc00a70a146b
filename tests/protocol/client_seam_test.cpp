// The link seam: a TCP client wrapper installed through the command
// transfer's client factory sees every frame sent and received, and the
// transfer behaves as with the plain client.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/cmd_transfer.h"
#include "sim/protocol/frame.h"
#include "sim/sim.h"
#include "support/recording_client.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tarsa_test::RecordingClient;
using tarsasim::Triple;

const unsigned int c_nLongWait = 5000;

class NullDevice : public IKoCmdTransferCallBack {
public:
    int OnTransData(SKoCommand const&, SKoProcFunParam const&) override
    {
        ++frames;
        return 0;
    }
    void OnNotifyDeviceWorkStatus(EKoDeviceWorkStatus status) override { lastStatus = status; }
    std::atomic<int> frames{0};
    std::atomic<int> lastStatus{-1};
};

Triple TripleOfBytes(Bytes const& bytes)
{
    tarsasim::Frame frame;
    EXPECT_EQ(tarsasim::DecodeFrame(bytes.data(), bytes.size(), frame), tarsasim::DecodeResult::kOk);
    return frame.triple();
}

class ClientSeam : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KoCreateRandomMemBlockPool(&m_pool));
        std::string error;
        ASSERT_TRUE(m_sim.Start(&error)) << error;
        m_sim.SetHandler({4, 18, 2}, [](tarsasim::DeviceState&, tarsasim::Frame const& request) {
            tarsasim::CommandReply reply;
            reply.AddData(request, {1, 2, 3, 4});
            reply.AddData(request, {5, 6, 7, 8});
            return reply;
        });
        std::string address = m_sim.Address();
        ASSERT_TRUE(CKoTarsaCmdTransfer::CreateInstance(m_pool, &address[0], m_sim.Port(), 3,
                                                        RecordingClient::Factory(&m_log), &m_transfer));
        m_transfer->Register(&m_device);
        ASSERT_TRUE(m_sim.WaitForConnection(5000));
    }
    void TearDown() override
    {
        KoSafeRelease(&m_transfer);
        m_sim.Stop();
        if (m_pool != nullptr) {
            EXPECT_EQ(m_pool->GetBusyBlockCount(), 0u);  // the wrapper kept no frame
        }
        KoSafeRelease(&m_pool);
    }

    RecordingClient::Log m_log;
    NullDevice m_device;
    tarsasim::Simulator m_sim;
    IKoRandomMemBlockPool* m_pool = nullptr;
    CKoTarsaCmdTransfer* m_transfer = nullptr;
};

TEST_F(ClientSeam, WrapperSeesEveryFrameSentAndReceived)
{
    // Frames the transfer keeps to itself (an idle frame, the acknowledgement,
    // the begin frame) pass the wrapper as well as those it hands on.
    const tarsasim::Frame idle = tarsasim::MakeFrame({5, 6, 4}, 77, {9});
    ASSERT_TRUE(m_sim.Push(idle));
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(m_transfer->SendData(KoTarsaCmd_GetExpose, nullptr, 0, c_nLongWait), 0);
    unsigned char payload[12] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    ASSERT_EQ(m_transfer->SendData(KoTarsaCmd_SetExpose, payload, sizeof(payload), c_nLongWait), 0);
    const auto after = std::chrono::steady_clock::now();

    // Sent: exactly the bytes the device received, frame by frame.
    const auto sent = m_log.Sent();
    const auto deviceGot = m_sim.Received();
    ASSERT_EQ(sent.size(), deviceGot.size());
    ASSERT_EQ(sent.size(), 2u);
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i], deviceGot[i].bytes) << i;
    }

    // Received: every whole frame in order, with its exact bytes.
    const auto frames = m_log.Frames();
    const std::vector<Triple> expected = {{5, 6, 4},  {4, 18, 6}, {9, 2, 6}, {4, 18, 4}, {4, 18, 4},
                                          {9, 3, 6},  {4, 16, 6}, {9, 2, 6}, {9, 3, 6}};
    ASSERT_EQ(frames.size(), expected.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(TripleOfBytes(frames[i].bytes) == expected[i]) << i;
        if (i > 0) {
            EXPECT_GE(frames[i].time.steady, frames[i - 1].time.steady) << i;
        }
    }
    EXPECT_EQ(frames[0].bytes, tarsasim::EncodeFrame(idle));
    EXPECT_LE(frames[0].time.steady, after);
    EXPECT_GE(frames.back().time.steady, before);
    // The transfer still got what it hands on: data, data, end; end.
    EXPECT_EQ(m_device.frames.load(), 4);
    EXPECT_EQ(m_log.clientsMade, 1);
}

TEST_F(ClientSeam, ReconnectAsksTheFactoryAgainAndTheWrapperHearsTheBreak)
{
    m_sim.DropConnection();
    for (int i = 0; i < 500 && m_transfer->IsConnect(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(m_transfer->IsConnect());
    EXPECT_EQ(m_device.lastStatus.load(), KoDeviceWork_LinkLost);  // passed on by the wrapper
    EXPECT_EQ(m_log.brokenReports, 1);

    ASSERT_EQ(m_transfer->ReConnect(), 0);
    EXPECT_EQ(m_log.clientsMade, 2);
    ASSERT_EQ(m_transfer->SendData(KoTarsaCmd_GetExpose, nullptr, 0, c_nLongWait), 0);
    EXPECT_EQ(m_log.Sent().size(), 1u);
    EXPECT_EQ(m_log.Frames().size(), 5u);  // ack, begin, data, data, end on the new link
}

TEST(ClientSeamFactory, AFailingFactoryFailsTheTransfer)
{
    IKoRandomMemBlockPool* pool = nullptr;
    ASSERT_TRUE(KoCreateRandomMemBlockPool(&pool));
    tarsasim::Simulator sim;
    ASSERT_TRUE(sim.Start());
    std::string address = sim.Address();
    CKoTarsaCmdTransfer* transfer = nullptr;
    const KoTCPClientFactory refusing = [](IKoRandomMemBlockPool*, IKoTCPClient**) { return false; };
    EXPECT_FALSE(CKoTarsaCmdTransfer::CreateInstance(pool, &address[0], sim.Port(), 3, refusing, &transfer));
    EXPECT_EQ(transfer, nullptr);
    // A wrap that refuses gives no client and leaves no reference behind.
    const KoTCPClientFactory wrapRefusing =
        KoWrapTCPClientFactory(KoTCPClientFactory(), [](IKoTCPClient*, IKoTCPClient**) { return false; });
    EXPECT_FALSE(CKoTarsaCmdTransfer::CreateInstance(pool, &address[0], sim.Port(), 3, wrapRefusing, &transfer));
    EXPECT_EQ(transfer, nullptr);
    EXPECT_EQ(sim.ConnectionCount(), 0u);
    sim.Stop();
    KoSafeRelease(&pool);
}

}  // namespace
