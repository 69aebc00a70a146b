// Command execution against the simulator: reply dispatch, the one
// reconnect-and-resend, the busy retry and replies the handlers reject.
#include <gtest/gtest.h>

#include <cstring>

#include "device/log_capture.h"
#include "device/sim_device_fixture.h"
#include "tarsa/status.h"

namespace {

// Runs commands on an opened device against the simulator and checks both sides: the status and
// data the caller gets, and the frames the simulator received. A test first sets a script or
// handler for one frame identity, written as three numbers, then issues the command that sends
// that frame. The script decides the statuses, extra frames, a withheld end frame or a dropped
// link. Retry rules are proved by counting the frames sent.
class ExecuteTest : public SimDeviceTest {
protected:
    void SetUp() override
    {
        SimDeviceTest::SetUp();
        ASSERT_NE(CreateAndOpen(), nullptr);
        // Forgets whatever opening the device sent, so the frame lists and counts in the tests
        // hold only their own commands.
        m_sim.ClearReceived();
    }
};

TEST_F(ExecuteTest, SetterChangesTheDeviceAndTheQueryReadsItBack)
{
    std::vector<uint8_t> expose = Words({1, 3500});
    EXPECT_EQ(m_pTarsa->ExecuteCmd(KoTarsaCmd_SetExpose, expose.data(), 8, true, 0xFFFFFFFF), 0);
    SKoTarsaNotifyData reply;
    std::memset(&reply, 0, sizeof(reply));
    EXPECT_EQ(m_pTarsa->RequestData(KoTarsaCmd_GetExpose, nullptr, 0, reply), 0);
    EXPECT_EQ(std::vector<uint8_t>(reply.szData, reply.szData + 8), expose);
    // One frame for each command, in the order issued: the setter as 4-16-1, the query as 4-18-2.
    EXPECT_EQ(SentTriples(), (std::vector<std::string>{"4-16-1", "4-18-2"}));
}

TEST_F(ExecuteTest, DeviceStatusIsReturnedAndTheOutputLeftAlone)
{
    tarsasim::CommandScript refuse;
    refuse.statuses = {-20001};
    m_sim.SetScript({4, 18, 2}, refuse);
    SKoTarsaNotifyData reply;
    // The fill pattern makes a write visible: a failed query must leave the 0x77 bytes as they
    // were.
    std::memset(&reply, 0x77, sizeof(reply));
    EXPECT_EQ(m_pTarsa->RequestData(KoTarsaCmd_GetExpose, nullptr, 0, reply), -20001);
    EXPECT_EQ(reply.szData[0], 0x77);
    EXPECT_EQ(reply.szData[647], 0x77);
}

// A query whose reply was refused for its length used to return 0 and hand
// out the buffer's earlier content (this test pinned that); it now fails
// with c_nKoNoReply and leaves the output alone.
TEST_F(ExecuteTest, ReplyOfTheWrongLengthFailsAndLeavesTheOutput)
{
    CLogCapture log;
    SKoTarsaNotifyData reply;
    ASSERT_EQ(m_pTarsa->RequestData(KoTarsaCmd_GetTriggerMode, nullptr, 0, reply), 0);  // 4 bytes of 0
    std::vector<uint8_t> expose = Words({1, 42});
    ASSERT_EQ(m_pTarsa->ExecuteCmd(KoTarsaCmd_SetExpose, expose.data(), 8, true, 0xFFFFFFFF), 0);
    ASSERT_EQ(m_pTarsa->RequestData(KoTarsaCmd_GetExpose, nullptr, 0, reply), 0);
    ASSERT_EQ(std::vector<uint8_t>(reply.szData, reply.szData + 8), expose);

    // The device now answers the exposure query with 12 bytes.
    m_sim.SetHandler({4, 18, 2}, [](tarsasim::DeviceState&, tarsasim::Frame const& request) {
        tarsasim::CommandReply r;
        r.AddData(request, std::vector<uint8_t>(12, 0xEE));
        return r;
    });
    // Refilled so that stale data would show: the trigger mode reply left zeros and the exposure
    // reply 01 00 00 00 2A 00 00 00, and neither looks like 0x77.
    std::memset(&reply, 0x77, sizeof(reply));
    EXPECT_EQ(m_pTarsa->RequestData(KoTarsaCmd_GetExpose, nullptr, 0, reply), c_nKoNoReply);
    EXPECT_EQ(log.Count("ParseData Length Error", KoLogUtils::c_nLogError), 1);
    EXPECT_EQ(std::vector<uint8_t>(reply.szData, reply.szData + 8), std::vector<uint8_t>(8, 0x77));
}

TEST_F(ExecuteTest, UnknownFrameIdentityIsIgnored)
{
    SKoTarsaNotifyData before;
    ASSERT_EQ(m_pTarsa->RequestData(KoTarsaCmd_GetFrameRate, nullptr, 0, before), 0);
    tarsasim::CommandScript extra;
    // The second identity shares 4-18 with the exposure query 4-18-2 and differs only in its last
    // number, so a match on the first two numbers alone would wrongly accept it.
    extra.extraFrames = {tarsasim::MakeFrame({99, 1, 4}, 0, std::vector<uint8_t>(8, 0xCD)),
                         tarsasim::MakeFrame({4, 18, 5}, 0, std::vector<uint8_t>(8, 0xCD))};
    m_sim.SetScript({6, 17, 2}, extra);
    SKoTarsaNotifyData after;
    EXPECT_EQ(m_pTarsa->RequestData(KoTarsaCmd_GetFrameRate, nullptr, 0, after), 0);
    EXPECT_EQ(std::memcmp(before.szData, after.szData, sizeof(before.szData)), 0);
    EXPECT_EQ(after.szData[0], 30);  // the simulator's frame rate, not 0xCD
}

TEST_F(ExecuteTest, VersionsComeFromTheDevice)
{
    // A string set only in the simulator's state, so finding it in the result proves it was read
    // from the device.
    m_sim.UpdateState([](tarsasim::DeviceState& s) { s.identity.appVersion = "App 9.9.9"; });
    SKoNLVersionInfo version;
    std::memset(&version, 0, sizeof(version));
    EXPECT_EQ(m_pTarsa->GetVersion(version), 0);
    EXPECT_EQ(version.nMask, ~0ull);
    EXPECT_STREQ(version.szVersion[c_nKoVersionApp], "App 9.9.9");
    EXPECT_STREQ(version.szVersion[c_nKoVersionKoltaEye], "KoltaEye 5.3.0");
    EXPECT_STREQ(version.szVersion[c_nKoVersionFW], "");
}

// ---- reconnect and resend ------------------------------------------------------

TEST_F(ExecuteTest, BrokenLinkIsReconnectedAndTheCommandSentAgainOnce)
{
    tarsasim::CommandScript drop;
    drop.closeAfterAck = true;
    // Only the first send loses its link; the repeat meets a normal reply and the command can
    // succeed.
    drop.times = 1;
    m_sim.SetScript({1, 12, 2}, drop);
    EXPECT_EQ(m_pTarsa->ExecuteCmd(KoTarsaCmd_GetSysStatus, nullptr, 0, true, 5000), 0);
    EXPECT_TRUE(m_pTarsa->IsOpen());
    // Connection 1 was made in SetUp, connection 2 by the reconnect; the two sends below are split
    // between them.
    EXPECT_EQ(m_sim.ConnectionCount(), 2u);
    auto sent = SentFrames(1, 12, 2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].connection, 1u);
    EXPECT_EQ(sent[1].connection, 2u);
}

