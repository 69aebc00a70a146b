// Detector objects driving a simulated device: the commands and payload
// bytes they send, what they refuse, and what they remember.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "detect/detector_fixture.h"
#include "tarsa/status.h"

using detect_test::DetectorSimTest;

namespace {

using ByteVec = std::vector<uint8_t>;

// ---- line ---------------------------------------------------------------------------

TEST_F(DetectorSimTest, LineDistanceStopsCaptureThenSendsTheRangeOnce)
{
    // MakeAttached also selects the detect type. Neither step sends a frame for a line detector,
    // so the list of sent frames starts empty and the first entry belongs to the range setter.
    auto* line = MakeAttached<CKoDetectLine>(4);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetDetectType(), 4u);
    EXPECT_EQ(line->SetDetectDistance(100, 500), 0);
    auto sent = SentFrames();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].triple, "1-3-3");  // command 19 first, no payload
    EXPECT_TRUE(sent[0].payload.empty());
    EXPECT_EQ(sent[1].triple, "6-1-3");  // command 70
    // Four little-endian words: 1, 0, 100 and 500, where F4 01 is 0x01F4 = 500. The leading 1 is
    // the word that also opens this detector's Detect payload; it is not the type code 4 used by
    // the factory.
    EXPECT_EQ(sent[1].payload, (ByteVec{0x01, 0, 0, 0, 0, 0, 0, 0, 0x64, 0, 0, 0, 0xF4, 0x01, 0, 0}));
    int minimum = 0, maximum = 0;
    line->GetDetectDistance(minimum, maximum);
    EXPECT_EQ(minimum, 100);
    EXPECT_EQ(maximum, 500);

    // The same range again answers 0 without sending; bad ranges are refused.
    EXPECT_EQ(line->SetDetectDistance(100, 500), 0);
    // The minimum must be below the maximum, so equal bounds are refused as well. A refused pair
    // must not replace the stored one, which is read again below.
    EXPECT_EQ(line->SetDetectDistance(100, 100), -1);
    EXPECT_EQ(line->SetDetectDistance(600, 500), -1);
    EXPECT_EQ(SentFrames().size(), 2u);
    line->GetDetectDistance(minimum, maximum);
    EXPECT_EQ(maximum, 500);

    EXPECT_EQ(line->Detect(), 0);
    sent = SentFrames();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].triple, "1-7-3");
    EXPECT_EQ(sent[2].payload, (ByteVec{0x01, 0, 0, 0}));
}

TEST_F(DetectorSimTest, RangeTheDeviceRefusedIsSentAgainNextTime)
{
    // The script holds a single status, so the first range command is answered busy and the next
    // one is accepted.
    auto* line = MakeAttached<CKoDetectLine>(4);
    tarsasim::CommandScript busy;
    busy.statuses = {c_nKoDeviceBusy};
    m_sim.SetScript({6, 1, 3}, busy);
    EXPECT_EQ(line->SetDetectDistance(100, 500), c_nKoDeviceBusy);  // the device's status passes through
    int minimum = -1, maximum = -1;
    // The range is stored once the device has accepted it. If it were stored earlier, the retry
    // below would count as unchanged and the device would never receive it.
    line->GetDetectDistance(minimum, maximum);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 0);
    m_sim.ClearReceived();
    EXPECT_EQ(line->SetDetectDistance(100, 500), 0);
    auto sent = SentFrames();
    // The retry repeats the whole sequence, stop command included, which is why the range is the
    // second frame.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].triple, "6-1-3");
}

// ---- rectangle ----------------------------------------------------------------------

