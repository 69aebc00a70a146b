// Single detection, the detect type switch, the rebar record and the object
// notices against the simulated device.
#include <unistd.h>

#include <dirent.h>
#include <string>

#include "device/detect_fixture.h"
#include "device/log_capture.h"
#include "tarsa/base/utils.h"
#include "tarsa/results/rebar.h"
#include "tarsa/status.h"

namespace {

// Files in the directory whose names begin with the prefix.
size_t CountFiles(std::string const& dir, std::string const& prefix)
{
    size_t n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* entry = readdir(d)) {
            // With start position 0, rfind can match only at the beginning of the name, so it
            // works as a prefix test without searching the rest.
            n += std::string(entry->d_name).rfind(prefix, 0) == 0 ? 1 : 0;
        }
        closedir(d);
    }
    return n;
}

// Runs the test body in a fresh temporary directory (each test is its own
// process), and goes back afterwards.
class ScopedTempDir {
public:
    // Creates the directory and makes it the current one, remembering the old one for the
    // destructor. The whole process is affected, since the working directory is shared by its
    // threads.
    ScopedTempDir()
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tarsa-detect-XXXXXX";
        char* made = mkdtemp(pattern);
        path = made != nullptr ? made : "";
        char old[4096];
        oldDir = getcwd(old, sizeof(old)) != nullptr ? old : "/";
        // An empty path is the sign of failure; the test asserts on it before it relies on the
        // directory.
        if (!path.empty() && chdir(path.c_str()) != 0) {
            path.clear();
        }
    }
    ~ScopedTempDir()
    {
        // Leaves the directory before emptying it. If going back fails, or no directory was set
        // up, nothing is deleted.
        if (chdir(oldDir.c_str()) != 0 || path.empty()) {
            return;
        }
        // The directory holds only the files the test made (no subdirectories).
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* entry = readdir(d)) {
                const std::string name = entry->d_name;
                // The entries for the directory itself and its parent are no files of the test.
                if (name != "." && name != "..") {
                    unlink((path + "/" + name).c_str());
                }
            }
            closedir(d);
        }
        // rmdir removes only an empty directory, so the files have to go first.
        rmdir(path.c_str());
    }
    std::string path;
    std::string oldDir;
};

}  // namespace

TEST_F(DetectTest, DetectReturnsALaserResultWithTheSingleFrameRecord)
{
    // Opened with protocol 2, because the time stamp checked below depends on the protocol
    // version.
    ASSERT_NE(OpenForLaser(0, 2), nullptr);
    IKoDetectResult* result = nullptr;
    unsigned char request[3] = {9, 8, 7};
    ASSERT_EQ(m_pTarsa->Detect(request, sizeof(request), &result), 0);
    ASSERT_NE(result, nullptr);
    m_taken.push_back(result);
    // 19 first (result ignored), then 89 with the caller's bytes.
    auto stops = SentFrames(1, 3, 3);
    auto detects = SentFrames(1, 7, 3);
    ASSERT_EQ(stops.size(), 1u);
    ASSERT_EQ(detects.size(), 1u);
    EXPECT_EQ(detects[0].frame.payload, std::vector<uint8_t>({9, 8, 7}));
    // Protocol version 2: the stamp is the frame's unique id, the index 0.
    EXPECT_EQ(result->GetTimeStamp(), detects[0].frame.uniqueId);
    EXPECT_EQ(result->GetFrameIndex(), 0u);
    int count = 0;
    auto* laser = dynamic_cast<IKoDetectLaserResult*>(result);
    ASSERT_NE(laser, nullptr);
    // Called for the count alone; the returned array is not needed.
    laser->Get3DResult(KoResultData3DPosition, count);
    EXPECT_EQ(count, 2048);
}

TEST_F(DetectTest, DetectWithProtocolThreeHasNoStamp)
{
    ASSERT_NE(OpenForLaser(), nullptr);
    IKoDetectResult* result = nullptr;
    ASSERT_EQ(m_pTarsa->Detect(nullptr, 0, &result), 0);
    ASSERT_NE(result, nullptr);
    m_taken.push_back(result);
    // The fixture opens with protocol 3 by default. The stamp is then 0, where protocol 2 gives
    // the frame's unique id.
    EXPECT_EQ(result->GetTimeStamp(), 0u);
    // A null request of length 0 still sends the command, with an empty payload.
    EXPECT_TRUE(SentFrames(1, 7, 3)[0].frame.payload.empty());
}

