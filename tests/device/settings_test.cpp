// Camera and algorithm settings against the simulated device: the payload
// of every setter, queries read back, detect regions with their cache and
// busy retry, exposure thresholds and the 3D model parameters.
#include <gtest/gtest.h>

#include <functional>

#include "device/log_capture.h"
#include "device/settings_fixture.h"
#include "tarsa/status.h"

namespace {

using SettingsTest = OpenedDeviceTest;

// ---- detection regions ----------------------------------------------------------------

TEST_F(SettingsTest, RegionsEqualToTheCacheAreNotSent)
{
    // The open sequence read the simulator's regions into the cache.
    SKoNLROIRect left{0, 1280, 0, 1024};
    SKoNLROIRect right{0, 1280, 0, 1024};
    // A skipped send returns 0 just like an accepted one, so the status alone can't tell them
    // apart. Only the empty record of received frames shows that the cache matched both regions.
    EXPECT_EQ(m_pTarsa->SetDetectROI(left, right), 0);
    EXPECT_TRUE(m_sim.Received().empty());

    // One differing field is enough to send.
    right.nHeight = 1000;
    EXPECT_EQ(m_pTarsa->SetDetectROI(left, right), 0);
    // Both regions go out in 2-3-1 although only the right one changed. The 2-7-3 that follows is
    // the query GetDetectROI depends on; it refreshes the cache once the device has accepted the
    // new regions.
    EXPECT_EQ(SentTriples(), (std::vector<std::string>{"2-3-1", "2-7-3"}));
}

// The script holds two busy answers, so the first two sends fail and the third succeeds. The
// caller sees 0, and the refresh query is sent once, after the accepted attempt, not after each
// failure.
TEST_F(SettingsTest, BusyRegionsAreSentThreeTimesAndTheCacheRefreshed)
{
    CLogCapture log;
    tarsasim::CommandScript busy;
    busy.statuses = {c_nKoDeviceBusy, c_nKoDeviceBusy};
    m_sim.SetScript({2, 3, 1}, busy);
    const SKoNLROIRect left{10, 600, -20, 400};
    const SKoNLROIRect right{30, 500, 40, 300};
    EXPECT_EQ(m_pTarsa->SetDetectROI(left, right), 0);

    EXPECT_EQ(SentTriples(), (std::vector<std::string>{"2-3-1", "2-3-1", "2-3-1", "2-7-3"}));
    // The payload is the four words of the left region followed by the four of the right, each in
    // field order from nX to nHeight. A negative offset travels as its 32-bit two's complement, so
    // -20 becomes 0xFFFFFFEC.
    const std::vector<uint8_t> regions = Words({10, 600, static_cast<uint32_t>(-20), 400, 30, 500, 40, 300});
    for (auto const& payload : Payloads(2, 3, 1)) {
        EXPECT_EQ(payload, regions);
    }
    // The warning is written once for the whole retry and carries the number of failed attempts,
    // here 2. The assertion must stop the test on a mismatch, because the next line indexes the
    // first matching line.
    ASSERT_EQ(log.Count(": Failed Times 2", KoLogUtils::c_nLogWarning), 1);
    // Searching backwards from position 0 can only match at the very start, so this checks that
    // the line begins with the device prefix.
    EXPECT_EQ(log.Lines(": Failed Times 2")[0].rfind("Device 0x", 0), 0u);

    // The refreshed cache holds the new regions: setting them again sends nothing.
    m_sim.ClearReceived();
    EXPECT_EQ(m_pTarsa->SetDetectROI(left, right), 0);
    EXPECT_TRUE(m_sim.Received().empty());
}

TEST_F(SettingsTest, RefusedRegionsLeaveTheCache)
{
    // Refuse queues sixteen copies of the status, so a retry would be refused as well and show up
    // as a second 2-3-1. Any status other than busy has to come back after a single attempt.
    Refuse({2, 3, 1}, -20001);
    const SKoNLROIRect left{1, 2, 3, 4};
    EXPECT_EQ(m_pTarsa->SetDetectROI(left, left), -20001);
    EXPECT_EQ(SentTriples(), (std::vector<std::string>{"2-3-1"}));  // no retry, no refresh
    // The cache still holds the regions read at open: setting those sends nothing.
    m_sim.ClearReceived();
    // If the refused 1, 2, 3, 4 had been stored, these regions would differ from the cache and be
    // sent. Silence here proves that the cache is updated only after the device accepts.
    const SKoNLROIRect opened{0, 1280, 0, 1024};
    EXPECT_EQ(m_pTarsa->SetDetectROI(opened, opened), 0);
    EXPECT_TRUE(m_sim.Received().empty());
}

TEST_F(SettingsTest, GetDetectROIAsksTheDeviceAndKeepsOutputsOnFailure)
{
    // The simulator's state is changed without going through the driver, so its cache still holds
    // the regions from open. Getting 5 to 12 back shows that the query doesn't answer from the
    // cache.
    m_sim.UpdateState([](tarsasim::DeviceState& s) {
        s.leftRegion.words = {{5, 6, 7, 8}};
        s.rightRegion.words = {{9, 10, 11, 12}};
    });
    SKoNLROIRect left{};
    SKoNLROIRect right{};
    ASSERT_EQ(m_pTarsa->GetDetectROI(left, right), 0);
    EXPECT_EQ(left.nX, 5);
    EXPECT_EQ(left.nHeight, 8);
    EXPECT_EQ(right.nX, 9);
    EXPECT_EQ(right.nHeight, 12);

    Refuse({2, 7, 3}, -20002);
    SKoNLROIRect untouched{1, 1, 1, 1};
    EXPECT_EQ(m_pTarsa->GetDetectROI(untouched, untouched), -20002);
    EXPECT_EQ(untouched.nX, 1);
}

// ---- exposure with the busy retry -----------------------------------------------------

TEST_F(SettingsTest, ExposureBusyThreeTimesIsReturned)
{
    CLogCapture log;
    tarsasim::CommandScript busy;
    // Three busy answers use up all the attempts: the driver sends three times in total, then
    // returns the busy status itself. With one answer fewer, the third send would succeed, as in
    // the regions test.
    busy.statuses = {c_nKoDeviceBusy, c_nKoDeviceBusy, c_nKoDeviceBusy};
    m_sim.SetScript({4, 16, 1}, busy);
    EXPECT_EQ(m_pTarsa->SetExpose(KoExposeManual, 3500), c_nKoDeviceBusy);
    auto sent = Payloads(4, 16, 1);
    ASSERT_EQ(sent.size(), 3u);
    // The payload is the mode word, with manual as 1, then the exposure value. Checking the last
    // frame shows that a retry repeats the full payload.
    EXPECT_EQ(sent[2], Words({1, 3500}));
    // Giving up is logged as a single error with the status. The warning that counts failed
    // attempts belongs to a retry that succeeds in the end, so it must be absent here.
    EXPECT_EQ(log.Count(": Execute Failed: -10014", KoLogUtils::c_nLogError), 1);
    EXPECT_EQ(log.Count("Failed Times"), 0);
}

TEST_F(SettingsTest, ExposureIsReadBack)
{
    ASSERT_EQ(m_pTarsa->SetExpose(KoExposeManual, 4200), 0);
    // The outputs start as automatic and 0, unlike the manual 4200 just set, so a query that wrote
    // nothing would be caught.
    EKoNLExposeMode mode = KoExposeAuto;
    unsigned int value = 0;
    EXPECT_EQ(m_pTarsa->GetExpose(mode, value), 0);
    EXPECT_EQ(mode, KoExposeManual);
    EXPECT_EQ(value, 4200u);
}

// ---- payloads of the setters ----------------------------------------------------------

struct SSetterCase {
    // This becomes part of the test's name, so googletest needs it to be unique within the suite
    // and made of letters and digits.
    char const* name;
    // The device is a parameter and not a capture because the cases are built before any fixture
    // has opened one.
    std::function<int(CKoTarsaDevice*)> call;
    tarsasim::Triple triple;
    std::vector<uint8_t> payload;
};

class SetterPayload : public SettingsTest, public ::testing::WithParamInterface<SSetterCase> {};

TEST_P(SetterPayload, SendsOneCommandWithItsPayload)
{
    SSetterCase const& c = GetParam();
    EXPECT_EQ(c.call(m_pTarsa), 0);
    // The total is checked before filtering by identity. The filtered list alone would miss an
    // extra command sent under another triple.
    ASSERT_EQ(m_sim.Received().size(), 1u);
    auto sent = Payloads(c.triple.group, c.triple.item, c.triple.action);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], c.payload);
}