TEST_F(DetectorSimTest, RectangleSendsItsTargetSizesWithDetect)
{
    // Made without a device on purpose, so that the first setter call can show the refusal. The
    // detector is attached and its type chosen by hand further down.
    auto* rect = Make<CKoDetectRect>(5);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->SetDetectRectParam({{1.0, 2.0}}), -1);  // not attached: nothing stored
    // Starts with one entry so that an empty vector shows the getter replaces the contents instead
    // of adding to them.
    std::vector<SKoNLSizeD> stored{{9.0, 9.0}};
    rect->GetDetectRectParam(stored);
    EXPECT_TRUE(stored.empty());
    ASSERT_EQ(rect->AttachDevice(m_pDevice), 0);
    ChooseDetectType(5);

    // Detecting before any targets are set is allowed: the third word of the payload, the number
    // of sizes, is then 0.
    EXPECT_EQ(rect->Detect(), 0);
    EXPECT_EQ(rect->SetDetectRectParam({{10.0, 20.0}, {30.0, 40.0}}), 0);
    EXPECT_EQ(SentFrames().size(), 1u);  // the targets wait for the next Detect
    EXPECT_EQ(rect->Detect(), 0);
    auto sent = SentFrames();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].triple, "1-7-3");
    EXPECT_EQ(sent[0].payload, (ByteVec{0x04, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sent[1].triple, "1-7-3");
    // Three words, 4, 1 and the count 2, then width and height of each target as doubles: 12 + 2 *
    // 16 = 44 bytes.
    const ByteVec twoSizes{0x04, 0, 0, 0, 0x01, 0, 0, 0, 0x02, 0, 0, 0,  //
                           0, 0, 0, 0, 0, 0, 0x24, 0x40,                 // 10.0
                           0, 0, 0, 0, 0, 0, 0x34, 0x40,                 // 20.0
                           0, 0, 0, 0, 0, 0, 0x3E, 0x40,                 // 30.0
                           0, 0, 0, 0, 0, 0, 0x44, 0x40};                // 40.0
    EXPECT_EQ(sent[1].payload.size(), 44u);
    EXPECT_EQ(sent[1].payload, twoSizes);
    rect->GetDetectRectParam(stored);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].Height, 40.0);
}

TEST_F(DetectorSimTest, RectangleRefusesAnUnchangedOrEmptyRange)
{
    auto* rect = MakeAttached<CKoDetectRect>(5);
    EXPECT_EQ(rect->SetDetectDistance(100, 500), 0);
    auto sent = SentFrames();
    ASSERT_EQ(sent.size(), 1u);  // no stop command before it
    EXPECT_EQ(sent[0].triple, "6-1-3");
    EXPECT_EQ(sent[0].payload, (ByteVec{0x04, 0, 0, 0, 0, 0, 0, 0, 0x64, 0, 0, 0, 0xF4, 0x01, 0, 0}));
    // An unchanged range is an error here, whereas the line detector answers 0 for it. In both
    // cases nothing is sent, so callers must not take -1 from this detector as a device failure.
    EXPECT_EQ(rect->SetDetectDistance(100, 500), -1);
    EXPECT_EQ(rect->SetDetectDistance(300, 300), -1);
    EXPECT_EQ(SentFrames().size(), 1u);
}

// ---- triangle -----------------------------------------------------------------------

TEST_F(DetectorSimTest, TriangleSendsEveryRangeAndItsTargets)
{
    // This detector neither compares with the last range nor refuses equal bounds: 100 to 100 goes
    // out each time, as the words 3, 0, 100, 100.
    auto* triangle = MakeAttached<CKoDetectTriangle>(6);
    ASSERT_NE(triangle, nullptr);
    const ByteVec range{0x03, 0, 0, 0, 0, 0, 0, 0, 0x64, 0, 0, 0, 0x64, 0, 0, 0};
    EXPECT_EQ(triangle->SetDetectDistance(100, 100), 0);
    EXPECT_EQ(triangle->SetDetectDistance(100, 100), 0);  // sent again
    auto sent = SentFrames();
    ASSERT_EQ(sent.size(), 2u);
    for (auto const& s : sent) {
        EXPECT_EQ(s.triple, "6-1-3");
        EXPECT_EQ(s.payload, range);
    }
    // One target made of three doubles. Setting it sends nothing: the list holds three frames
    // afterwards, two ranges and the Detect that carries the target in 12 + 24 = 36 bytes.
    EXPECT_EQ(triangle->SetDetectTriangleParam({{{1.0, 2.0, 3.0}}}), 0);
    EXPECT_EQ(triangle->Detect(), 0);
    sent = SentFrames();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].triple, "1-7-3");
    const ByteVec one{0x03, 0, 0, 0, 0x01, 0, 0, 0, 0x01, 0, 0, 0,  //
                      0, 0, 0, 0, 0, 0, 0xF0, 0x3F,                 // 1.0
                      0, 0, 0, 0, 0, 0, 0x00, 0x40,                 // 2.0
                      0, 0, 0, 0, 0, 0, 0x08, 0x40};                // 3.0
    EXPECT_EQ(sent[2].payload, one);
}

