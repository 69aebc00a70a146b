// Creation, opening with the initial sequence, closing, reset, and the
// operations on a device that was never opened.
#include <gtest/gtest.h>

#include <cstring>

#include "device/log_capture.h"
#include "device/sim_device_fixture.h"
#include "sim/model/private_data.h"

namespace {

const std::vector<std::string> kInitialSequence = {"1-1-1", "1-12-2", "2-7-3", "8-3-2", "7-11-2", "3-16-2"};

class CCountingNotify : public IKoDeviceNotify {
public:
    void OnDeviceNotify(IKoDevice*, unsigned int code) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_codes.push_back(code);
    }
    std::vector<unsigned int> Codes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_codes;
    }

private:
    std::mutex m_mutex;
    std::vector<unsigned int> m_codes;
};

TEST_F(DeviceObjectTest, CreationRefusesOtherDeviceTypes)
{
    SKoNLTarsaDeviceInfoEx info = MakeDeviceInfo("127.0.0.1");
    info.nDeviceType = 2;
    IKoDevice* device = reinterpret_cast<IKoDevice*>(0x1);
    EXPECT_FALSE(KoCreateTarsaDevice(info, m_pSurfacePool, m_pMemPool, &device));
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(KoResetTarsaDevice(info, m_pSurfacePool, m_pMemPool), -1);
}

TEST_F(DeviceObjectTest, FreshDeviceAnswersLocally)
{
    CKoTarsaDevice* device = Create(MakeDeviceInfo("127.0.0.1", 0x102));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetDeviceType(), 1u);
    EXPECT_EQ(device->GetDeviceCap(), 13u);
    EXPECT_FALSE(device->IsReady());
    EXPECT_FALSE(device->IsOpen());
    EXPECT_FALSE(device->IsAutoDetecting());
    EXPECT_EQ(device->GetTransImageQuality(), KoImageCompressMedium);
    SKoVideoResolution resolution{};
    device->GetResolution(resolution);
    EXPECT_EQ(resolution.nWidth, 1280u);
    EXPECT_EQ(resolution.nHeight, 960u);
    // The device is reachable through every interface it implements.
    EXPECT_NE(dynamic_cast<IKoTarsaDataExInterface*>(m_pDevice), nullptr);
    EXPECT_NE(dynamic_cast<IKoTarsaDetectDevice*>(m_pDevice), nullptr);
    device->LockDevice();
    device->LockDevice();  // recursive
    device->UnLockDevice();
    device->UnLockDevice();
}

TEST_F(DeviceObjectTest, NeverOpenedDeviceRefusesCommandsWithoutCrashing)
{
    CLogCapture log;
    CKoTarsaDevice* device = Create(MakeDeviceInfo("127.0.0.1"));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->ExecuteCmd(KoTarsaCmd_GetSysStatus, nullptr, 0, true, 0xFFFFFFFF), c_nKoLinkLost);
    SKoTarsaNotifyData reply;
    EXPECT_EQ(device->RequestData(KoTarsaCmd_GetExpose, nullptr, 0, reply), c_nKoLinkLost);
    SKoNLVersionInfo version;
    std::memset(&version, 0x5A, sizeof(version));
    EXPECT_EQ(device->GetVersion(version), c_nKoLinkLost);
    EXPECT_EQ(version.nMask, 0x5A5A5A5A5A5A5A5Aull);  // untouched on failure
    EXPECT_FALSE(device->CheckOnline());
    EXPECT_EQ(device->Reconnect(), c_nKoLinkLost);
    EXPECT_NE(device->GetDeviceInfo(), nullptr);
    device->Close();
    EXPECT_GE(log.Count("Device Not Open", KoLogUtils::c_nLogError), 4);
    EXPECT_EQ(log.CountExact("Get Version Failed", KoLogUtils::c_nLogError), 1);
}