// Sixteen different values expose a swapped order, and the fraction in the last one would be lost
// in any conversion to integers. As doubles they take 16 * 8 = 128 bytes.
const std::vector<double> c_Calib = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16.5};

// The 3D model settings share the triple 6-1-3 and are told apart by their first word: 0 for the
// distance, 1 for model data, 2 for the thresholds and 3 for the minimum side. A new model case
// needs that word in front of its values; the thresholds, for example, are one word and three
// doubles, 4 + 24 = 28 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetterPayload,
    ::testing::Values(
        // Flags the device reads as one byte carry the byte itself.
        SSetterCase{"AccIsOneByte", [](CKoTarsaDevice* d) { return d->EnableAcc(2); }, {6, 19, 1}, {2}},
        SSetterCase{"DynamicROIIsOneByte", [](CKoTarsaDevice* d) { return d->EnableDynamicROI(3); }, {6, 18, 1}, {3}},
        // On/off words are 0 or 1 whatever the argument.
        SSetterCase{"TransPicModeIsZeroOrOne", [](CKoTarsaDevice* d) { return d->EnableTransPicMode(2); },
                    {1, 11, 3}, Words({1})},
        SSetterCase{"EyeROIOff", [](CKoTarsaDevice* d) { return d->EnableEyeROI(false); }, {7, 19, 1}, Words({0})},
        SSetterCase{"EdgeImageOn", [](CKoTarsaDevice* d) { return d->EnableEdgeImage(true); }, {4, 17, 1},
                    Words({1})},
        // The others widen their argument unchanged.
        SSetterCase{"AWBWidensTheByte", [](CKoTarsaDevice* d) { return d->EnableAWB(2); }, {4, 13, 1}, Words({2})},
        SSetterCase{"Denoise", [](CKoTarsaDevice* d) { return d->EnableDenoise(5); }, {4, 15, 1}, Words({5})},
        SSetterCase{"FrameRate", [](CKoTarsaDevice* d) { return d->SetFrameRate(60000); }, {6, 17, 1},
                    Words({60000})},
        SSetterCase{"TriggerMode", [](CKoTarsaDevice* d) { return d->SetTriggerMode(0x80000001u); }, {6, 36, 1},
                    Words({0x80000001u})},
        SSetterCase{"LaserDetectMode", [](CKoTarsaDevice* d) { return d->SetLaserDetectMode(200); }, {6, 33, 3},
                    Words({200})},
        SSetterCase{"DetectObjectCount", [](CKoTarsaDevice* d) { return d->SetDetectObjectCount(12); }, {8, 22, 1},
                    Words({12})},
        SSetterCase{"CameraGainSendsOnlyTheGain", [](CKoTarsaDevice* d) { return d->SetCameraGain(7, 300); },
                    {3, 15, 1}, Words({300})},
        SSetterCase{"DetectMode", [](CKoTarsaDevice* d) { return d->SetDetectMode(4); }, {6, 21, 1}, Words({4})},
        SSetterCase{"DetectThres", [](CKoTarsaDevice* d) { return d->SetDetectThres(-3, 70); }, {2, 2, 1},
                    Words({static_cast<uint32_t>(-3), 70})},
        SSetterCase{"EnhancedDetection", [](CKoTarsaDevice* d) { return d->EnableEnhancedDetection(9); },
                    {6, 22, 1}, Words({9})},
        SSetterCase{"LowLevelLaser", [](CKoTarsaDevice* d) { return d->EnableLowLevelLaserDetect(1); }, {6, 23, 1},
                    Words({1})},
        SSetterCase{"Gap", [](CKoTarsaDevice* d) { return d->SetGap(77); }, {3, 14, 1}, Words({77})},
        SSetterCase{"RobotCalibIs128Bytes",
                    [](CKoTarsaDevice* d) {
                        // The shared vector is const, so its data() gives a pointer to const. The
                        // copy provides a writable pointer for the call.
                        std::vector<double> calib = c_Calib;
                        return d->SetRobotCalibParam(calib.data());
                    },
                    {6, 32, 1},
                    DoubleBytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16.5})},
        SSetterCase{"ModelThres", [](CKoTarsaDevice* d) { return d->Set3DModelThres(0.5, -1.25, 3); }, {6, 1, 3},
                    Concat({Words({2}), DoubleBytes({0.5, -1.25, 3})})},
        SSetterCase{"ModelMinSide", [](CKoTarsaDevice* d) { return d->Set3DModelMinSide(-15); }, {6, 1, 3},
                    Words({3, static_cast<uint32_t>(-15)})}),
    [](::testing::TestParamInfo<SSetterCase> const& info) { return info.param.name; });