// ---- cow teat -----------------------------------------------------------------------

TEST_F(DetectorSimTest, CowTeatRangeIsSentOnlyWhenItChanges)
{
    auto* cow = MakeAttached<CKoDetectCowNipple>(8);
    ASSERT_NE(cow, nullptr);
    // A new detector holds the pair (0, 0), so this call counts as unchanged. It has to come
    // before any other pair is accepted, or it would be sent.
    EXPECT_EQ(cow->SetDetectCowNippleParam(0, 0), 0);  // the fresh pair: nothing to send
    EXPECT_TRUE(SentFrames().empty());
    EXPECT_EQ(cow->SetDetectCowNippleParam(5, 5), 0);  // equal values are a valid range
    EXPECT_EQ(cow->SetDetectCowNippleParam(5, 5), 0);
    EXPECT_EQ(cow->SetDetectCowNippleParam(7, 6), -1);
    auto sent = SentFrames();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].triple, "6-1-3");
    // Three words, 0, 5 and 5, make 12 bytes; the shape detectors' range command has a further
    // word before the bounds and takes 16.
    EXPECT_EQ(sent[0].payload, (ByteVec{0, 0, 0, 0, 0x05, 0, 0, 0, 0x05, 0, 0, 0}));
    int first = 0, second = 0;
    EXPECT_EQ(cow->GetDetectCowNippleParam(first, second), 0);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(second, 5);

    // A refusal by the device is reported and not remembered.
    tarsasim::CommandScript refused;
    // As with the line detector, one scripted status refuses a single command. The pair (1, 9)
    // must not be kept, so the getter still returns 5 for the second value.
    refused.statuses = {c_nKoDeviceBusy};
    m_sim.SetScript({6, 1, 3}, refused);
    EXPECT_EQ(cow->SetDetectCowNippleParam(1, 9), c_nKoDeviceBusy);
    EXPECT_EQ(cow->GetDetectCowNippleParam(first, second), 0);
    EXPECT_EQ(second, 5);

    EXPECT_EQ(cow->Detect(), 0);
    // The refused pair was sent too and is in the list, so the Detect frame is looked up from the
    // end.
    sent = SentFrames();
    EXPECT_EQ(sent.back().triple, "1-7-3");
    EXPECT_TRUE(sent.back().payload.empty());
}

TEST_F(DetectorSimTest, ProduceDetectorsStartCommand91AndKeepTheWidthOnTheHost)
{
    // Both detectors share one device, and the second MakeAttached leaves type 10 selected. Each
    // Detect sends the same command without a payload, so nothing in the frame tells the device
    // which detector object asked.
    auto* dates = MakeAttached<CKoDetectRedDates>(9);
    auto* spears = MakeAttached<CKoDetectAsparagus>(10);
    ASSERT_NE(dates, nullptr);
    ASSERT_NE(spears, nullptr);
    EXPECT_EQ(dates->SetTargetWidth(12.5), 0);
    EXPECT_EQ(spears->SetTargetWidth(3.0), 0);
    // The width goes neither into a command of its own nor into the Detect payload, so changing it
    // has no effect on the device.
    EXPECT_TRUE(SentFrames().empty());
    EXPECT_EQ(dates->Detect(), 0);
    EXPECT_EQ(spears->Detect(), 0);
    auto sent = SentFrames();
    ASSERT_EQ(sent.size(), 2u);
    for (auto const& s : sent) {
        EXPECT_EQ(s.triple, "1-7-3");
        EXPECT_TRUE(s.payload.empty());
    }
}

// ---- workpiece slot -----------------------------------------------------------------

