// Reply handlers: length rules, where each payload lands, the version reply,
// the wireless list, the kept memory blocks and the host callbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/device_fixture.h"
#include "device/log_capture.h"

namespace {

// Fill byte for the reply buffer. A refused reply must leave these bytes as they were, and an
// accepted one may change only what its own length covers. It differs from the 0x11 padding and
// from the bytes of the fixed length payloads, which run from 3 to at most 130, so a stray write
// always shows.
const uint8_t kPrime = 0xAA;

// The device is created but never opened here. Frames go straight into OnTransData or a handler on
// the test's own thread, so results can be checked as soon as the call returns.
class HandlerTest : public DeviceObjectTest {
protected:
    void SetUp() override
    {
        DeviceObjectTest::SetUp();
        m_pTarsa = Create(MakeDeviceInfo("127.0.0.1"));
        // A fatal failure in SetUp makes gtest skip the test body, which is why the bodies use
        // m_pTarsa without a null check.
        ASSERT_NE(m_pTarsa, nullptr);
    }

    // Hands one frame to the device as the receive thread does.
    int Deliver(int group, int item, int action, std::vector<uint8_t> const& payload)
    {
        // The test owns this reference until the release below. A handler that keeps the block
        // must take a reference of its own.
        IKoMemBlock* block = MakeBlock(payload);
        IKoMemBlock::SKoLockMemory lock;
        block->LockMemory(lock);
        // The data pointer is still used after this unlock, so the block must not be released
        // before OnTransData has returned.
        block->UnLockMemory();
        SKoProcFunParam param{block, lock.pData, static_cast<int32_t>(payload.size())};
        // The handler is looked up by the first three numbers, as in MakeHandlerKey; the fourth is
        // not part of the key.
        const int r = m_pTarsa->OnTransData(SKoCommand(group, item, action, 7), param);
        KoSafeRelease(&block);
        return r;
    }

    // Fills the reply buffer with a known pattern (a 128-byte Q matrix reply).
    void PrimeReplyBuffer() { ASSERT_EQ(Deliver(2, 6, 4, std::vector<uint8_t>(128, kPrime)), 0); }

    // Returns a copy, so a later Deliver cannot change bytes that a test has already taken.
    std::vector<uint8_t> Reply(size_t n) const
    {
        uint8_t const* p = m_pTarsa->GetReplyBuffer().szData;
        return std::vector<uint8_t>(p, p + n);
    }