// ---- queries ----------------------------------------------------------------------------

TEST_F(SettingsTest, QueriesReadWhatTheDeviceHolds)
{
    ASSERT_EQ(m_pTarsa->EnableAWB(0), 0);
    ASSERT_EQ(m_pTarsa->SetFrameRate(0xABCD), 0);
    ASSERT_EQ(m_pTarsa->SetTriggerMode(1), 0);
    ASSERT_EQ(m_pTarsa->SetCameraGain(0, 0x1234), 0);
    ASSERT_EQ(m_pTarsa->SetDetectThres(-9, 11), 0);
    ASSERT_EQ(m_pTarsa->EnableEyeROI(true), 0);
    ASSERT_EQ(m_pTarsa->EnableEdgeImage(true), 0);
    ASSERT_EQ(m_pTarsa->SetGap(654), 0);
    std::vector<double> calib = c_Calib;
    ASSERT_EQ(m_pTarsa->SetRobotCalibParam(calib.data()), 0);

    unsigned char awb = 7;
    EXPECT_EQ(m_pTarsa->IsEnableAWB(awb), 0);
    EXPECT_EQ(awb, 0);
    unsigned short rate = 0;
    EXPECT_EQ(m_pTarsa->GetFrameRate(rate), 0);
    EXPECT_EQ(rate, 0xABCD);
    unsigned int trigger = 0;
    EXPECT_EQ(m_pTarsa->GetTriggerMode(trigger), 0);
    EXPECT_EQ(trigger, 1u);  // the software trigger: a mode the simulated device applies
    unsigned short gain = 0;
    // The gain was set with first argument 0 and is read with 1, yet the same value comes back.
    // The setter doesn't send that argument, so it can't select a separate gain.
    EXPECT_EQ(m_pTarsa->GetCameraGain(1, gain), 0);
    EXPECT_EQ(gain, 0x1234);
    int first = 0;
    int second = 0;
    EXPECT_EQ(m_pTarsa->GetDetectThres(first, second), 0);
    EXPECT_EQ(first, -9);
    EXPECT_EQ(second, 11);
    bool eyeRoi = false;
    EXPECT_EQ(m_pTarsa->IsEnableEyeROI(eyeRoi), 0);
    EXPECT_TRUE(eyeRoi);
    bool edge = false;
    EXPECT_EQ(m_pTarsa->IsEnableEdgeImage(edge), 0);
    EXPECT_TRUE(edge);
    int status = 1;
    // The gap is the return value and the status goes through the pointer, the reverse of the
    // queries above. Starting the status at 1 shows that success writes 0.
    EXPECT_EQ(m_pTarsa->GetGap(&status), 654);
    EXPECT_EQ(status, 0);
    double readCalib[16] = {};
    EXPECT_EQ(m_pTarsa->GetRobotCalibParam(readCalib), 0);
    EXPECT_EQ(std::vector<double>(readCalib, readCalib + 16), c_Calib);
}