TEST_F(DetectorSimTest, WorkpieceSlotAsksForTheDirectionAndSendsTheDistanceText)
{
    // Attaching this kind sends a query, unlike the line detector, so the test attaches by hand
    // and looks at that frame before anything else is sent.
    auto* slot = Make<CKoDetectWorkpieceSlot>(7);
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(slot->AttachDevice(m_pDevice), 0);
    auto sent = SentFrames();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].triple, "7-16-2");  // command 80
    EXPECT_TRUE(sent[0].payload.empty());

    // The range travels as JSON text under another command than the shape detectors use, with the
    // maximum before the minimum and both numbers written as strings. The comparison is byte for
    // byte, so a change in key order or spacing fails the test.
    EXPECT_EQ(slot->SetDetectDistance(100, 500), 0);
    const std::string text =
        R"({"configList":[{"id":"0","itemList":[{"id":"0","isOpen":1,"itemList":[{"id":"0300","name":"Max Distance","value":"500"},{"id":"1","name":"Min Distance","value":"100"}],"name":"Detect Distance","value":"0"}],"name":"Detect Distance","value":"0"}]})";
    ByteVec expected(text.begin(), text.end());
    expected.push_back(0);  // the terminating NUL travels too
    sent = SentFrames();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].triple, "6-12-1");
    // Compared as strings so that a mismatch prints readable text. Building them from iterators
    // keeps the final NUL in the comparison.
    EXPECT_EQ(std::string(sent[1].payload.begin(), sent[1].payload.end()),
              std::string(expected.begin(), expected.end()));
    EXPECT_EQ(sent[1].payload.size(), text.size() + 1);

    // The two setters differ on unchanged values: the range answers -1, the direction below
    // answers 0.
    EXPECT_EQ(slot->SetDetectDistance(100, 500), -1);  // unchanged: refused, unsent
    EXPECT_EQ(slot->SetDetectDistance(500, 100), -1);
    EXPECT_EQ(SentFrames().size(), 2u);

    EXPECT_EQ(slot->SetCatchDirect(2), 0);
    EXPECT_EQ(slot->SetCatchDirect(2), 0);  // unchanged: unsent
    EXPECT_EQ(slot->GetCatchDirect(), 2);
    // Changes the stored direction without a command, because the device already has it. Sending
    // it back would only echo the device's own report.
    slot->UpdateCatchDirect(3);  // reported by the device: nothing is sent
    EXPECT_EQ(slot->GetCatchDirect(), 3);
    ChooseDetectType(7);
    EXPECT_EQ(slot->Detect(), 0);
    sent = SentFrames();
    // Four frames in all: the attach query, the text, one direction and the detection. The
    // repeated direction and the reported one added none.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[2].triple, "7-16-1");
    // The direction is a single byte, not a 32-bit word.
    EXPECT_EQ(sent[2].payload, (ByteVec{0x02}));
    EXPECT_EQ(sent[3].triple, "1-7-3");
    EXPECT_TRUE(sent[3].payload.empty());
}

TEST_F(DetectorSimTest, WorkpieceSlotRangeAndDirectionTheDeviceRefusedAreSentAgain)
{
    auto* slot = MakeAttached<CKoDetectWorkpieceSlot>(7);
    ASSERT_NE(slot, nullptr);
    tarsasim::CommandScript busy;
    busy.statuses = {c_nKoDeviceBusy};
    m_sim.SetScript({6, 12, 1}, busy);
    m_sim.SetScript({7, 16, 1}, busy);
    // Drops the attach query so that the frame indexes below start with the first range command.
    m_sim.ClearReceived();

    EXPECT_EQ(slot->SetDetectDistance(100, 500), c_nKoDeviceBusy);
    int minimum = -1, maximum = -1;
    slot->GetDetectDistance(minimum, maximum);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 0);
    EXPECT_EQ(slot->SetCatchDirect(4), c_nKoDeviceBusy);
    // The direction is kept back in the same way as the range: 4 is stored after the device
    // accepts it, and until then the getter gives the initial 0.
    EXPECT_EQ(slot->GetCatchDirect(), 0);

    // Not "unchanged": both go out again and are kept once accepted.
    EXPECT_EQ(slot->SetDetectDistance(100, 500), 0);
    EXPECT_EQ(slot->SetCatchDirect(4), 0);
    slot->GetDetectDistance(minimum, maximum);
    EXPECT_EQ(maximum, 500);
    EXPECT_EQ(slot->GetCatchDirect(), 4);
    auto sent = SentFrames();
    // Refused commands were received as well, so each setter appears twice. The second text must
    // equal the first, which shows that the failed attempt left nothing behind that alters it.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].triple, "6-12-1");
    EXPECT_EQ(sent[1].triple, "7-16-1");
    EXPECT_EQ(sent[2].triple, "6-12-1");
    EXPECT_EQ(sent[2].payload, sent[0].payload);
    EXPECT_EQ(sent[3].triple, "7-16-1");
    EXPECT_EQ(sent[3].payload, (ByteVec{0x04}));
}