    // The same object as m_pDevice of the base fixture, seen as its concrete class. Nothing in
    // this class releases it.
    CKoTarsaDevice* m_pTarsa = nullptr;
};

TEST_F(HandlerTest, MapHoldsEveryReplyIdentity)
{
    // A handler added or removed without adjusting c_nHandlerCount fails here.
    EXPECT_EQ(m_pTarsa->GetHandlerMapSize(), CKoTarsaDevice::c_nHandlerCount);
    // The labels between the numbers keep keys apart that bare digits would merge, such as 4,18
    // and 41,8.
    EXPECT_EQ(CKoTarsaDevice::MakeHandlerKey(4, 18, 4), "cmd:4-item:18-action:4");
}

// Handlers that copy a payload of one exact length, or store a flag byte.
struct SFixedCase {
    // Becomes the end of the gtest name, so it must be unique in the list and hold only letters,
    // digits or underscores.
    char const* name;
    int group, item, action;
    // Must lie between 1 and 128: the test also sends one byte less, and its expected buffer has
    // 128 bytes.
    int length;
    bool flag;  // stores one byte 0/1 instead of copying
};

class FixedLengthHandler : public HandlerTest, public ::testing::WithParamInterface<SFixedCase> {};

// The whole 128 bytes are compared after each delivery, so a handler that writes too much fails
// just like one that writes nothing.
TEST_P(FixedLengthHandler, CopiesExactLengthAndRejectsOthers)
{
    SFixedCase const& c = GetParam();
    CLogCapture log;
    std::vector<uint8_t> payload(static_cast<size_t>(c.length));
    for (size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<uint8_t>(i + 3);  // non-zero, so a flag reads 1
    }

    // One byte too many and one too few leave the buffer alone.
    for (int delta : {+1, -1}) {
        PrimeReplyBuffer();
        // Cleared after priming, so that the single error counted below can only come from the
        // wrong length.
        log.Clear();
        std::vector<uint8_t> wrong(payload);
        // Appends one 0x11 byte or drops the last byte. For a length of 1 the shorter payload is
        // empty, which must be refused too.
        wrong.resize(static_cast<size_t>(c.length + delta), 0x11);
        EXPECT_EQ(Deliver(c.group, c.item, c.action, wrong), c_nKoParseDataLengthError) << delta;
        EXPECT_EQ(log.CountExact("ParseData Length Error", KoLogUtils::c_nLogError), 1) << delta;
        EXPECT_EQ(Reply(128), std::vector<uint8_t>(128, kPrime)) << delta;
    }

    PrimeReplyBuffer();
    EXPECT_EQ(Deliver(c.group, c.item, c.action, payload), 0);
    // Bytes behind the payload must keep the fill. For Expose the result is 3 to 10 in the first 8
    // bytes, then 120 times 0xAA.
    std::vector<uint8_t> expected(128, kPrime);
    if (c.flag) {
        // The payload starts with 3, so a handler that copied the word instead of storing a flag
        // would leave 3 here, not 1.
        expected[0] = 1;
    } else {
        std::copy(payload.begin(), payload.end(), expected.begin());
    }
    EXPECT_EQ(Reply(128), expected);
}

// A further reply of fixed length needs only a row here. The lambda at the end turns the row's
// name into the test name. QMatrix is also the reply used for priming; its payload of 3 to 130
// still differs from the fill in each byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, FixedLengthHandler,
    ::testing::Values(SFixedCase{"Expose", 4, 18, 4, 8, false}, SFixedCase{"DetectROI", 2, 7, 4, 32, false},
                      SFixedCase{"QMatrix", 2, 6, 4, 128, false}, SFixedCase{"DetectThres", 2, 2, 4, 8, false},
                      SFixedCase{"QMatrixData", 8, 3, 4, 128, false}, SFixedCase{"EyeThresType", 7, 20, 2, 4, false},
                      SFixedCase{"EyeThresValue", 7, 22, 2, 4, false}, SFixedCase{"ThirdPort", 7, 10, 4, 4, false},
                      SFixedCase{"ThirdImageStatus", 7, 3, 4, 1, false}, SFixedCase{"LaserThres", 2, 5, 4, 4, false},
                      SFixedCase{"Gap", 3, 14, 4, 4, false}, SFixedCase{"CircleOutput", 6, 24, 4, 12, false},
                      SFixedCase{"RobotCalib", 6, 32, 4, 128, false}, SFixedCase{"TriggerMode", 6, 37, 4, 4, false},
                      SFixedCase{"GangueParam", 7, 33, 4, 24, false}, SFixedCase{"PointInterval", 6, 34, 4, 4, false},
                      SFixedCase{"FrameRate", 6, 17, 4, 4, false}, SFixedCase{"CameraGain", 3, 15, 4, 4, false},
                      SFixedCase{"DebugMode", 1, 11, 4, 4, true}, SFixedCase{"EdgeMode", 4, 17, 4, 4, true},
                      SFixedCase{"Denoise", 4, 15, 4, 4, true}, SFixedCase{"WhiteBalance", 4, 13, 4, 4, true},
                      SFixedCase{"EyeROI", 7, 18, 2, 4, true}, SFixedCase{"Enhanced", 6, 22, 4, 4, true},
                      SFixedCase{"LowLevelLaser", 6, 23, 4, 4, true}, SFixedCase{"Calibration", 6, 11, 4, 4, true},
                      SFixedCase{"BaseHeight", 6, 35, 4, 4, true}),
    [](::testing::TestParamInfo<SFixedCase> const& info) { return info.param.name; });