// These queries return the value itself, and a failure returns 0, which also means off. Only the
// status pointer separates the two, so a caller that passes null can't tell a refused query from a
// cleared flag.
TEST_F(SettingsTest, FlagQueriesReturnTheFlagAndReportTheStatus)
{
    ASSERT_EQ(m_pTarsa->EnableEnhancedDetection(1), 0);
    EXPECT_EQ(m_pTarsa->IsEnableEnhancedDetection(nullptr), 1);  // no status pointer needed
    ASSERT_EQ(m_pTarsa->EnableTransPicMode(1), 0);
    int status = 5;
    EXPECT_EQ(m_pTarsa->IsEnableTransPicMode(&status), 1);
    EXPECT_EQ(status, 0);

    Refuse({6, 23, 2}, -20003);
    status = 5;
    EXPECT_EQ(m_pTarsa->IsEnableLowLevelLaserDetect(&status), 0);
    EXPECT_EQ(status, -20003);
    Refuse({3, 14, 2}, -20004);
    EXPECT_EQ(m_pTarsa->GetGap(&status), 0);
    EXPECT_EQ(status, -20004);
}

TEST_F(SettingsTest, FailedQueriesLeaveTheirOutputs)
{
    // The refused triple must be that of the query, which may use another item than its setter:
    // exposure is set with 4-16-1 but read with 4-18-2. Frame rate and calibration keep their item
    // and change only the action.
    Refuse({4, 18, 2}, -20005);
    Refuse({6, 17, 2}, -20005);
    Refuse({6, 32, 2}, -20005);
    EKoNLExposeMode mode = static_cast<EKoNLExposeMode>(9);
    unsigned int value = 99;
    EXPECT_EQ(m_pTarsa->GetExpose(mode, value), -20005);
    EXPECT_EQ(mode, static_cast<EKoNLExposeMode>(9));
    EXPECT_EQ(value, 99u);
    unsigned short rate = 99;
    EXPECT_EQ(m_pTarsa->GetFrameRate(rate), -20005);
    EXPECT_EQ(rate, 99);
    double calib[16];
    std::memset(calib, 0x5A, sizeof(calib));
    EXPECT_EQ(m_pTarsa->GetRobotCalibParam(calib), -20005);
    // Byte 127 is the last of the 128 in the array, so a full copy of zeros or of partial data
    // over the buffer would replace the 0x5A pattern there.
    EXPECT_EQ(reinterpret_cast<unsigned char*>(calib)[127], 0x5A);
}