// A file in the test's temporary directory, removed afterwards.
struct TempFile {
    // The process id keeps test programs that run at the same time from sharing a file. Nothing is
    // created until Write is called.
    explicit TempFile(std::string const& name)
        : path(std::string(::testing::TempDir()) + name + "-" + std::to_string(::getpid()))
    {
    }
    ~TempFile() { std::remove(path.c_str()); }
    void Write(ByteVec const& bytes)
    {
        // The stream closes when Write returns, so all bytes are in the file before a detector
        // opens it. Binary mode keeps them unchanged.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::string path;
};

TEST_F(DetectorSimTest, WorkpieceSlotFilesAreSentWholeOrNotAtAll)
{
    auto* slot = MakeAttached<CKoDetectWorkpieceSlot>(7);
    m_sim.ClearReceived();

    TempFile standard("standard");
    // Zero bytes at the start and end, and values above 0x7F, make sure the file is sent by its
    // length and not treated as text.
    const ByteVec content{0x00, 0x01, 0xFE, 0xFF, 'c', 'm', 'd', 'e', 0x00};
    standard.Write(content);
    // The test takes the frames as evidence and not a return value. The two kinds of file use
    // different commands, 8-17-1 and 7-13-1.
    slot->SendWorkpieceStandardFile(standard.path.c_str());
    TempFile machine("machine");
    machine.Write({'M'});
    slot->SendMachineDataFile(machine.path.c_str());
    auto sent = SentFrames();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].triple, "8-17-1");
    EXPECT_EQ(sent[0].payload, content);
    EXPECT_EQ(sent[1].triple, "7-13-1");
    EXPECT_EQ(sent[1].payload, (ByteVec{'M'}));

    // Empty, missing and oversized files send nothing. The bound is the largest
    // payload a tarsa receiver takes: 64 MiB frames less the 24 framing bytes.
    TempFile empty("empty");
    empty.Write({});
    slot->SendMachineDataFile(empty.path.c_str());
    slot->SendWorkpieceStandardFile((standard.path + "-missing").c_str());
    slot->SendMachineDataFile(nullptr);
    TempFile huge("huge");
    huge.Write({1});
    // 67108864 - 24 = 67108840 bytes would still fit, and the file is made one byte longer. The
    // earlier Write is needed because truncate works on an existing file.
    ASSERT_EQ(::truncate(huge.path.c_str(), 64 * 1024 * 1024 - 24 + 1), 0);  // sparse: costs no disk
    slot->SendWorkpieceStandardFile(huge.path.c_str());
    EXPECT_EQ(SentFrames().size(), 2u);
}

// ---- attaching ----------------------------------------------------------------------

// A device that is not a Tarsa detection device.
class PlainDevice : public IKoDevice {
public:
    // Calls that return a status answer -1 and the void ones do nothing, so this class meets the
    // interface and no more.
    unsigned int GetDeviceType() override { return 2; }
    SKoNLTarsaDeviceInfoEx* GetDeviceInfo() override { return nullptr; }
    int Open(void*) override { return -1; }
    void Close() override {}
    bool IsOpen() override { return false; }
    void Uninstall() override {}
    void SetNotify(IKoDeviceNotify*) override {}
    void RegisterListener(IKoDeviceListener*) override {}
    unsigned int GetDeviceCap() override { return 0; }
    void GetResolution(SKoVideoResolution&) override {}
    void LockDevice() override {}
    void UnLockDevice() override {}
    int ReadData(EKoOpDataType, unsigned char*, unsigned int, unsigned int*) override { return -1; }
    int WriteData(EKoOpDataType, unsigned char const*, unsigned int) override { return -1; }
    int ReadCustomData(unsigned int, unsigned char*, unsigned int) override { return -1; }
    int WriteCustomData(unsigned int, unsigned char const*, unsigned int) override { return -1; }
    void QueryAlgoDataRange(unsigned int&, unsigned int&) override {}
};