TEST_F(HandlerTest, FlagIsZeroOnlyForAZeroWord)
{
    PrimeReplyBuffer();
    // The first byte goes from 0xAA to 0, which proves that the flag was written and not just left
    // alone.
    EXPECT_EQ(Deliver(4, 13, 4, Words({0})), 0);
    EXPECT_EQ(Reply(1)[0], 0);
    // A handler that tested only the low byte of the word would store 0 for this value.
    EXPECT_EQ(Deliver(4, 13, 4, Words({0x01000000})), 0);  // only the top byte set
    EXPECT_EQ(Reply(1)[0], 1);
}

// An identity without a handler is not an error: OnTransData returns 0 and the frame is dropped.
TEST_F(HandlerTest, UnknownIdentityChangesNothing)
{
    PrimeReplyBuffer();
    EXPECT_EQ(Deliver(99, 1, 4, std::vector<uint8_t>(8, 1)), 0);
    EXPECT_EQ(Deliver(4, 18, 5, std::vector<uint8_t>(8, 1)), 0);  // known group and item, other action
    EXPECT_EQ(Reply(128), std::vector<uint8_t>(128, kPrime));
}

// The handlers are called directly because OnTransData takes its parameter by reference and cannot
// pass a null on.
TEST_F(HandlerTest, MissingParameterIsRefused)
{
    CLogCapture log;
    EXPECT_EQ(m_pTarsa->OnGetExpose(nullptr), c_nKoInvalidParseData);
    EXPECT_EQ(m_pTarsa->OnCmdRecvVersion(nullptr), c_nKoInvalidParseData);
    EXPECT_EQ(m_pTarsa->OnCmdGetKernelData(nullptr), c_nKoInvalidParseData);
    EXPECT_EQ(m_pTarsa->OnCmdObjectCome(nullptr), c_nKoInvalidParseData);
    // One line from each of the four calls above.
    EXPECT_EQ(log.CountExact("Invalid ParseData", KoLogUtils::c_nLogError), 4);
}

TEST_F(HandlerTest, StatusAndFixedDistanceGoToTheirCaches)
{
    PrimeReplyBuffer();
    EXPECT_EQ(Deliver(1, 12, 4, Words({0x12345678})), 0);
    EXPECT_EQ(static_cast<uint32_t>(m_pTarsa->GetSystemStatus()), 0x12345678u);
    EXPECT_EQ(Deliver(3, 16, 4, Words({42})), 0);
    EXPECT_EQ(m_pTarsa->GetFixDisparity(), 42u);
    EXPECT_EQ(Reply(128), std::vector<uint8_t>(128, kPrime));  // not the reply buffer

    // Both replies carry exactly 4 bytes. With 5 and 3 they are refused, and the values cached
    // earlier must survive.
    EXPECT_EQ(Deliver(1, 12, 4, std::vector<uint8_t>(5, 1)), c_nKoParseDataLengthError);
    EXPECT_EQ(Deliver(3, 16, 4, std::vector<uint8_t>(3, 1)), c_nKoParseDataLengthError);
    EXPECT_EQ(static_cast<uint32_t>(m_pTarsa->GetSystemStatus()), 0x12345678u);
    EXPECT_EQ(m_pTarsa->GetFixDisparity(), 42u);
}