TEST_F(SettingsTest, NullArraysAreRefusedWithoutSending)
{
    // The null check comes before any traffic, so the driver itself gives this answer and the
    // record stays empty for all three calls.
    EXPECT_EQ(m_pTarsa->SetRobotCalibParam(nullptr), c_nKoInvalidArgument);
    EXPECT_EQ(m_pTarsa->GetRobotCalibParam(nullptr), c_nKoInvalidArgument);
    EXPECT_EQ(m_pTarsa->GetQMatrix(nullptr), c_nKoInvalidArgument);
    EXPECT_TRUE(m_sim.Received().empty());
}

// ---- exposure thresholds ----------------------------------------------------------------

struct SThresCase {
    char const* name;
    EKoExposeThresType type;
    int32_t typeStatus;  // what the device answers to the type command
    int expected;
    // Each list holds one entry per frame expected. An empty list means that the command must not
    // be sent at all, which differs from a frame with an empty payload.
    std::vector<std::vector<uint8_t>> typePayloads;
    std::vector<std::vector<uint8_t>> valuePayloads;
};

class ExposeThres : public SettingsTest, public ::testing::WithParamInterface<SThresCase> {};

// Setting a threshold takes up to two commands. The type goes first as 7-21-1; the value follows
// as 7-23-1 only if the device accepted the type and the type is 0. With type 1 the 500 passed in
// is dropped and the call still returns 0.
TEST_P(ExposeThres, SendsTheValueOnlyForTypeZero)
{
    SThresCase const& c = GetParam();
    if (c.typeStatus != 0) {
        Refuse({7, 21, 1}, c.typeStatus);
    }
    EXPECT_EQ(m_pTarsa->SetExposeThres(c.type, 500), c.expected);
    EXPECT_EQ(Payloads(7, 21, 1), c.typePayloads);
    EXPECT_EQ(Payloads(7, 23, 1), c.valuePayloads);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExposeThres,
                         ::testing::Values(SThresCase{"TypeOneSendsOnlyTheType", KoExposeThresAuto, 0, 0,
                                                      {Words({1})}, {}},
                                           SThresCase{"TypeZeroSendsTheValue", KoExposeThresValue, 0, 0,
                                                      {Words({0})}, {Words({500})}},
                                           SThresCase{"RefusedTypeStopsThere", KoExposeThresValue, -20006, -20006,
                                                      {Words({0})}, {}}),
                         [](::testing::TestParamInfo<SThresCase> const& info) { return info.param.name; });

TEST_F(SettingsTest, ExposureThresholdIsReadBackFromBothQueries)
{
    ASSERT_EQ(m_pTarsa->SetExposeThres(KoExposeThresValue, 812), 0);
    EKoExposeThresType type = KoExposeThresAuto;
    unsigned int value = 0;
    EXPECT_EQ(m_pTarsa->GetExposeThres(type, value), 0);
    EXPECT_EQ(type, KoExposeThresValue);
    EXPECT_EQ(value, 812u);
    // The type and the value are each read with a query of their own, type first, under items 20
    // and 22 where the setters use 21 and 23.
    EXPECT_EQ(SentTriples(), (std::vector<std::string>{"7-21-1", "7-23-1", "7-20-2", "7-22-2"}));

    // When the second query fails, neither output changes.
    Refuse({7, 22, 2}, -20007);
    // The device still holds type 0 and 812, so the outputs are reset to something else. The first
    // query succeeds here; were its answer written at once, the type would change although the
    // call fails.
    type = KoExposeThresAuto;
    value = 1;
    EXPECT_EQ(m_pTarsa->GetExposeThres(type, value), -20007);
    EXPECT_EQ(type, KoExposeThresAuto);
    EXPECT_EQ(value, 1u);
}

// ---- 3D model ------------------------------------------------------------------------