// A detection whose frame makes no result object fails with
// c_nKoNoResultObject and hands out nothing. (It used to return 0 with no
// result.) Type 5 sends nothing: the simulated device still answers with a
// laser profile, which is no rectangle payload; type 2 and 13 have no result
// class made from frames.
TEST_F(DetectTest, DetectionWithoutAResultObjectFailsAndGivesNoResult)
{
    ASSERT_NE(CreateAndOpen(), nullptr);
    // Comparing the number of received frames before and after shows that the switch to type 5
    // sent nothing at all, not just no switch command.
    const size_t sent = m_sim.Received().size();
    ASSERT_EQ(m_pTarsa->SwitchDetectType(5, nullptr, 0), 0);
    EXPECT_EQ(m_sim.Received().size(), sent);
    for (unsigned int type : {5u, 2u, 13u}) {
        SCOPED_TRACE(type);
        ASSERT_EQ(m_pTarsa->SwitchDetectType(type, nullptr, 0), 0);
        // A marker that is not null and is never dereferenced. It proves that Detect itself writes
        // null to the output; a pointer that started as null would pass either way.
        IKoDetectResult* result = reinterpret_cast<IKoDetectResult*>(1);
        EXPECT_EQ(m_pTarsa->Detect(nullptr, 0, &result), c_nKoNoResultObject);
        EXPECT_EQ(result, nullptr);
    }

    // The device's own status comes back unchanged, still without a result.
    CLogCapture log;
    tarsasim::CommandScript fail;
    fail.statuses = {-7};
    fail.times = 1;
    m_sim.SetScript({1, 7, 3}, fail);
    IKoDetectResult* result = reinterpret_cast<IKoDetectResult*>(1);
    // The type is still 13 from the loop, which makes no result object, yet the device's -7 comes
    // back and not c_nKoNoResultObject: a failed status takes precedence.
    EXPECT_EQ(m_pTarsa->Detect(nullptr, 0, &result), -7);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(log.CountExact("Detect Failed", 1), 1);
}

TEST_F(DetectTest, FailedDetectionSavesItsImagesOnlyWhenAsked)
{
    // Set up before the detections, since the failure images are looked for in the current
    // directory.
    ScopedTempDir dir;
    ASSERT_FALSE(dir.path.empty());
    ASSERT_NE(OpenForLaser(), nullptr);
    tarsasim::CommandScript fail;
    // Both detections below are to fail with -3, one with saving off and one with it on.
    fail.statuses = {-3, -3};
    fail.times = 2;
    m_sim.SetScript({1, 7, 3}, fail);

    IKoDetectResult* result = nullptr;
    EXPECT_EQ(m_pTarsa->Detect(nullptr, 0, &result), -3);
    ASSERT_NE(result, nullptr);  // the frame arrived before the failure
    // A failed detection can still hand out a result, and the caller has to release it; the next
    // call overwrites the pointer.
    KoSafeRelease(&result);
    EXPECT_EQ(CountFiles(dir.path, "ErrLeftImage"), 0u);  // off by default

    KoGlobalSetting::SetSetting(KO_SETTING_SAVE_FAILED_DETECT_IMAGES, 1);
    EXPECT_EQ(m_pTarsa->Detect(nullptr, 0, &result), -3);
    // The setting is global, so it is switched off right after the call, before any check.
    KoGlobalSetting::SetSetting(KO_SETTING_SAVE_FAILED_DETECT_IMAGES, 0);
    KoSafeRelease(&result);
    // Exactly one file for each eye: the first failure, with saving off, must have added none.
    EXPECT_EQ(CountFiles(dir.path, "ErrLeftImage"), 1u);
    EXPECT_EQ(CountFiles(dir.path, "ErrRightImage"), 1u);
}