TEST_F(DetectorSimTest, AttachTakesOneReferenceOnceAndRefusesOtherDevices)
{
    PlainDevice* plain = new PlainDevice();
    auto* line = Make<CKoDetectLine>(4);
    EXPECT_EQ(line->AttachDevice(plain), -1);
    EXPECT_EQ(line->AttachDevice(nullptr), -1);
    EXPECT_EQ(line->Detect(), -1);  // still unattached
    KoSafeRelease(&plain);

    // The count before attaching is the baseline; the later checks compare with it because the
    // device may already be referenced elsewhere.
    const uint32_t refs = DeviceRefs();
    ASSERT_EQ(line->AttachDevice(m_pDevice), 0);
    EXPECT_EQ(DeviceRefs(), refs + 1);
    // Attaching again fails even for the same device. If it took another reference, the single
    // DetachDevice below would not bring the count back to the baseline.
    EXPECT_EQ(line->AttachDevice(m_pDevice), -1);  // a second attach fails and takes nothing
    EXPECT_EQ(DeviceRefs(), refs + 1);
    EXPECT_EQ(line->SetDetectDistance(10, 20), 0);

    line->DetachDevice();
    EXPECT_EQ(DeviceRefs(), refs);
    m_sim.ClearReceived();
    // The range of 10 to 20 outlives the detach, but the device is not told about it again. A
    // caller that attaches to another device has to send the range itself.
    ASSERT_EQ(line->AttachDevice(m_pDevice), 0);  // parameters are kept, nothing is re-sent
    EXPECT_TRUE(SentFrames().empty());
    int minimum = 0, maximum = 0;
    line->GetDetectDistance(minimum, maximum);
    EXPECT_EQ(minimum, 10);
    EXPECT_EQ(maximum, 20);

    // Releasing an attached detector gives its reference back.
    auto* cow = MakeAttached<CKoDetectCowNipple>(8);
    ASSERT_NE(cow, nullptr);
    // One reference for the line detector and one for the new detector.
    EXPECT_EQ(DeviceRefs(), refs + 2);
    IKoDetect* last = m_detectors.back();
    // Taken off the list before the release, since TearDown would otherwise release the same
    // object a second time.
    m_detectors.pop_back();
    KoSafeRelease(&last);
    EXPECT_EQ(DeviceRefs(), refs + 1);
}

TEST_F(DetectorSimTest, FactoryAttachesTheDetectorToTheDeviceItIsGiven)
{
    IKoDetectFactory* factory = nullptr;
    ASSERT_TRUE(KoCreateDetectFactory(&factory));
    const uint32_t refs = DeviceRefs();
    IKoDetect* detect = nullptr;
    ASSERT_TRUE(factory->CreateDetectObj(7, m_pDevice, &detect));
    // Handed to the fixture's list so that TearDown releases it, and with it the device reference,
    // before the device is closed.
    m_detectors.push_back(detect);
    EXPECT_EQ(DeviceRefs(), refs + 1);
    auto sent = SentFrames();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].triple, "7-16-2");  // the slot detector's attach query
    EXPECT_EQ(dynamic_cast<CKoDetectWorkpieceSlot*>(detect)->AttachDevice(m_pDevice), -1);  // already attached
    ChooseDetectType(7);
    EXPECT_EQ(detect->Detect(), 0);

    PlainDevice* plain = new PlainDevice();
    IKoDetect* unattached = nullptr;
    // An unsuitable device does not make creation fail: the factory returns true and an unattached
    // detector. Callers learn of it from the first command that answers -1.
    ASSERT_TRUE(factory->CreateDetectObj(4, plain, &unattached));
    m_detectors.push_back(unattached);
    EXPECT_EQ(unattached->Detect(), -1);
    // The device can go before the detector does, because the failed attach left no reference to
    // it.
    KoSafeRelease(&plain);
    KoSafeRelease(&factory);
}