TEST_F(SettingsTest, ModelDistanceIsCheckedAndSentOnlyWhenItChanges)
{
    // The first distance must be strictly below the second, so an equal pair is refused too.
    // Negative distances are allowed, as the range -50 to 50 further down shows.
    EXPECT_EQ(m_pTarsa->Set3DModelDetectDistance(100, 100), c_nKoInvalidArgument);
    EXPECT_EQ(m_pTarsa->Set3DModelDetectDistance(500, 100), c_nKoInvalidArgument);
    EXPECT_TRUE(m_sim.Received().empty());

    EXPECT_EQ(m_pTarsa->Set3DModelDetectDistance(100, 500), 0);
    EXPECT_EQ(SentTriples(), (std::vector<std::string>{"1-3-3", "6-1-3"}));
    // The inner braces stand for one frame with no payload, not for no frames. This command has to
    // be accepted before the distance itself is sent.
    EXPECT_EQ(Payloads(1, 3, 3), (std::vector<std::vector<uint8_t>>{{}}));
    EXPECT_EQ(Payloads(6, 1, 3), (std::vector<std::vector<uint8_t>>{Words({0, 100, 500})}));

    m_sim.ClearReceived();
    // The same range again returns 0 without a frame, because the driver compares it with the
    // range stored after the last success.
    EXPECT_EQ(m_pTarsa->Set3DModelDetectDistance(100, 500), 0);
    EXPECT_TRUE(m_sim.Received().empty());
}

TEST_F(SettingsTest, ModelDistanceIsNotStoredWhenTheDeviceRefuses)
{
    Refuse({1, 3, 3}, -20008);
    EXPECT_EQ(m_pTarsa->Set3DModelDetectDistance(-50, 50), -20008);
    EXPECT_EQ(SentTriples(), (std::vector<std::string>{"1-3-3"}));

    // Refusals stay queued in the simulator, so without clearing them 1-3-3 would fail again and
    // the second command would never be reached. This half covers a refusal after the first
    // command has been accepted.
    m_sim.ClearScripts();
    Refuse({6, 1, 3}, -20009);
    EXPECT_EQ(m_pTarsa->Set3DModelDetectDistance(-50, 50), -20009);

    // Nothing was stored, so the same range is sent again.
    m_sim.ClearScripts();
    m_sim.ClearReceived();
    EXPECT_EQ(m_pTarsa->Set3DModelDetectDistance(-50, 50), 0);
    EXPECT_EQ(SentTriples(), (std::vector<std::string>{"1-3-3", "6-1-3"}));
}

TEST_F(SettingsTest, ModelDataHoldsEveryDescriptorWithItsOwnSize)
{
    SKoNL3DPoint firstA[2] = {{1, 2, 3}, {4, 5, 6}};
    SKoNL3DPoint secondA[1] = {{-1, -2, -3}};
    double valuesA[3] = {0.25, 0.5, 0.75};
    int32_t group0[2] = {7, 8};
    int32_t group1[1] = {-9};
    // A group gives its count before its array, while the lists in a descriptor give the array
    // before the count.
    SKoNL3DObjectGroup groupsA[2] = {{2, group0}, {1, group1}};
    SKoNL3DPoint firstB[1] = {{10, 20, 30}};
    // A null array with a count of 0 is a valid empty list. It still takes a count word of 0 in
    // the payload.
    SKoNL3DObjectDesc objects[2] = {
        {41, firstA, 2, secondA, 1, valuesA, 3, groupsA, 2},
        {-42, firstB, 1, nullptr, 0, nullptr, 0, nullptr, 0},
    };
    ASSERT_EQ(m_pTarsa->Set3DModelData(objects, 2), 0);

    // The size word covers the four count words, the points and the values; the 2 in its formula
    // is those count words, 4 * 4 = 16 bytes or two doubles. Group contents are not included: the
    // first descriptor has 132 bytes after its identifier, 112 plus 12 and 8 for its two groups.
    // Lists are packed without padding, so one of them can start off an 8-byte boundary.
    const std::vector<uint8_t> expected = Concat({
        Words({1, 2}),  // model data, two descriptors
        // first: size ((2 + 1) * 3 + 3 + 2) * 8 = 112, identifier 41
        Words({112, 41}),
        Words({2}), DoubleBytes({1, 2, 3, 4, 5, 6}),
        Words({1}), DoubleBytes({-1, -2, -3}),
        Words({3}), DoubleBytes({0.25, 0.5, 0.75}),
        Words({2}), Words({2, 7, 8}), Words({1, static_cast<uint32_t>(-9)}),
        // second: size ((1 + 0) * 3 + 0 + 2) * 8 = 40, identifier -42
        Words({40, static_cast<uint32_t>(-42)}),
        Words({1}), DoubleBytes({10, 20, 30}),
        Words({0}), Words({0}), Words({0}),
    });
    auto sent = Payloads(6, 1, 3);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], expected);
}