TEST_F(HandlerTest, WiredNetworkRecordIsReordered)
{
    std::vector<uint8_t> p(30);
    for (size_t i = 0; i < p.size(); ++i) {
        // Each byte holds its own offset, so the expected list can be read as source positions:
        // reply byte 10 is 4, so it came from payload byte 4.
        p[i] = static_cast<uint8_t>(i);
    }
    EXPECT_EQ(Deliver(1, 124, 4, p), 0);
    // A(0..3) C(8..13) B(4..7) D(14..19) E(20..23) F(24..29)
    const std::vector<uint8_t> expected = {0,  1,  2,  3,  8,  9,  10, 11, 12, 13, 4,  5,  6,  7,  14,
                                           15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
    // Only B and C change places. The six fields take 4 + 6 + 4 + 6 + 4 + 6 = 30 bytes on both
    // sides.
    EXPECT_EQ(Reply(30), expected);
    // Wipes the accepted record, so that a partial write by the refused one would be visible.
    PrimeReplyBuffer();
    EXPECT_EQ(Deliver(1, 124, 4, std::vector<uint8_t>(31, 1)), c_nKoParseDataLengthError);
    EXPECT_EQ(Reply(31), std::vector<uint8_t>(31, kPrime));
}

TEST_F(HandlerTest, AddressTextsBecomeFourBytes)
{
    // Third server: the first 16 bytes of at least 16.
    std::vector<uint8_t> server = Bytes("10.0.0.7", 20);
    server[18] = '9';  // beyond the 16 bytes: not part of the text
    EXPECT_EQ(Deliver(7, 1, 4, server), 0);
    EXPECT_EQ(Reply(4), (std::vector<uint8_t>{10, 0, 0, 7}));
    // A 16-byte field without a terminator is still read as 16 characters at most.
    EXPECT_EQ(Deliver(7, 1, 4, Bytes("192.168.100.2000", 16)), 0);
    // A number above 255 is not refused but keeps its low byte: 2000 is 0x7D0, which gives 0xD0 or
    // 208.
    EXPECT_EQ(Reply(4), (std::vector<uint8_t>{192, 168, 100, static_cast<uint8_t>(2000 & 0xFF)}));
    PrimeReplyBuffer();
    // The server field has a minimum length, not an exact one: 20 and 16 bytes pass, 15 do not.
    EXPECT_EQ(Deliver(7, 1, 4, Bytes("10.0.0.7", 15)), c_nKoParseDataLengthError);
    EXPECT_EQ(Reply(4), std::vector<uint8_t>(4, kPrime));

    // Second adapter: exactly 64 bytes of text.
    EXPECT_EQ(Deliver(7, 32, 4, Bytes("172.16.5.9", 64)), 0);
    EXPECT_EQ(Reply(4), (std::vector<uint8_t>{172, 16, 5, 9}));
    // The text ends in 10 instead of 9, so the previous address still in the buffer shows that
    // nothing was stored.
    EXPECT_EQ(Deliver(7, 32, 4, Bytes("172.16.5.10", 65)), c_nKoParseDataLengthError);
    EXPECT_EQ(Reply(4), (std::vector<uint8_t>{172, 16, 5, 9}));
}

// ---- version reply --------------------------------------------------------------

std::vector<uint8_t> VersionRecords(int count)
{
    // Records are 100 bytes apart, so rec3 starts at offset 200. The zero fill also terminates
    // each text, since the copy below leaves the terminator out.
    std::vector<uint8_t> p(static_cast<size_t>(count) * 100, 0);
    for (int i = 0; i < count; ++i) {
        std::string text = "rec" + std::to_string(i + 1);
        std::memcpy(&p[static_cast<size_t>(i) * 100], text.data(), text.size());
    }
    return p;
}

TEST_F(HandlerTest, VersionReplyOfThreeRecords)
{
    EXPECT_EQ(Deliver(7, 11, 4, VersionRecords(3)), 0);
    SKoNLVersionInfo const& v = m_pTarsa->GetVersionCache();
    EXPECT_STREQ(v.szVersion[c_nKoVersionApp], "rec1");
    EXPECT_STREQ(v.szVersion[c_nKoVersionCamera], "rec2");
    EXPECT_STREQ(v.szVersion[c_nKoVersionAlgo], "rec3");
    // A record that the reply does not carry leaves its text empty.
    EXPECT_STREQ(v.szVersion[c_nKoVersionApk], "");
    // The mask has all 64 bits set although only three records arrived, so it does not tell which
    // texts were filled.
    EXPECT_EQ(v.nMask, ~0ull);
}

TEST_F(HandlerTest, VersionReplyOfTenRecords)
{
    EXPECT_EQ(Deliver(7, 11, 4, VersionRecords(10)), 0);
    SKoNLVersionInfo const& v = m_pTarsa->GetVersionCache();
    // Shows that the texts before the gap keep their order; record 9 then checks that the eighth
    // shifts nothing.
    EXPECT_STREQ(v.szVersion[c_nKoVersionHDMI], "rec7");
    EXPECT_STREQ(v.szVersion[c_nKoVersionKoltaEye], "rec9");  // record 8 is skipped
    // None of the ten records belongs to this text or to index 0, so both stay empty.
    EXPECT_STREQ(v.szVersion[c_nKoVersionFW], "");
    EXPECT_STREQ(v.szVersion[0], "");
    // The tenth record goes into the device information, not into the version cache.
    EXPECT_STREQ(m_pTarsa->GetDeviceInfo()->szAdditionalVersion, "rec10");
}

TEST_F(HandlerTest, VersionTextsAreTerminatedWithinTheirFields)
{
    // Ten records of 100 characters each, so a terminator can only come from the handler itself.
    std::vector<uint8_t> p(1000, 'x');  // no terminator anywhere
    EXPECT_EQ(Deliver(7, 11, 4, p), 0);
    SKoNLVersionInfo const& v = m_pTarsa->GetVersionCache();
    // A text is cut to 63 characters, followed by its terminator.
    EXPECT_EQ(std::strlen(v.szVersion[c_nKoVersionApp]), 63u);
    EXPECT_EQ(std::strlen(v.szVersion[c_nKoVersionKoltaEye]), 63u);
    SKoNLTarsaDeviceInfoEx const* info = m_pTarsa->GetDeviceInfo();
    // Read by offset from the start of the record, so a change to the structure's layout also
    // changes what this checks.
    EXPECT_EQ(reinterpret_cast<uint8_t const*>(info)[735], 0);
}

TEST_F(HandlerTest, VersionReplyOfWrongLengthChangesNothing)
{
    CLogCapture log;
    EXPECT_EQ(Deliver(7, 11, 4, VersionRecords(3)), 0);
    std::vector<uint8_t> p = VersionRecords(3);
    // Cuts the 300 bytes to two and a half records. Only whole multiples of 100 are accepted, and
    // zero is one of them.
    p.resize(250, 'z');
    EXPECT_EQ(Deliver(7, 11, 4, p), c_nKoParseDataLengthError);
    EXPECT_EQ(log.Count("ParseData Length Error"), 1);
    // The two complete records are not applied either: the length is checked before anything is
    // stored.
    EXPECT_STREQ(m_pTarsa->GetVersionCache().szVersion[c_nKoVersionApp], "rec1");
    EXPECT_EQ(Deliver(7, 11, 4, {}), 0);  // no records: accepted, nothing changes
    EXPECT_STREQ(m_pTarsa->GetVersionCache().szVersion[c_nKoVersionApp], "rec1");
}

// ---- wireless list ----------------------------------------------------------------

struct SWifiCase {
    char const* name;
    // Fields are separated by tabs and entries by newlines.
    std::string payload;
    // Zero does not mean that an entry was reported: a list without a usable entry also returns 0
    // and leaves the buffer alone.
    int status;
    std::vector<std::string> texts;  // expected at 0, 64, 128, 160; empty: buffer unchanged
};

class WifiHandler : public HandlerTest, public ::testing::WithParamInterface<SWifiCase> {};

TEST_P(WifiHandler, ReportsOneEntry)
{
    SWifiCase const& c = GetParam();
    PrimeReplyBuffer();
    // Built from the string's characters alone, so the handler gets text without a terminating
    // zero and must respect the length.
    std::vector<uint8_t> payload(c.payload.begin(), c.payload.end());
    EXPECT_EQ(Deliver(7, 5, 4, payload), c.status);
    char const* reply = reinterpret_cast<char const*>(m_pTarsa->GetReplyBuffer().szData);
    if (c.texts.empty()) {
        EXPECT_EQ(Reply(128), std::vector<uint8_t>(128, kPrime));
        return;
    }
    // Reading up to the first zero also checks the terminators: in the first two slots a missing
    // one would let 0xAA bytes into the text. The slots at 128 and 160 lie behind the primed
    // range.
    EXPECT_EQ(std::string(reply + 0), c.texts[0]);
    EXPECT_EQ(std::string(reply + 64), c.texts[1]);
    EXPECT_EQ(std::string(reply + 128), c.texts[2]);
    EXPECT_EQ(std::string(reply + 160), c.texts[3]);
}

// An entry named koltaserver is passed over while another usable one follows, and reported when it
// is alone. Otherwise the first entry wins. An entry needs four fields and a non-empty first text,
// while its second text may be empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, WifiHandler,
    ::testing::Values(
        SWifiCase{"SecondAfterKoltaServer",
                  "koltaserver\tk1\t00:00:00:00:00:01\tk4\t\nhome\tpass\t00:1a:2b:3c:4d:5e\twpa\t\n", 0,
                  {"home", "pass", "00:1a:2b:3c:4d:5e", "wpa"}},
        SWifiCase{"OnlyKoltaServer", "koltaserver\tk1\t00:00:00:00:00:01\tk4\t", 0,
                  {"koltaserver", "k1", "00:00:00:00:00:01", "k4"}},
        SWifiCase{"FirstNamedEntryWins", "a\tb\tc\td\t\ne\tf\tg\th\t", 0, {"a", "b", "c", "d"}},
        SWifiCase{"EmptySecondTextKept", "net\t\t00:1a:2b:3c:4d:5e\twpa\t", 0, {"net", "", "00:1a:2b:3c:4d:5e", "wpa"}},
        SWifiCase{"OnlyThreeFields", "a\tb\tc\nd\te\tf", 0, {}},
        SWifiCase{"EmptyFirstText", "\tb\tc\td\t", 0, {}},
        SWifiCase{"EmptyPayload", "", c_nKoParseDataLengthError, {}}),
    [](::testing::TestParamInfo<SWifiCase> const& info) { return info.param.name; });