TEST_F(DetectorSimTest, UnattachedDetectorsSendNothingAndAnswerMinusOne)
{
    auto* line = Make<CKoDetectLine>(4);
    auto* rect = Make<CKoDetectRect>(5);
    auto* triangle = Make<CKoDetectTriangle>(6);
    auto* slot = Make<CKoDetectWorkpieceSlot>(7);
    auto* cow = Make<CKoDetectCowNipple>(8);
    auto* dates = Make<CKoDetectRedDates>(9);
    auto* spears = Make<CKoDetectAsparagus>(10);
    // The arguments below are valid ones, so -1 comes from the missing device and not from a range
    // check.
    EXPECT_EQ(line->Detect(), -1);
    EXPECT_EQ(line->SetDetectDistance(1, 2), -1);
    EXPECT_EQ(rect->Detect(), -1);
    EXPECT_EQ(rect->SetDetectDistance(1, 2), -1);
    EXPECT_EQ(triangle->Detect(), -1);
    EXPECT_EQ(triangle->SetDetectDistance(1, 2), -1);
    EXPECT_EQ(triangle->SetDetectTriangleParam({{{1, 2, 3}}}), -1);
    EXPECT_EQ(slot->Detect(), -1);
    EXPECT_EQ(slot->SetDetectDistance(1, 2), -1);
    EXPECT_EQ(slot->SetCatchDirect(1), -1);
    EXPECT_EQ(cow->Detect(), -1);
    EXPECT_EQ(cow->SetDetectCowNippleParam(1, 2), -1);
    EXPECT_EQ(dates->Detect(), -1);
    EXPECT_EQ(spears->Detect(), -1);
    int minimum = -1, maximum = -1;
    line->GetDetectDistance(minimum, maximum);
    triangle->GetDetectDistance(minimum, maximum);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 0);
    EXPECT_EQ(slot->GetCatchDirect(), 0);
    int first = -1, second = -1;
    cow->GetDetectCowNippleParam(first, second);
    EXPECT_EQ(second, 0);
    // The simulator is running and its device is open, so an empty list shows that no detector
    // reached it by some other route.
    EXPECT_TRUE(SentFrames().empty());
}

// ---- the family's fixed answers -----------------------------------------------------

TEST(Detectors, FactoryMakesEachKindUnattachedWithItsFixedAnswers)
{
    IKoDetectFactory* factory = nullptr;
    ASSERT_TRUE(KoCreateDetectFactory(&factory));
    // Runs without a simulator: creation and the fixed answers need no device. The codes 4 to 10
    // are the kinds this factory makes.
    for (unsigned int type = 4; type <= 10; ++type) {
        IKoDetect* detect = nullptr;
        ASSERT_TRUE(factory->CreateDetectObj(type, nullptr, &detect)) << type;
        EXPECT_EQ(detect->GetDetectType(), type);
        // Filled with 7 by 9 beforehand to show that GetResolution leaves the caller's value as it
        // was.
        SKoVideoResolution resolution{7, 9};
        detect->GetResolution(resolution);
        EXPECT_EQ(resolution.nWidth, 7u);
        EXPECT_EQ(detect->EnableAutoDetect(true), c_nKoDetectNotSupported);
        EXPECT_FALSE(detect->IsAutoDetecting());
        // The value 2 is a marker that is compared and never dereferenced. A null start could not
        // tell an untouched output from one that was set to null.
        IKoDetectResult* result = reinterpret_cast<IKoDetectResult*>(0x2);
        EXPECT_EQ(detect->GetDetectResult(&result), -1);
        EXPECT_EQ(result, reinterpret_cast<IKoDetectResult*>(0x2));
        IKoEyeAlgo* algo = nullptr;
        EXPECT_EQ(detect->QueryAlgo(&algo), c_nKoDetectNoAlgo);
        // A null sink is accepted, and so is unregistering afterwards.
        detect->RegisterResultSink(nullptr);
        detect->UnRegisterResultSink();
        EXPECT_EQ(detect->Detect(), -1) << type;
        // Kinds without the shape interface give null here and skip the block. For the others the
        // count starts at 0 and is kept in the detector without a device.
        if (auto* shape = dynamic_cast<IKoDetectShape*>(detect)) {
            EXPECT_EQ(shape->GetCheckShapeCount(), 0);
            shape->SetCheckShapeCount(3);
            EXPECT_EQ(shape->GetCheckShapeCount(), 3);
        }
        KoSafeRelease(&detect);
    }
    // Codes on both sides of the range 4 to 10 are refused and the output stays null, so the
    // caller has nothing to release.
    for (unsigned int type : {0u, 1u, 2u, 3u, 11u, 12u}) {
        IKoDetect* detect = nullptr;
        EXPECT_FALSE(factory->CreateDetectObj(type, nullptr, &detect)) << type;
        EXPECT_EQ(detect, nullptr);
    }
    // Type 4 is valid, so the refusal comes from the missing output pointer.
    EXPECT_FALSE(factory->CreateDetectObj(4, nullptr, nullptr));
    KoSafeRelease(&factory);
}

}  // namespace