TEST_F(SettingsTest, ModelDataLargerThanTheInitialBufferIsSentWhole)
{
    std::vector<SKoNL3DPoint> points(1000);
    for (size_t i = 0; i < points.size(); ++i) {
        // The index serves as the first coordinate, so the last point can be recognised by its 999
        // and a lost or shifted block would show.
        points[i] = {static_cast<double>(i), 0.5, -0.5};
    }
    SKoNL3DObjectDesc object = {1, points.data(), 1000, nullptr, 0, nullptr, 0, nullptr, 0};
    ASSERT_EQ(m_pTarsa->Set3DModelData(&object, 1), 0);
    auto sent = Payloads(6, 1, 3);
    ASSERT_EQ(sent.size(), 1u);
    // The parts are 8 bytes for the kind and descriptor count, 12 for size, identifier and point
    // count, 1000 * 24 for the points, and 12 for the three empty lists. Stepping back over those
    // last 12 bytes leads to the final point.
    ASSERT_EQ(sent[0].size(), 8u + 12u + 24000u + 12u);
    EXPECT_EQ(std::vector<uint8_t>(sent[0].end() - 12 - 24, sent[0].end() - 12), DoubleBytes({999, 0.5, -0.5}));
}

TEST_F(SettingsTest, InvalidModelDataIsRefusedWithoutSending)
{
    // This descriptor claims no items, so the refusals that use it come from the descriptor count
    // alone: 0 and -1 are both invalid.
    SKoNL3DObjectDesc good = {1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0};
    EXPECT_EQ(m_pTarsa->Set3DModelData(nullptr, 1), c_nKoInvalidArgument);
    EXPECT_EQ(m_pTarsa->Set3DModelData(&good, 0), c_nKoInvalidArgument);
    EXPECT_EQ(m_pTarsa->Set3DModelData(&good, -1), c_nKoInvalidArgument);
    // A list that claims items without an array, or a negative count.
    SKoNL3DObjectDesc missing = {1, nullptr, 3, nullptr, 0, nullptr, 0, nullptr, 0};
    EXPECT_EQ(m_pTarsa->Set3DModelData(&missing, 1), c_nKoInvalidArgument);
    SKoNL3DObjectDesc negative = {1, nullptr, 0, nullptr, 0, nullptr, -2, nullptr, 0};
    EXPECT_EQ(m_pTarsa->Set3DModelData(&negative, 1), c_nKoInvalidArgument);
    SKoNL3DObjectGroup badGroup = {4, nullptr};
    // The group list itself is consistent, one group and a valid pointer. The refusal comes from
    // inside the group, which claims four entries without an array, so validation has to go down
    // to that level.
    SKoNL3DObjectDesc group = {1, nullptr, 0, nullptr, 0, nullptr, 0, &badGroup, 1};
    EXPECT_EQ(m_pTarsa->Set3DModelData(&group, 1), c_nKoInvalidArgument);
    EXPECT_TRUE(m_sim.Received().empty());
}

// ---- refused while streaming ------------------------------------------------------------