// The slots start at 0, 64, 128 and 160. With the terminator this leaves 63 characters for the
// first two and 160 - 128 - 1 = 31 for the third.
TEST_F(HandlerTest, WifiTextsAreCutToTheirSlots)
{
    const std::string longText(100, 'n');
    const std::string mac(40, 'm');
    std::string payload = longText + "\t" + longText + "\t" + mac + "\tx\t";
    EXPECT_EQ(Deliver(7, 5, 4, std::vector<uint8_t>(payload.begin(), payload.end())), 0);
    char const* reply = reinterpret_cast<char const*>(m_pTarsa->GetReplyBuffer().szData);
    EXPECT_EQ(std::string(reply + 0), std::string(63, 'n'));
    EXPECT_EQ(std::string(reply + 64), std::string(63, 'n'));
    EXPECT_EQ(std::string(reply + 128), std::string(31, 'm'));
    EXPECT_EQ(std::string(reply + 160), "x");
}

// ---- detect parameter replies and object notices ----------------------------------

class CRecordingCallBack : public IKoTarsaDeviceCallBack {
public:
    void OnDeviceCallBack(unsigned int code, void* data, int length) override
    {
        codes.push_back(code);
        unsigned char const* p = static_cast<unsigned char const*>(data);
        // The bytes are copied, so the record stays valid after the caller's block is released. A
        // length of zero or less gives an empty entry, which keeps codes and payloads at the same
        // indexes.
        payloads.emplace_back(p, p + (length > 0 ? length : 0));
    }
    std::vector<unsigned int> codes;
    std::vector<std::vector<uint8_t>> payloads;
};

