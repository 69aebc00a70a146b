// The simulated device model answers every query the device's handlers know
// with a payload of the accepted size, and keeps what the setters send.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "device/log_capture.h"
#include "device/sim_device_fixture.h"

namespace {

// Runs the simulator and a real device object against each other over TCP, so every check covers
// the whole path from a command through the simulator's model and back into the reply buffer.
// SetUp leaves an opened device in m_pTarsa, which Set and Query use to write a value and read it
// back. The tests move from queries on a fresh model, through set-then-get pairs, to an identity
// replaced between two opens. Each test has its own simulator, but within a test the model keeps
// its state from one command to the next.
class SimModelTest : public SimDeviceTest {
protected:
    void SetUp() override
    {
        SimDeviceTest::SetUp();
        ASSERT_NE(CreateAndOpen(), nullptr);
    }

    // Returns the first n bytes of the reply. The buffer is filled with 0xAA beforehand, so a byte
    // the reply never wrote shows up as 0xAA and cannot pass for an expected 0. A failed request
    // is recorded but does not stop the test.
    std::vector<uint8_t> Query(EKoTarsaDeviceCmd cmd, size_t n)
    {
        SKoTarsaNotifyData reply;
        std::memset(&reply, 0xAA, sizeof(reply));
        EXPECT_EQ(m_pTarsa->RequestData(cmd, nullptr, 0, reply), 0) << cmd;
        return std::vector<uint8_t>(reply.szData, reply.szData + n);
    }
    // Hands back the command's status unchecked, so the caller decides whether a failure ends the
    // test or only marks one row.
    int Set(EKoTarsaDeviceCmd cmd, std::vector<uint8_t> payload)
    {
        return m_pTarsa->ExecuteCmd(cmd, payload.data(), static_cast<unsigned int>(payload.size()), true, 5000);
    }
};

struct SQueryCase {
    EKoTarsaDeviceCmd cmd;
    int group, item, action;  // the data frame that answers it
};

TEST_F(SimModelTest, EveryQueryIsAnsweredWithAnAcceptedPayload)
{
    // The answering action is not uniform: three rows expect action 2, the others 4. Two commands
    // may also share one frame, as GetDetectParam and GetDetectParam131 do with 6-1-4.
    const SQueryCase cases[] = {
        {KoTarsaCmd_GetVersion, 7, 11, 4},        {KoTarsaCmd_GetExpose, 4, 18, 4},
        {KoTarsaCmd_GetDetectROI, 2, 7, 4},       {KoTarsaCmd_GetQMatrix, 8, 3, 4},
        {KoTarsaCmd_GetDetectThres, 2, 2, 4},     {KoTarsaCmd_IsEnableEyeROI, 7, 18, 2},
        {KoTarsaCmd_GetExposeThresType, 7, 20, 2}, {KoTarsaCmd_GetExposeThresValue, 7, 22, 2},
        {KoTarsaCmd_IsEnableEdgeImage, 4, 17, 4}, {KoTarsaCmd_IsEnableDenoise, 4, 15, 4},
        {KoTarsaCmd_IsEnableAWB, 4, 13, 4},       {KoTarsaCmd_GetNetWorkInfo, 1, 124, 4},
        {KoTarsaCmd_GetSysStatus, 1, 12, 4},      {KoTarsaCmd_GetTriggerMode, 6, 37, 4},
        {KoTarsaCmd_GetThirdServerIP, 7, 1, 4},   {KoTarsaCmd_GetThirdServerPort, 7, 10, 4},
        {KoTarsaCmd_GetThirdTransImage, 7, 3, 4}, {KoTarsaCmd_GetWifiInfo, 7, 5, 4},
        {KoTarsaCmd_IsEnableTransPicMode, 1, 11, 4}, {KoTarsaCmd_GetGap, 3, 14, 4},
        {KoTarsaCmd_GetNetWorkAdapter, 7, 32, 4}, {KoTarsaCmd_GetLaserThres, 2, 5, 4},
        {KoTarsaCmd_GetDetectParam, 6, 1, 4},     {KoTarsaCmd_GetFrameRate, 6, 17, 4},
        {KoTarsaCmd_IsEnableEnhancedDetection, 6, 22, 4}, {KoTarsaCmd_IsEnableLowLevelLaserDetect, 6, 23, 4},
        {KoTarsaCmd_GetRobotCalibParam, 6, 32, 4}, {KoTarsaCmd_GetFixDistance, 3, 16, 4},
        {KoTarsaCmd_GetDetectGangueParam, 7, 33, 4}, {KoTarsaCmd_IsCalibration, 6, 11, 4},
        {KoTarsaCmd_GetPointInterval, 6, 34, 4},  {KoTarsaCmd_GetDetectParam131, 6, 1, 4},
        {KoTarsaCmd_GetCircleOutputParam, 6, 24, 4}, {KoTarsaCmd_GetCircleThirdParam, 6, 25, 4},
        {KoTarsaCmd_GetCameraGain, 3, 15, 4},     {KoTarsaCmd_IsEnableBaseHeight, 6, 35, 4},
    };
    for (SQueryCase const& c : cases) {
        // A new capture for each row keeps the counts below to this query alone; a shared one
        // would let an earlier row's frame satisfy a later row.
        CLogCapture log;
        SKoTarsaNotifyData reply;
        EXPECT_EQ(m_pTarsa->RequestData(c.cmd, nullptr, 0, reply), 0) << c.cmd;
        char frame[64];
        // The text must match the log's padding exactly: each number is right-aligned to three
        // places, so 7, 11, 4 becomes "cmd:  7-item: 11-action:  4".
        std::snprintf(frame, sizeof(frame), "cmd:%3d-item:%3d-action:%3d", c.group, c.item, c.action);
        EXPECT_GE(log.Count(frame), 1) << "no data frame for command " << c.cmd;
        // A zero status is not relied on alone: the log must also be free of complaints about the
        // payload's length or validity.
        EXPECT_EQ(log.Count("ParseData Length Error"), 0) << c.cmd;
        EXPECT_EQ(log.Count("Invalid ParseData"), 0) << c.cmd;
    }
}

TEST_F(SimModelTest, SettersChangeWhatTheQueriesReport)
{
    // The length of expected also decides how many reply bytes are compared, so a row may send a
    // word and check a single byte.
    struct SRoundTrip {
        EKoTarsaDeviceCmd set;
        std::vector<uint8_t> payload;
        EKoTarsaDeviceCmd get;
        std::vector<uint8_t> expected;  // the reply buffer's first bytes
    };
    std::vector<uint8_t> calib(128);
    for (size_t i = 0; i < calib.size(); ++i) {
        // Multiplying by 7 and keeping the low byte gives 128 different values (index 37 gives
        // 259, stored as 3), so a shifted, swapped or truncated block cannot compare equal.
        calib[i] = static_cast<uint8_t>(i * 7);
    }
    // Sent and reported forms can differ: AWB set to 2 reads back as 1, and the adapter address
    // goes out as text but returns as four bytes. The AWB rows run on and then off, so the 0 has
    // to come from the second setter.
    const SRoundTrip cases[] = {
        {KoTarsaCmd_SetExpose, Words({1, 3500}), KoTarsaCmd_GetExpose, Words({1, 3500})},
        {KoTarsaCmd_EnableAWB, Words({2}), KoTarsaCmd_IsEnableAWB, {1}},
        {KoTarsaCmd_EnableAWB, Words({0}), KoTarsaCmd_IsEnableAWB, {0}},
        {KoTarsaCmd_SetTriggerMode, Words({1}), KoTarsaCmd_GetTriggerMode, Words({1})},
        {KoTarsaCmd_SetCameraGain, Words({16}), KoTarsaCmd_GetCameraGain, Words({16})},
        {KoTarsaCmd_SetFrameRate, Words({25}), KoTarsaCmd_GetFrameRate, Words({25})},
        {KoTarsaCmd_SetRobotCalibParam, calib, KoTarsaCmd_GetRobotCalibParam, calib},
        {KoTarsaCmd_SetThirdServerPort, Words({8080}), KoTarsaCmd_GetThirdServerPort, Words({8080})},
        {KoTarsaCmd_SetThirdTransImage, Words({1}), KoTarsaCmd_GetThirdTransImage, {1}},
        {KoTarsaCmd_SetThirdServerIP, {10, 0, 0, 7}, KoTarsaCmd_GetThirdServerIP, {10, 0, 0, 7}},
        {KoTarsaCmd_SetNetWorkAdapter, Bytes("10.0.0.2", 16), KoTarsaCmd_GetNetWorkAdapter, {10, 0, 0, 2}},
        {KoTarsaCmd_SetDetectThres, Words({5, 9}), KoTarsaCmd_GetDetectThres, Words({5, 9})},
        {KoTarsaCmd_EnableEyeROI, Words({1}), KoTarsaCmd_IsEnableEyeROI, {1}},
        {KoTarsaCmd_SetExposeThresType, Words({0}), KoTarsaCmd_GetExposeThresType, Words({0})},
        {KoTarsaCmd_SetExposeThresValue, Words({500}), KoTarsaCmd_GetExposeThresValue, Words({500})},
        {KoTarsaCmd_SetDetectROI, Words({1, 2, 3, 4, 5, 6, 7, 8}), KoTarsaCmd_GetDetectROI,
         Words({1, 2, 3, 4, 5, 6, 7, 8})},
    };
    for (SRoundTrip const& c : cases) {
        EXPECT_EQ(Set(c.set, c.payload), 0) << c.set;
        EXPECT_EQ(Query(c.get, c.expected.size()), c.expected) << c.set;
    }
}

TEST_F(SimModelTest, WiredNetworkAndWirelessSettingsRoundTrip)
{
    ASSERT_EQ(Set(KoTarsaCmd_SetIPAddress, {10, 1, 168, 192}), 0);
    ASSERT_EQ(Set(KoTarsaCmd_SetMACAddress, {1, 2, 3, 4, 5, 6}), 0);
    ASSERT_EQ(Set(KoTarsaCmd_SetGateWay, {1, 1, 168, 192}), 0);
    // One reply carries all three settings: the address in bytes 0 to 3, the MAC in 4 to 9 and the
    // gateway in 20 to 23. The bytes between and after them are not compared.
    std::vector<uint8_t> net = Query(KoTarsaCmd_GetNetWorkInfo, 30);
    EXPECT_EQ(std::vector<uint8_t>(net.begin(), net.begin() + 4), (std::vector<uint8_t>{10, 1, 168, 192}));
    EXPECT_EQ(std::vector<uint8_t>(net.begin() + 4, net.begin() + 10), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(std::vector<uint8_t>(net.begin() + 20, net.begin() + 24), (std::vector<uint8_t>{1, 1, 168, 192}));

    // Four fields, each closed by a tab, the last included. In the reply the first field starts at
    // byte 0 and the third at byte 128, both as terminated strings.
    const std::string wifi = "home\tsecret\t00:1a:2b:3c:4d:5e\twpa\t";
    ASSERT_EQ(Set(KoTarsaCmd_SetWifiInfo, std::vector<uint8_t>(wifi.begin(), wifi.end())), 0);
    SKoTarsaNotifyData reply;
    ASSERT_EQ(m_pTarsa->RequestData(KoTarsaCmd_GetWifiInfo, nullptr, 0, reply), 0);
    char const* text = reinterpret_cast<char const*>(reply.szData);
    EXPECT_STREQ(text, "home");  // the device's own "koltaserver" entry comes first and is passed over
    EXPECT_STREQ(text + 128, "00:1a:2b:3c:4d:5e");
}

TEST_F(SimModelTest, IdentityIsConfigurable)
{
    // Editing a copy of the current identity keeps the fields not named here as they were.
    tarsasim::DeviceIdentity id = m_sim.Identity();
    id.devId = "OTHER-42";
    id.qMatrix[0] = 2.5;
    id.fixedDistance = 9;
    m_sim.SetIdentity(id);
    // A second device object reads the new identity at its open.
    KoSafeRelease(&m_pDevice);
    // This also points m_pTarsa at the new object; until then it still holds the pointer from
    // SetUp, whose device has just been released.
    ASSERT_NE(CreateAndOpen(0x100), nullptr);
    EXPECT_STREQ(m_pTarsa->GetDeviceInfo()->szDeviceID, "OTHER-42");
    double q[16];
    ASSERT_EQ(m_pTarsa->GetQMatrix(q), 0);
    // Exact comparison works because 2.5 has an exact binary form.
    EXPECT_EQ(q[0], 2.5);
    EXPECT_EQ(m_pTarsa->GetFixDisparity(), 9u);
}

}  // namespace