TEST_F(SettingsTest, BusyOperationsAreRefusedWhileCapturing)
{
    ASSERT_EQ(m_pTarsa->StartCapture(), 0);
    ASSERT_TRUE(m_pTarsa->IsAutoDetecting());
    // Starting the capture may send frames of its own; they are dropped so that the later check
    // for an empty record concerns the refused calls only.
    m_sim.ClearReceived();

    const SKoNLROIRect region{1, 2, 3, 4};
    EKoNLExposeMode mode;
    unsigned int value;
    unsigned char byte;
    unsigned short rate;
    double calib[16] = {};
    SKoNL3DObjectDesc object = {1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0};
    // The arguments would be acceptable otherwise: the region differs from the cached one and 1 is
    // below 2. That leaves the running capture as the reason for refusal. Reading queries are in
    // the list as well as setters.
    const std::vector<std::function<int()>> busy = {
        [&] { return m_pTarsa->SetDetectROI(region, region); },
        [&] { return m_pTarsa->SetExpose(KoExposeAuto, 1); },
        [&] { return m_pTarsa->GetExpose(mode, value); },
        [&] { return m_pTarsa->EnableAWB(1); },
        [&] { return m_pTarsa->IsEnableAWB(byte); },
        [&] { return m_pTarsa->SetFrameRate(1); },
        [&] { return m_pTarsa->GetFrameRate(rate); },
        [&] { return m_pTarsa->EnableAcc(1); },
        [&] { return m_pTarsa->EnableDenoise(1); },
        [&] { return m_pTarsa->EnableTransPicMode(1); },
        [&] { return m_pTarsa->EnableDynamicROI(1); },
        [&] { return m_pTarsa->SetTriggerMode(1); },
        [&] { return m_pTarsa->GetTriggerMode(value); },
        [&] { return m_pTarsa->Set3DModelDetectDistance(1, 2); },
        [&] { return m_pTarsa->Set3DModelThres(1, 2, 3); },
        [&] { return m_pTarsa->Set3DModelMinSide(1); },
        [&] { return m_pTarsa->Set3DModelData(&object, 1); },
        [&] { return m_pTarsa->SetRobotCalibParam(calib); },
        [&] { return m_pTarsa->GetRobotCalibParam(calib); },
        [&] { return m_pTarsa->SetLaserDetectMode(1); },
        [&] { return m_pTarsa->SetDetectObjectCount(1); },
        [&] { return m_pTarsa->SetCameraGain(0, 1); },
    };
    for (size_t i = 0; i < busy.size(); ++i) {
        EXPECT_EQ(busy[i](), c_nKoAutoDetecting) << "operation " << i;
    }
    int status = 12345;
    // Being refused for a running capture leaves the status alone, whereas a refusal by the device
    // writes it. A caller has to preset the status to notice this case, since the returned 0 looks
    // like off.
    EXPECT_EQ(m_pTarsa->IsEnableTransPicMode(&status), 0);
    EXPECT_EQ(status, 12345);  // not written
    EXPECT_TRUE(m_sim.Received().empty());

    // The others still reach the device.
    unsigned short gain = 0;
    EXPECT_EQ(m_pTarsa->GetCameraGain(0, gain), 0);
    EXPECT_EQ(m_pTarsa->SetDetectMode(2), 0);
    EXPECT_EQ(m_pTarsa->SetGap(3), 0);
    // Setting the gain is refused during a capture but reading it is not, so the two directions of
    // one setting can differ. The exact list also proves that none of the refused calls was sent
    // late.
    EXPECT_EQ(SentTriples(), (std::vector<std::string>{"3-15-2", "6-21-1", "3-14-1"}));
    EXPECT_EQ(m_pTarsa->StopCapture(), 0);
}

// ---- answered locally ---------------------------------------------------------------------

TEST_F(SettingsTest, LocalSettingsSendNothing)
{
    EXPECT_EQ(m_pTarsa->GetTransImageQuality(), KoImageCompressMedium);
    // The image quality is kept on the host, so the new value is readable at once without asking
    // the device.
    EXPECT_EQ(m_pTarsa->SetTransImageQuality(KoImageCompressHigh), 0);
    EXPECT_EQ(m_pTarsa->GetTransImageQuality(), KoImageCompressHigh);
    EXPECT_FALSE(m_pTarsa->IsEnableDenoise());
    EXPECT_EQ(m_pTarsa->EnableFlashLight(1), c_nKoNotSupported);
    double matrix[16] = {};
    EXPECT_EQ(m_pTarsa->SetQMatrix(matrix), c_nKoNotSupported);
    EXPECT_EQ(m_pTarsa->GetQMatrix(matrix), 0);
    EXPECT_EQ(matrix[3], -640.0);  // read from the device at open
    // Exact equality is meant here: 1/60 has no exact binary form, so a detour through float would
    // change the value and fail.
    EXPECT_EQ(matrix[14], 1.0 / 60.0);
    EXPECT_TRUE(m_sim.Received().empty());
}

TEST_F(DeviceObjectTest, QMatrixOfADeviceNeverOpenedIsZero)
{
    CKoTarsaDevice* device = Create(MakeDeviceInfo("127.0.0.1"));
    ASSERT_NE(device, nullptr);
    double matrix[16];
    // The fill makes sure that the zeros are written by the call. Before open there is no matrix
    // to report, yet the query succeeds, so a caller can't use its status to detect an unopened
    // device.
    std::memset(matrix, 0x5A, sizeof(matrix));
    EXPECT_EQ(device->GetQMatrix(matrix), 0);
    for (double v : matrix) {
        EXPECT_EQ(v, 0.0);
    }
}

}  // namespace