class CRecordingNotify : public IKoDeviceNotify {
public:
    void OnDeviceNotify(IKoDevice* device, unsigned int code) override
    {
        // The pointer is only compared later, so no reference is taken.
        devices.push_back(device);
        codes.push_back(code);
    }
    std::vector<IKoDevice*> devices;
    std::vector<unsigned int> codes;
};

// A 12-byte reply goes to the callback alone, while an 8-byte reply with the same identity is also
// copied into the reply buffer.
TEST_F(HandlerTest, DetectParamRepliesReachTheCallBack)
{
    CRecordingCallBack callBack;
    m_pTarsa->SetCallBack(&callBack);
    PrimeReplyBuffer();
    const std::vector<uint8_t> twelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(Deliver(6, 1, 4, twelve), 0);
    EXPECT_EQ(Reply(12), std::vector<uint8_t>(12, kPrime));
    const std::vector<uint8_t> eight = {8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(Deliver(6, 1, 4, eight), 0);
    EXPECT_EQ(Reply(8), eight);
    EXPECT_EQ(Deliver(6, 25, 4, twelve), 0);
    EXPECT_EQ(Reply(8), eight);  // the third circle reply leaves the buffer alone
    EXPECT_EQ(Deliver(6, 1, 4, {}), c_nKoParseDataLengthError);
    EXPECT_EQ(Deliver(6, 25, 4, {}), c_nKoParseDataLengthError);

    // Five deliveries but three codes: the two empty replies must not reach the callback. This is
    // an assertion because the lines below index the payloads.
    ASSERT_EQ(callBack.codes, (std::vector<unsigned int>{131, 131, 135}));
    EXPECT_EQ(callBack.payloads[0], twelve);
    EXPECT_EQ(callBack.payloads[1], eight);
    EXPECT_EQ(callBack.payloads[2], twelve);
}

TEST_F(HandlerTest, ObjectNoticesReachCallBackAndSink)
{
    CRecordingCallBack callBack;
    // Allocated on the heap because sinks are reference counted, unlike the callback above, which
    // is a plain local object.
    CRecordingNotify* notify = new CRecordingNotify();
    m_pTarsa->SetCallBack(&callBack);
    m_pTarsa->SetNotify(notify);
    // Unlike the detect parameter replies, a notice without data is accepted and still passed on.
    EXPECT_EQ(Deliver(5, 18, 4, {}), 0);  // an empty notice is fine
    EXPECT_EQ(Deliver(5, 19, 4, {9, 9}), 0);
    EXPECT_EQ(callBack.codes, (std::vector<unsigned int>{136, 137}));
    EXPECT_EQ(callBack.payloads[1], (std::vector<uint8_t>{9, 9}));
    EXPECT_EQ(notify->codes, (std::vector<unsigned int>{13, 14}));
    EXPECT_EQ(notify->devices[0], m_pDevice);
    // Makes the device give back its reference before the test drops its own.
    m_pTarsa->SetNotify(nullptr);
    KoSafeRelease(&notify);
}

// ---- kept memory blocks --------------------------------------------------------------

TEST_F(HandlerTest, BlocksLandInTheirSlotsAndReplaceThePreviousOne)
{
    struct SSlot {
        int group, item;
        // A pointer to member, so that one loop can check a different slot for each row.
        IKoMemBlock* CKoTarsaDevice::SKoHeldBlocks::*slot;
    };
    // The last three rows share pImage, so each of them also replaces the block left by the row
    // before.
    const SSlot slots[] = {
        {6, 52, &CKoTarsaDevice::SKoHeldBlocks::pKernel}, {6, 50, &CKoTarsaDevice::SKoHeldBlocks::pKey},
        {6, 48, &CKoTarsaDevice::SKoHeldBlocks::pFlash},  {6, 39, &CKoTarsaDevice::SKoHeldBlocks::pAlgo},
        {1, 10, &CKoTarsaDevice::SKoHeldBlocks::pImage},  {8, 10, &CKoTarsaDevice::SKoHeldBlocks::pImage},
        {6, 2, &CKoTarsaDevice::SKoHeldBlocks::pImage},
    };
    for (SSlot const& s : slots) {
        IKoMemBlock* first = MakeBlock({1});
        IKoMemBlock* second = MakeBlock({2});
        // No data pointer and no length: these handlers keep the block itself and do not look at
        // its bytes.
        SKoProcFunParam p1{first, nullptr, 0};
        SKoProcFunParam p2{second, nullptr, 0};
        EXPECT_EQ(m_pTarsa->OnTransData(SKoCommand(s.group, s.item, 4), p1), 0);
        EXPECT_EQ(m_pTarsa->PeekHeldBlocks().*(s.slot), first) << s.group << "," << s.item;
        // AddRef serves as a probe of the count and the Release after it undoes the probe. It
        // reads 2 while the device holds the block as well, and 1 once the second block has
        // replaced it.
        EXPECT_EQ(first->AddRef(), 2u);  // the device holds one reference
        first->Release();
        EXPECT_EQ(m_pTarsa->OnTransData(SKoCommand(s.group, s.item, 4), p2), 0);
        EXPECT_EQ(m_pTarsa->PeekHeldBlocks().*(s.slot), second);
        EXPECT_EQ(first->AddRef(), 1u);  // given back
        first->Release();
        KoSafeRelease(&first);
        KoSafeRelease(&second);
    }
    CKoTarsaDevice::SKoHeldBlocks held = m_pTarsa->PeekHeldBlocks();
    // Guards against two replies sharing one slot, which the checks inside the loop would not
    // notice.
    EXPECT_NE(held.pKernel, held.pKey);
}

// ---- private data and algorithm list replies --------------------------------------------

TEST_F(HandlerTest, NamedAreaReplies)
{
    // The first 64 bytes name the area and the rest is its data, here three bytes.
    std::vector<uint8_t> matrix = Bytes("KoMatrixData", 64);
    matrix.insert(matrix.end(), {1, 2, 3});
    EXPECT_EQ(Deliver(7, 31, 4, matrix), 0);
    EXPECT_EQ(m_pTarsa->GetMatrixData(), (std::vector<uint8_t>{1, 2, 3}));

    std::vector<uint8_t> multi = Bytes("KoMultiEyeData", 64);
    EXPECT_EQ(Deliver(7, 31, 4, multi), 0);  // an empty area
    EXPECT_TRUE(m_pTarsa->GetMultiEyeData().empty());

    std::vector<uint8_t> other = Bytes("Other", 64);
    other.push_back(5);
    // An unknown name is accepted but stored nowhere, so the matrix keeps its three bytes.
    EXPECT_EQ(Deliver(7, 31, 4, other), 0);
    EXPECT_EQ(m_pTarsa->GetMatrixData(), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(Deliver(7, 31, 4, Bytes("KoMatrixData", 63)), c_nKoParseDataLengthError);
    EXPECT_EQ(m_pTarsa->GetMatrixData(), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(HandlerTest, AlgorithmListMustHoldWhatItAnnounces)
{
    std::vector<uint8_t> list = Words({2});
    // A 4-byte count is followed by 108 bytes for each entry, so two entries need 220 bytes.
    list.resize(4 + 2 * 108, 7);
    EXPECT_EQ(Deliver(6, 38, 4, list), 0);
    EXPECT_EQ(m_pTarsa->GetAlgoLibCount(), 2u);

    std::vector<uint8_t> shortList = Words({3});
    // Three entries need 328 bytes and this list has 327. The count of 2 from the first list must
    // remain.
    shortList.resize(4 + 3 * 108 - 1, 7);
    EXPECT_EQ(Deliver(6, 38, 4, shortList), c_nKoParseDataLengthError);
    EXPECT_EQ(m_pTarsa->GetAlgoLibCount(), 2u);

    // In 32-bit arithmetic 4 + 0xFFFFFFFF * 108 wraps to -104 when read as signed, which a 4-byte
    // payload would seem to satisfy.
    std::vector<uint8_t> huge = Words({0xFFFFFFFFu});  // a count whose size overflows 32 bits
    EXPECT_EQ(Deliver(6, 38, 4, huge), c_nKoParseDataLengthError);
    EXPECT_EQ(Deliver(6, 38, 4, {1, 2, 3}), c_nKoParseDataLengthError);
    EXPECT_EQ(m_pTarsa->GetAlgoLibCount(), 2u);
}

}  // namespace