TEST_F(DetectTest, DetectLaserThenAnUnsolicitedFrameBecomesTheLaserBlock)
{
    ASSERT_NE(OpenForLaser(), nullptr);
    IKoLaserEyeResultBlock* block = nullptr;
    ASSERT_EQ(m_pTarsa->DetectLaser(&block), 0);
    ASSERT_NE(block, nullptr);
    int count = 0;
    EXPECT_NE(block->Get3DResult(KoResultData3DPosition, count), nullptr);
    EXPECT_EQ(count, 2048);
    // The device keeps holding the block it handed out, so two owners share one object until the
    // device replaces it.
    EXPECT_EQ(m_pTarsa->PeekHeldResults().pLaserBlock, block);
    EXPECT_EQ(m_pTarsa->PeekHeldResults().pDetectResult, nullptr);

    // A (5, 3, 4) frame that arrives while another command runs.
    const std::vector<tarsasim::ScenePoint> three(3);
    // The frame is attached to the answer of the command that Barrier runs, so the injection must
    // come first. When Barrier returns, the device has handled the frame.
    InjectDuring({1, 12, 2}, {tarsasim::MakeFrame({5, 3, 4}, 0,
                                                  tarsasim::LaserPayload(tarsasim::LaserLeader{}, three, {}, {}))});
    Barrier();
    CKoTarsaDevice::SKoHeldResults held = m_pTarsa->PeekHeldResults();
    ASSERT_NE(held.pLaserBlock, nullptr);
    // The addresses can be compared because our reference keeps the old block alive, so its memory
    // cannot have been reused for the new one.
    EXPECT_NE(held.pLaserBlock, block);
    EXPECT_EQ(held.pDetectResult, nullptr);
    // Our block outlives the device's replacement of it.
    EXPECT_NE(block->Get3DResult(KoResultData3DPosition, count), nullptr);
    // Still the 2048 points of the first detection, not the 3 of the injected frame.
    EXPECT_EQ(count, 2048);
    KoSafeRelease(&block);

    // Detect leaves the laser-block mode: the next frame is a result object.
    IKoDetectResult* result = nullptr;
    ASSERT_EQ(m_pTarsa->Detect(nullptr, 0, &result), 0);
    ASSERT_NE(result, nullptr);
    m_taken.push_back(result);
    // The held results are a snapshot, so they are read again after the detection.
    held = m_pTarsa->PeekHeldResults();
    EXPECT_EQ(held.pLaserBlock, nullptr);
    EXPECT_EQ(held.pDetectResult, result);
}

// ---- detect type switch ----------------------------------------------------------

struct SwitchCase {
    char const* name;
    unsigned int type;
    // The caller's data for the switch; an empty vector is passed as a null pointer with length 0.
    std::vector<uint8_t> data;
    bool sent;
    uint32_t word;  // payload of command 97 when sent
};

class DetectSwitchTest : public DetectTest, public ::testing::WithParamInterface<SwitchCase> {};

// Switches the type on a freshly opened device, then checks the recorded type and the payload of
// the command, or that no command went out.
TEST_P(DetectSwitchTest, PayloadOfTheSwitch)
{
    SwitchCase const& c = GetParam();
    ASSERT_NE(CreateAndOpen(), nullptr);
    // The parameter is const, while the data is passed through a pointer that is not, hence the
    // copy.
    std::vector<uint8_t> data = c.data;
    EXPECT_EQ(m_pTarsa->SwitchDetectType(c.type, data.empty() ? nullptr : data.data(),
                                         static_cast<unsigned int>(data.size())),
              0);
    // The type is recorded even when the switch sends nothing to the device.
    EXPECT_EQ(m_pTarsa->PeekHeldResults().nDetectType, c.type);
    auto frames = SentFrames(6, 16, 1);
    if (!c.sent) {
        EXPECT_TRUE(frames.empty());
        return;
    }
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frame.payload, Words({c.word}));
}

// Types 0, 17 and 20 send fixed words, while 18 and 19 send the first word of the caller's data:
// {0x01020304, 9} sends 0x01020304 and ignores the 9. Types 5 and 12 send nothing, and for type 12
// that holds even though data is given.
INSTANTIATE_TEST_SUITE_P(Types, DetectSwitchTest,
                         ::testing::Values(SwitchCase{"Laser", 0, {}, true, 0xFFFFFFFFu},
                                           SwitchCase{"Laser17", 17, {}, true, 0},
                                           SwitchCase{"MarkWord", 18, Words({7}), true, 7},
                                           SwitchCase{"MarkWord19", 19, Words({0x01020304u, 9}), true, 0x01020304u},
                                           SwitchCase{"Laser20", 20, {}, true, 3},
                                           SwitchCase{"RectSendsNothing", 5, {}, false, 0},
                                           SwitchCase{"CircleSendsNothing", 12, Words({1}), false, 0}),
                         [](::testing::TestParamInfo<SwitchCase> const& info) { return std::string(info.param.name); });

TEST_F(DetectTest, SwitchKeepsTheTypeWhenRefusedOrWithoutData)
{
    ASSERT_NE(OpenForLaser(), nullptr);
    tarsasim::CommandScript fail;
    fail.statuses = {c_nKoDeviceBusy};
    fail.times = 1;
    m_sim.SetScript({6, 16, 1}, fail);
    // The new type is recorded only once the device accepts it, so after the refusal the type is
    // still the 0 chosen by OpenForLaser.
    EXPECT_EQ(m_pTarsa->SwitchDetectType(17, nullptr, 0), c_nKoDeviceBusy);
    EXPECT_EQ(m_pTarsa->PeekHeldResults().nDetectType, 0u);

    // Types 18 and 19 send a word of the caller's data: without it nothing
    // is read or sent.
    const size_t sent = SentFrames(6, 16, 1).size();
    unsigned char two[2] = {1, 2};
    // A null pointer is refused although the length claims 4 bytes, and two bytes are refused
    // because a word needs four.
    EXPECT_EQ(m_pTarsa->SwitchDetectType(18, nullptr, 4), c_nKoInvalidArgument);
    EXPECT_EQ(m_pTarsa->SwitchDetectType(19, two, sizeof(two)), c_nKoInvalidArgument);
    EXPECT_EQ(SentFrames(6, 16, 1).size(), sent);
    EXPECT_EQ(m_pTarsa->PeekHeldResults().nDetectType, 0u);
}