TEST_F(ExecuteTest, SingleDetectionIsSentAgainAsTheRedetectCommand)
{
    // A laser type, so the repeat's result frame makes a result object.
    ASSERT_EQ(m_pTarsa->SwitchDetectType(0, nullptr, 0), 0);
    // Drops the frames of the type switch, which would otherwise come first in the list compared
    // below.
    m_sim.ClearReceived();
    tarsasim::CommandScript drop;
    drop.closeAfterAck = true;
    drop.times = 1;
    m_sim.SetScript({1, 7, 3}, drop);
    std::vector<uint8_t> payload = {1, 2, 3};
    EXPECT_EQ(m_pTarsa->ExecuteCmd(KoTarsaCmd_DetectLaser, payload.data(), 3, true, 5000), 0);
    // The script covers 1-7-3 alone, so the repeat under its other identity 5-17-2 is answered
    // normally.
    EXPECT_EQ(SentTriples(), (std::vector<std::string>{"1-7-3", "5-17-2"}));
    auto again = SentFrames(5, 17, 2);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].frame.payload, payload);  // same payload
}

TEST_F(ExecuteTest, ASecondBrokenLinkIsNotRetried)
{
    tarsasim::CommandScript drop;
    drop.closeAfterAck = true;  // every time
    m_sim.SetScript({6, 37, 2}, drop);
    EXPECT_EQ(m_pTarsa->ExecuteCmd(KoTarsaCmd_GetTriggerMode, nullptr, 0, true, 5000), c_nKoLinkLost);
    // The first send and its one repeat; both lose the link, and the second loss is returned
    // instead of starting another round.
    EXPECT_EQ(SentFrames(6, 37, 2).size(), 2u);
}