TEST_F(SimDeviceTest, OpenRunsTheInitialSequence)
{
    CLogCapture log;
    m_sim.UpdateState([](tarsasim::DeviceState& s) {
        s.identity.devId = "TSIM-123456";
        s.identity.fixedDistance = 77;
        s.identity.qMatrix[3] = -321.5;
        s.systemStatus = 9;
        s.leftRegion.words = {{10, 200, 20, 100}};
        s.rightRegion.words = {{30, 200, 40, 100}};
    });
    ASSERT_NE(CreateAndOpen(), nullptr);
    EXPECT_TRUE(m_pTarsa->IsOpen());
    EXPECT_EQ(SentTriples(), kInitialSequence);

    // The DevID version replaces the discovered identifier; the rest is cached.
    EXPECT_STREQ(m_pTarsa->GetDeviceInfo()->szDeviceID, "TSIM-123456");
    EXPECT_STREQ(m_pTarsa->GetDeviceInfo()->szAdditionalVersion, "Extra 0.9.1");
    EXPECT_EQ(m_pTarsa->GetFixDisparity(), 77u);
    EXPECT_EQ(static_cast<uint32_t>(m_pTarsa->GetSystemStatus()), 9u);
    double q[16];
    EXPECT_EQ(m_pTarsa->GetQMatrix(q), 0);
    EXPECT_EQ(q[3], -321.5);
    for (char const* line : {"App Ver:App 3.2.1", "Camera Ver:", "Algo Ver:", "Apk Ver:", "DevID :TSIM-123456",
                             "Wifi Ver:", "HDMI Ver:", "KoltaEye Ver:KoltaEye 5.3.0", "FW Ver:"}) {
        EXPECT_EQ(log.Count(line, KoLogUtils::c_nLogInfo), 1) << line;
    }
    EXPECT_EQ(log.CountExact("App Ver:App 3.2.1", KoLogUtils::c_nLogInfo), 1);  // the line is the label and text
    EXPECT_EQ(log.CountExact("FW Ver:", KoLogUtils::c_nLogInfo), 1);
    EXPECT_EQ(log.Count("Reserved 0"), 0);  // the eighth record is not a version of its own
}

TEST_F(SimDeviceTest, InitialiseSystemPayload)
{
    struct SCase {
        uint32_t property;
        uint32_t width, height;  // sent
    };
    // Eye type 0 takes the open parameter's size; any other eye type keeps
    // the record's (1280 x 960).
    for (SCase c : {SCase{0x000, 800, 600}, SCase{0x100, 1280, 960}, SCase{0x2F1, 1280, 960}}) {
        m_sim.ClearReceived();
        ASSERT_NE(CreateAndOpen(c.property), nullptr);
        auto init = SentFrames(1, 1, 1);
        ASSERT_EQ(init.size(), 1u);
        EXPECT_EQ(init[0].frame.payload, Words({c.width, c.height, 5})) << std::hex << c.property;
        SKoVideoResolution r{};
        m_pTarsa->GetResolution(r);
        EXPECT_EQ(r.nWidth, c.width);
        EXPECT_EQ(r.nHeight, c.height);
        KoSafeRelease(&m_pDevice);
        ASSERT_TRUE(m_sim.WaitForDisconnect(5000));
    }
}

TEST_F(SimDeviceTest, OpenTwiceSendsNothingTheSecondTime)
{
    ASSERT_NE(CreateAndOpen(), nullptr);
    const size_t sent = m_sim.Received().size();
    EXPECT_EQ(m_pTarsa->Open(m_openParam), 0);
    EXPECT_EQ(m_sim.Received().size(), sent);
    EXPECT_EQ(m_sim.ConnectionCount(), 1u);
}

TEST_F(SimDeviceTest, OpenAfterCloseConnectsWithoutInitialising)
{
    ASSERT_NE(CreateAndOpen(), nullptr);
    m_pTarsa->Close();
    EXPECT_FALSE(m_pTarsa->IsOpen());
    ASSERT_TRUE(m_sim.WaitForDisconnect(5000));
    EXPECT_EQ(m_pTarsa->Open(m_openParam), 0);
    EXPECT_TRUE(m_pTarsa->IsOpen());
    ASSERT_TRUE(m_sim.WaitForConnection(5000));
    EXPECT_EQ(m_sim.ConnectionCount(), 2u);
    EXPECT_TRUE(m_pTarsa->CheckOnline());  // the new connection works
    EXPECT_EQ(SentTriples(2), std::vector<std::string>{"1-12-2"});
}