// ---- rebar and object notices ----------------------------------------------------

TEST_F(DetectTest, RebarFrameFillsTheRecordAndAnEmptyOneChangesNothing)
{
    ASSERT_NE(CreateAndOpen(0, 4), nullptr);
    InjectDuring({1, 12, 2}, {tarsasim::MakeFrame({5, 7, 4}, 0, tarsasim::RebarPayload(4, 3, 0x55))});
    Barrier();
    SKoRebarResult rebar;
    ASSERT_EQ(m_pTarsa->GetRebarResult(rebar), 0);
    ASSERT_EQ(rebar.Items.size(), 3u);
    EXPECT_EQ(rebar.nResult, 0x55u);
    // The third item is read correctly only if the two before it were stepped over with the right
    // size.
    EXPECT_DOUBLE_EQ(rebar.Items[2].z, 9.0);
    ASSERT_EQ(rebar.Positions.size(), 1u);
    EXPECT_EQ(rebar.Positions[0].nLeftX, 10);

    CLogCapture log;
    // A frame with no payload is logged once as a length error and must leave the earlier record
    // as it was.
    InjectDuring({1, 12, 2}, {tarsasim::MakeFrame({5, 7, 4}, 0, {})});
    Barrier();
    EXPECT_EQ(log.CountExact("ParseData Length Error", 1), 1);
    // A new record, so the values checked come from the device and not from the first read.
    SKoRebarResult after;
    ASSERT_EQ(m_pTarsa->GetRebarResult(after), 0);
    EXPECT_EQ(after.Items.size(), 3u);
    EXPECT_EQ(after.nResult, 0x55u);
}

// Keeps the code and a copy of the bytes of each call. Both are appended under one lock, so
// codes[i] and payloads[i] belong to the same call.
class CNoticeCallBack : public IKoTarsaDeviceCallBack {
public:
    void OnDeviceCallBack(unsigned int code, void* data, int length) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        codes.push_back(code);
        unsigned char const* bytes = static_cast<unsigned char const*>(data);
        // The bytes are copied, so nothing depends on the device's buffer after the call. A length
        // of zero or less gives an empty payload.
        payloads.emplace_back(bytes, bytes + (length > 0 ? length : 0));
    }
    std::mutex mutex;
    std::vector<unsigned int> codes;
    std::vector<std::vector<uint8_t>> payloads;
};

TEST_F(DetectTest, ObjectNoticesReachTheCallBackAndTheSink)
{
    ASSERT_NE(CreateAndOpen(), nullptr);
    CNoticeCallBack callBack;
    CNotifyCodes sink;
    m_pTarsa->SetCallBack(&callBack);
    m_pTarsa->SetNotify(&sink);
    // Two notices travel with one command: the first carries three bytes, the second none, to
    // cover both kinds of payload.
    InjectDuring({1, 12, 2}, {tarsasim::MakeFrame({5, 18, 4}, 0, {1, 2, 3}), tarsasim::MakeFrame({5, 19, 4}, 0, {})});
    Barrier();
    // Both receivers are locals, while the device lives on until TearDown, so they are detached
    // before they go out of scope.
    m_pTarsa->SetCallBack(nullptr);
    m_pTarsa->SetNotify(nullptr);
    // The codes must come in the order of the frames, 136 for (5, 18, 4) and 137 for (5, 19, 4).
    // This check is an assertion because the lines below index the payloads.
    ASSERT_EQ(callBack.codes, std::vector<unsigned int>({136, 137}));
    EXPECT_EQ(callBack.payloads[0], std::vector<uint8_t>({1, 2, 3}));
    EXPECT_TRUE(callBack.payloads[1].empty());
    // The sink hears of each notice once, under its own codes and without the payload.
    EXPECT_EQ(sink.CountOf(KoDeviceWork_ObjectCome), 1u);
    EXPECT_EQ(sink.CountOf(KoDeviceWork_ObjectLeave), 1u);
}