TEST_F(ExecuteTest, FailedReconnectIsReturned)
{
    tarsasim::CommandScript drop;
    drop.closeAfterAck = true;
    m_sim.SetScript({6, 37, 2}, drop);
    // Uses up the reconnect while the simulator still listens, which leaves the device without a
    // link for the next command.
    ASSERT_EQ(m_pTarsa->ExecuteCmd(KoTarsaCmd_GetTriggerMode, nullptr, 0, true, 5000), c_nKoLinkLost);
    // Once the link is down and nothing listens any more, the reconnect's
    // failure is what the command returns.
    m_sim.Stop();
    EXPECT_EQ(m_pTarsa->ExecuteCmd(KoTarsaCmd_GetTriggerMode, nullptr, 0, true, 5000), c_nKoConnectFailed);
}

// ---- busy retry ---------------------------------------------------------------------

struct SBusyCase {
    char const* name;
    // One status for each send, in order; sends after the end of the list succeed.
    std::vector<int32_t> statuses;
    int expected;
    // Counts the first try as well as the retries.
    size_t sends;
    char const* line;  // the expected log line, or null for none
    int level;
};

class BusyRetry : public ExecuteTest, public ::testing::WithParamInterface<SBusyCase> {};

TEST_P(BusyRetry, RetriesWhileBusy)
{
    SBusyCase const& c = GetParam();
    CLogCapture log;
    tarsasim::CommandScript script;
    script.statuses = c.statuses;
    m_sim.SetScript({4, 16, 1}, script);
    std::vector<uint8_t> payload = Words({0, 100});
    // Calls the retry helper directly, since a plain ExecuteCmd returns busy at once.
    EXPECT_EQ(m_pTarsa->_ExecuteCmdBusyRetry(KoTarsaCmd_SetExpose, payload.data(), 8), c.expected);
    EXPECT_EQ(SentFrames(4, 16, 1).size(), c.sends);
    if (c.line != nullptr) {
        EXPECT_EQ(log.Count(c.line, c.level), 1) << c.line;
        EXPECT_EQ(log.Lines(c.line)[0].rfind("Device 0x", 0), 0u);  // names the device
    }
    // Counts both kinds of line at any level: a command logs either its retries or its failure,
    // not both, and a first-try success logs neither.
    EXPECT_EQ(log.Count("Failed Times") + log.Count("Execute Failed:"), c.line != nullptr ? 1 : 0);
}

// Three sends are the limit. Two busy replies then success make 3 sends, status 0 and "Failed
// Times 2"; a third busy reply ends the loop with busy itself, logged as -10014. Any other failure
// stops it at once, so busy then -7 makes 2 sends and returns -7.
INSTANTIATE_TEST_SUITE_P(
    Cases, BusyRetry,
    ::testing::Values(SBusyCase{"NotBusy", {}, 0, 1, nullptr, 0},
                      SBusyCase{"BusyTwiceThenDone", {c_nKoDeviceBusy, c_nKoDeviceBusy}, 0, 3, ": Failed Times 2", 2},
                      SBusyCase{"BusyOnce", {c_nKoDeviceBusy}, 0, 2, ": Failed Times 1", 2},
                      SBusyCase{"BusyThreeTimes", {c_nKoDeviceBusy, c_nKoDeviceBusy, c_nKoDeviceBusy}, c_nKoDeviceBusy,
                                3, ": Execute Failed: -10014", 1},
                      SBusyCase{"OtherFailureIsNotRetried", {-7}, -7, 1, ": Execute Failed: -7", 1},
                      SBusyCase{"BusyThenFailure", {c_nKoDeviceBusy, -7}, -7, 2, ": Execute Failed: -7", 1}),
    [](::testing::TestParamInfo<SBusyCase> const& info) { return info.param.name; });

TEST_F(ExecuteTest, OtherCommandsReturnBusyUnretried)
{
    tarsasim::CommandScript busy;
    busy.statuses = {c_nKoDeviceBusy};
    m_sim.SetScript({6, 36, 1}, busy);
    std::vector<uint8_t> payload = Words({1});
    EXPECT_EQ(m_pTarsa->ExecuteCmd(KoTarsaCmd_SetTriggerMode, payload.data(), 4, true, 0xFFFFFFFF), c_nKoDeviceBusy);
    // A single frame shows that busy, unlike a lost link, does not cause a repeat here.
    EXPECT_EQ(SentFrames(6, 36, 1).size(), 1u);
}

TEST_F(ExecuteTest, SilentDeviceTimesOut)
{
    tarsasim::CommandScript silent;
    // Without the end frame the command has nothing to complete it and runs into its time-out,
    // kept at 300 to make the test short.
    silent.sendEnd = false;
    m_sim.SetScript({1, 12, 2}, silent);
    EXPECT_EQ(m_pTarsa->ExecuteCmd(KoTarsaCmd_GetSysStatus, nullptr, 0, true, 300), c_nKoTimeOut);
    // A time-out is not treated as a lost link: the connection stays open.
    EXPECT_TRUE(m_pTarsa->IsOpen());
    EXPECT_EQ(SentFrames(1, 12, 2).size(), 1u);  // a time-out is not resent
}

}  // namespace