// A second Open after a failed initial sequence used to return 0 at once,
// sending nothing, and hand out a device whose status, regions and Q matrix
// were never read (this test pinned that; it now asserts the sequence runs
// again, on the same link).
TEST_F(SimDeviceTest, FailedInitialSequenceRunsAgainOnTheNextOpen)
{
    CLogCapture log;
    tarsasim::CommandScript refuse;
    refuse.statuses = {-5, -5};
    refuse.times = 2;
    m_sim.SetScript({1, 1, 1}, refuse);
    ASSERT_NE(CreateForSim(), nullptr);
    EXPECT_EQ(m_pTarsa->Open(m_openParam), -5);
    EXPECT_EQ(log.CountExact("Init Device Failed", KoLogUtils::c_nLogError), 1);
    EXPECT_TRUE(m_pTarsa->IsOpen());            // the connection stays up
    EXPECT_EQ(m_pTarsa->Open(m_openParam), -5);  // the sequence ran again, and failed again
    EXPECT_EQ(SentTriples(), (std::vector<std::string>{"1-1-1", "1-1-1"}));

    EXPECT_EQ(m_pTarsa->Open(m_openParam), 0);  // the third time it completes
    std::vector<std::string> expected = {"1-1-1", "1-1-1"};
    expected.insert(expected.end(), kInitialSequence.begin(), kInitialSequence.end());
    EXPECT_EQ(SentTriples(), expected);
    EXPECT_EQ(m_sim.ConnectionCount(), 1u);

    // Closed and opened again after a failure: the sequence runs on the new link.
    m_sim.SetScript({1, 1, 1}, refuse);
    ASSERT_NE(CreateForSim(), nullptr);
    m_sim.ClearReceived();
    EXPECT_EQ(m_pTarsa->Open(m_openParam), -5);
    m_pTarsa->Close();
    EXPECT_EQ(m_pTarsa->Open(m_openParam), -5);
    EXPECT_EQ(m_pTarsa->Open(m_openParam), 0);
    EXPECT_EQ(SentTriples().back(), kInitialSequence.back());
}

TEST_F(SimDeviceTest, FailuresInsideTheSequenceAreNamed)
{
    struct SCase {
        tarsasim::Triple failing;
        char const* line;
        size_t sent;  // frames sent before the sequence stopped
    };
    for (SCase c : {SCase{{1, 12, 2}, "Get System Status Failed!", 2}, SCase{{2, 7, 3}, "Update ROI Failed!", 3},
                    SCase{{8, 3, 2}, "Update QMatrix Failed!", 4}}) {
        CLogCapture log;
        m_sim.ClearScripts();
        m_sim.ClearReceived();
        tarsasim::CommandScript refuse;
        refuse.statuses = {-9};
        m_sim.SetScript(c.failing, refuse);
        ASSERT_NE(CreateForSim(), nullptr);
        EXPECT_EQ(m_pTarsa->Open(m_openParam), -9);
        EXPECT_EQ(log.CountExact(c.line, KoLogUtils::c_nLogError), 1) << c.line;
        EXPECT_EQ(log.CountExact("Update Device Info Failed", KoLogUtils::c_nLogError), 1) << c.line;
        EXPECT_EQ(m_sim.Received().size(), c.sent) << c.line;
        KoSafeRelease(&m_pDevice);
        ASSERT_TRUE(m_sim.WaitForDisconnect(5000));
    }
}

TEST_F(SimDeviceTest, FailedVersionRequestDoesNotStopTheSequence)
{
    CLogCapture log;
    tarsasim::CommandScript refuse;
    refuse.statuses = {-3};
    m_sim.SetScript({7, 11, 2}, refuse);
    ASSERT_NE(CreateAndOpen(), nullptr);
    EXPECT_EQ(SentTriples(), kInitialSequence);
    EXPECT_EQ(log.CountExact("Get Version Failed", KoLogUtils::c_nLogError), 1);
    EXPECT_EQ(log.Count(" Ver:"), 0);  // nothing logged from the zero record
    EXPECT_STREQ(m_pTarsa->GetDeviceInfo()->szDeviceID, "discovered-id");
}

// A version reply with fewer records than the identifier's keeps the
// discovered identifier, the key of the private data scrambling (it used to be
// cleared: custom data then went out unscrambled). A full reply replaces it.
TEST_F(SimDeviceTest, ShortVersionReplyKeepsTheDeviceIdentifier)
{
    m_sim.SetHandler({7, 11, 2}, [](tarsasim::DeviceState&, tarsasim::Frame const& request) {
        std::vector<uint8_t> payload(200, 0);  // two records: App and Camera
        std::memcpy(payload.data(), "App 9", 5);
        tarsasim::CommandReply reply;
        reply.AddData(request, payload);
        return reply;
    });
    CLogCapture log;
    ASSERT_NE(CreateAndOpen(), nullptr);
    EXPECT_EQ(log.CountExact("App Ver:App 9", KoLogUtils::c_nLogInfo), 1);
    EXPECT_STREQ(m_pTarsa->GetDeviceInfo()->szDeviceID, "discovered-id");
    std::vector<uint8_t> data = {1, 2, 3};
    ASSERT_EQ(m_pTarsa->WriteCustomData(0, data.data(), 3), 0);
    std::vector<uint8_t> const* stored = nullptr;
    std::vector<uint8_t> sent;
    m_sim.UpdateState([&](tarsasim::DeviceState& state) {
        stored = tarsasim::FindValue(state, tarsasim::kCustomDataKey);
        if (stored != nullptr) {
            sent = *stored;
        }
    });
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], 1 ^ 'd');  // scrambled with "discovered-id"
    EXPECT_EQ(sent[2], 3 ^ 's');
}

TEST_F(SimDeviceTest, OpenOnAnAddressWithoutDeviceFails)
{
    const std::string address = m_sim.Address();
    m_sim.Stop();
    m_pTarsa = Create(MakeDeviceInfo(address.c_str()));
    ASSERT_NE(m_pTarsa, nullptr);
    EXPECT_EQ(m_pTarsa->Open(m_openParam), c_nKoConnectFailed);
    EXPECT_FALSE(m_pTarsa->IsOpen());
    SKoNLTarsaDeviceInfoEx info = MakeDeviceInfo(address.c_str());
    EXPECT_EQ(KoResetTarsaDevice(info, m_pSurfacePool, m_pMemPool), c_nKoConnectFailed);
}

TEST_F(SimDeviceTest, OpenWithoutParameterIsRefused)
{
    ASSERT_NE(CreateForSim(), nullptr);
    EXPECT_EQ(m_pTarsa->Open(nullptr), c_nKoInvalidArgument);
    EXPECT_FALSE(m_pTarsa->IsOpen());
}

TEST_F(SimDeviceTest, ResetSendsTheRestartCommand)
{
    SKoNLTarsaDeviceInfoEx info = MakeDeviceInfo(m_sim.Address().c_str());
    EXPECT_EQ(KoResetTarsaDevice(info, m_pSurfacePool, m_pMemPool), 0);
    EXPECT_EQ(SentTriples(), std::vector<std::string>{"3-10-1"});
    tarsasim::CommandScript refuse;
    refuse.statuses = {-12};
    m_sim.SetScript({3, 10, 1}, refuse);
    EXPECT_EQ(KoResetTarsaDevice(info, m_pSurfacePool, m_pMemPool), -12);
}

TEST_F(SimDeviceTest, LostLinkIsReportedAndIsOpenTurnsFalse)
{
    ASSERT_NE(CreateAndOpen(), nullptr);
    CCountingNotify* notify = new CCountingNotify();
    m_pTarsa->SetNotify(notify);
    m_sim.DropConnection();
    for (int i = 0; i < 500 && m_pTarsa->IsOpen(); ++i) {
        KoSleep(10);
    }
    EXPECT_FALSE(m_pTarsa->IsOpen());
    EXPECT_EQ(notify->Codes(), std::vector<unsigned int>{4});
    ASSERT_TRUE(m_sim.WaitForDisconnect(5000));
    // Reconnect makes a new connection; Open then has nothing to do.
    EXPECT_EQ(m_pTarsa->Reconnect(), 0);
    EXPECT_TRUE(m_pTarsa->IsOpen());
    EXPECT_EQ(m_pTarsa->Reconnect(), 0);
    // The simulator accepts on its own thread: wait until it has seen the host.
    ASSERT_TRUE(m_sim.WaitForConnection(5000));
    EXPECT_EQ(m_sim.ConnectionCount(), 2u);
    m_pTarsa->SetNotify(nullptr);
    KoSafeRelease(&notify);
}

TEST_F(SimDeviceTest, WorkStatusReportsReachTheSink)
{
    ASSERT_NE(CreateAndOpen(), nullptr);
    CCountingNotify* notify = new CCountingNotify();
    m_pTarsa->SetNotify(notify);
    EXPECT_EQ(notify->AddRef(), 2u);  // the device holds one reference
    notify->Release();
    ASSERT_TRUE(m_sim.PushExceptionReport(4, 1, 9));  // memory full
    ASSERT_TRUE(m_sim.PushExceptionReport(1, 0, 3));  // eye unstable
    for (int i = 0; i < 500 && notify->Codes().size() < 2; ++i) {
        KoSleep(10);
    }
    EXPECT_EQ(notify->Codes(), (std::vector<unsigned int>{7, 6}));
    m_pTarsa->SetNotify(nullptr);
    EXPECT_EQ(notify->AddRef(), 1u);  // given back
    notify->Release();
    KoSafeRelease(&notify);
}

}  // namespace
