// Private data areas and algorithm data against the simulated device: the
// named areas and their loaded flags, the key, kernel and custom areas with
// their scrambling, the size rules of the reads, the algorithm library list
// and data with their caching and bound, and the time-stamp test path.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "device/log_capture.h"
#include "device/settings_fixture.h"
#include "sim/model/private_data.h"

namespace {

// Gives seed, seed + 13, seed + 26 and so on, cut to eight bits: Pattern(3, 7) is 7, 20, 33. Two
// patterns with different seeds differ at each position, so a test can tell from any byte which of
// them it was given.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + 13 * i);
    }
    return bytes;
}

// bytes XOR key[(start + i) mod key length], written out here on its own.
std::vector<uint8_t> Xor(std::vector<uint8_t> bytes, std::string const& key, size_t start)
{
    // The key must not be empty, since its length is the divisor here. With "abc" and start 0 the
    // bytes meet a, b, c, a and so on; applying the same key again restores the data.
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(bytes[i] ^ static_cast<uint8_t>(key[(start + i) % key.size()]));
    }
    return bytes;
}

// A device opened on a simulated device whose DevID text is "abc".
class PrivateDataTest : public SimDeviceTest {
protected:
    void SetUp() override
    {
        SimDeviceTest::SetUp();
        OpenWithDevId("abc");
    }

    // The identity has to be set before the device is opened, because the opening reads it. The
    // assertion on szDeviceID makes sure the library holds the very text that the scrambling tests
    // use as their key. The received frames are cleared last, so a test sees just its own
    // commands.
    void OpenWithDevId(std::string const& devId)
    {
        tarsasim::DeviceIdentity identity = m_sim.Identity();
        identity.devId = devId;
        identity.fixedDistance = 37;
        m_sim.SetIdentity(identity);
        ASSERT_NE(CreateAndOpen(), nullptr);
        ASSERT_STREQ(m_pTarsa->GetDeviceInfo()->szDeviceID, devId.c_str());
        m_sim.ClearReceived();
    }

    // Changes the simulated device behind the library's back: no command is sent, so a locally
    // kept copy in the library stays as it was.
    void SetValue(std::string const& key, std::vector<uint8_t> const& bytes)
    {
        m_sim.UpdateState([&](tarsasim::DeviceState& s) { s.values[key] = bytes; });
    }
    // An area that was never stored and one stored with no bytes both come back as an empty
    // vector.
    std::vector<uint8_t> Value(std::string const& key) const
    {
        auto state = m_sim.State();
        auto it = state.values.find(key);
        return it == state.values.end() ? std::vector<uint8_t>{} : it->second;
    }
    // The script belongs to one triple, so other commands go on succeeding. A test that wants a
    // good answer from the same command afterwards has to call ClearScripts first.
    void Refuse(tarsasim::Triple triple, int32_t status)
    {
        tarsasim::CommandScript script;
        script.statuses = std::vector<int32_t>(16, status);
        m_sim.SetScript(triple, script);
    }
    // Comparing the whole result with a list checks the number of commands as well as their bytes;
    // an empty result means that no command of this triple was sent.
    std::vector<std::vector<uint8_t>> Payloads(int group, int item, int action) const
    {
        std::vector<std::vector<uint8_t>> out;
        for (auto const& f : SentFrames(group, item, action)) {
            out.push_back(f.frame.payload);
        }
        return out;
    }
};

// The prefix belongs to the key under which the simulator stores the area. In the command the area
// goes by its bare name in a 64-byte field.
const std::string c_Matrix = std::string(tarsasim::kPrivateAreaPrefix) + "KoMatrixData";
const std::string c_MultiEye = std::string(tarsasim::kPrivateAreaPrefix) + "KoMultiEyeData";

// ---- named areas ----------------------------------------------------------------------

TEST_F(PrivateDataTest, MatrixDataIsReadFromTheDeviceOnce)
{
    const std::vector<uint8_t> data = Pattern(100, 1);
    SetValue(c_Matrix, data);
    // Filled with 0xEE so that a write past the 100 bytes of the area would show in buffer[100].
    std::vector<uint8_t> buffer(200, 0xEE);
    unsigned int size = 0;
    EXPECT_EQ(m_pTarsa->ReadData(IKoDevice::KoOpMatrixData, buffer.data(), 200, &size), 0);
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 100), data);
    EXPECT_EQ(buffer[100], 0xEE);
    EXPECT_EQ(Payloads(7, 31, 2), (std::vector<std::vector<uint8_t>>{Bytes("KoMatrixData", 64)}));

    // Later reads are answered locally, also into a shorter buffer.
    SetValue(c_Matrix, Pattern(100, 2));
    m_sim.ClearReceived();
    // Two bytes longer than the capacity of 10 that is passed, so a copy that ran too far would
    // hit the 0xEE at index 10. The size reported is still the full 100, which is how a caller
    // learns that its buffer held just a part.
    std::vector<uint8_t> shortBuffer(12, 0xEE);
    size = 0;
    EXPECT_EQ(m_pTarsa->ReadData(IKoDevice::KoOpMatrixData, shortBuffer.data(), 10, &size), 0);
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(std::vector<uint8_t>(shortBuffer.begin(), shortBuffer.begin() + 10),
              std::vector<uint8_t>(data.begin(), data.begin() + 10));
    EXPECT_EQ(shortBuffer[10], 0xEE);
    EXPECT_EQ(m_pTarsa->ReadData(IKoDevice::KoOpMatrixData, nullptr, 0, nullptr), 0);  // size only, and none
    EXPECT_TRUE(m_sim.Received().empty());
}

TEST_F(PrivateDataTest, MatrixWriteBeforeAnyReadLeavesTheReadToTheDevice)
{
    const std::vector<uint8_t> written = Pattern(100, 3);
    EXPECT_EQ(m_pTarsa->WriteData(IKoDevice::KoOpMatrixData, written.data(), 100), 0);
    // The write carries the 64-byte name and then the data as it is, with no length and no
    // scrambling, unlike the key and kernel areas.
    EXPECT_EQ(Payloads(7, 31, 1), (std::vector<std::vector<uint8_t>>{Concat({Bytes("KoMatrixData", 64), written})}));
    EXPECT_EQ(Value(c_Matrix), written);

    // The device's area changed meanwhile: the first read still asks it.
    const std::vector<uint8_t> device = Pattern(30, 4);
    // The new content differs in length too: a reported size of 30 proves that the read went to
    // the device, since the written data had 100 bytes. A write alone does not count as having
    // loaded the area.
    SetValue(c_Matrix, device);
    std::vector<uint8_t> buffer(100, 0);
    unsigned int size = 0;
    EXPECT_EQ(m_pTarsa->ReadData(IKoDevice::KoOpMatrixData, buffer.data(), 100, &size), 0);
    EXPECT_EQ(size, 30u);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 30), device);

    // Once read, a successful write replaces the local copy.
    const std::vector<uint8_t> again = Pattern(5, 5);
    // The area is loaded by now, so this write also updates the local copy. The read after it
    // reports 5 bytes and sends nothing.
    ASSERT_EQ(m_pTarsa->WriteData(IKoDevice::KoOpMatrixData, again.data(), 5), 0);
    m_sim.ClearReceived();
    EXPECT_EQ(m_pTarsa->ReadData(IKoDevice::KoOpMatrixData, buffer.data(), 100, &size), 0);
    EXPECT_EQ(size, 5u);
    EXPECT_TRUE(m_sim.Received().empty());
}

TEST_F(PrivateDataTest, RefusedNamedAreaCommandsChangeNothing)
{
    SetValue(c_Matrix, Pattern(8, 6));
    Refuse({7, 31, 2}, -20020);
    unsigned int size = 77;
    // A refused read hands its status on and leaves the size output at 77.
    EXPECT_EQ(m_pTarsa->ReadData(IKoDevice::KoOpMatrixData, nullptr, 0, &size), -20020);
    EXPECT_EQ(size, 77u);
    m_sim.ClearScripts();
    // The flag stayed clear: the next read asks again.
    EXPECT_EQ(m_pTarsa->ReadData(IKoDevice::KoOpMatrixData, nullptr, 0, &size), 0);
    EXPECT_EQ(size, 8u);
    // One command for the refused read and one for the repeat; a third read would be answered
    // locally.
    EXPECT_EQ(Payloads(7, 31, 2).size(), 2u);

    // The device refuses the write, so the local copy must not take the three new bytes. The read
    // below still reports 8, which is what the device really holds.
    Refuse({7, 31, 1}, -20021);
    const std::vector<uint8_t> data = Pattern(3, 7);
    EXPECT_EQ(m_pTarsa->WriteData(IKoDevice::KoOpMatrixData, data.data(), 3), -20021);
    EXPECT_EQ(m_pTarsa->ReadData(IKoDevice::KoOpMatrixData, nullptr, 0, &size), 0);
    EXPECT_EQ(size, 8u);  // the local copy was kept
}

TEST_F(PrivateDataTest, MultiEyeDataIsReadOnceAndReplacedByWrites)
{
    const std::vector<uint8_t> device = Pattern(40, 8);
    SetValue(c_MultiEye, device);
    std::vector<uint8_t> buffer(16, 0xEE);
    // One variable serves both ways, so here the buffer's capacity of 16 is understated on
    // purpose: six bytes remain behind it to show an overrun.
    unsigned int size = 10;  // capacity in, size out
    EXPECT_EQ(m_pTarsa->ReadMultiEyeData(buffer.data(), size), 0);
    EXPECT_EQ(size, 40u);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 10),
              std::vector<uint8_t>(device.begin(), device.begin() + 10));
    EXPECT_EQ(buffer[10], 0xEE);
    EXPECT_EQ(Payloads(7, 31, 2), (std::vector<std::vector<uint8_t>>{Bytes("KoMultiEyeData", 64)}));

    std::vector<uint8_t> written = Pattern(6, 9);
    EXPECT_EQ(m_pTarsa->WriteMultiEyeData(written.data(), 6), 0);
    EXPECT_EQ(Payloads(7, 31, 1), (std::vector<std::vector<uint8_t>>{Concat({Bytes("KoMultiEyeData", 64), written})}));
    m_sim.ClearReceived();
    // The variable holds 40 after the first read, more than the buffer has room for. It has to be
    // set to the capacity again before each call.
    size = 16;
    EXPECT_EQ(m_pTarsa->ReadMultiEyeData(buffer.data(), size), 0);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 6), written);
    EXPECT_TRUE(m_sim.Received().empty());
}

TEST_F(PrivateDataTest, OtherSelectorsAreIgnored)
{
    const unsigned char data[4] = {1, 2, 3, 4};
    unsigned char buffer[4] = {9, 9, 9, 9};
    unsigned int size = 5;
    // Selectors that name no area return 0 without a command and without touching the outputs. A
    // return value of 0 is therefore no proof that data was read or written.
    EXPECT_EQ(m_pTarsa->WriteData(static_cast<IKoDevice::EKoOpDataType>(4), data, 4), 0);
    EXPECT_EQ(m_pTarsa->ReadData(static_cast<IKoDevice::EKoOpDataType>(0), buffer, 4, &size), 0);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(buffer[0], 9);
    EXPECT_TRUE(m_sim.Received().empty());
}

// ---- key, kernel and custom areas -------------------------------------------------------

struct SKeyedArea {
    char const* name;
    IKoDevice::EKoOpDataType type;
    tarsasim::Triple write;
    tarsasim::Triple read;
    char const* stateKey;
};

// Takes its set-up from PrivateDataTest, so each case starts on a freshly opened device with the
// identifier "abc".
class KeyedArea : public PrivateDataTest, public ::testing::WithParamInterface<SKeyedArea> {};

TEST_P(KeyedArea, TravelsScrambledWithTheDeviceIdentifier)
{
    SKeyedArea const& c = GetParam();
    const std::vector<uint8_t> data = Pattern(10, 10);
    EXPECT_EQ(m_pTarsa->WriteData(c.type, data.data(), 10), 0);
    const std::vector<uint8_t> scrambled = Xor(data, "abc", 0);
    // The payload is two words, offset 0 and length 10, followed by the scrambled bytes. The first
    // data byte is 10 and the key starts with 'a' (97), so it travels as 10 XOR 97 = 107.
    EXPECT_EQ(Payloads(c.write.group, c.write.item, c.write.action),
              (std::vector<std::vector<uint8_t>>{Concat({Words({0, 10}), scrambled})}));
    EXPECT_EQ(Value(c.stateKey), scrambled);  // the device holds it as it came

    std::vector<uint8_t> buffer(10, 0);
    unsigned int size = 0;
    EXPECT_EQ(m_pTarsa->ReadData(c.type, buffer.data(), 10, &size), 0);
    // The read undoes the scrambling with the same key, so the caller sees plain data although the
    // device holds the scrambled form.
    EXPECT_EQ(buffer, data);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(Payloads(c.read.group, c.read.item, c.read.action),
              (std::vector<std::vector<uint8_t>>{Words({0, 10})}));
    // Each read asks the device again; the reply is consumed by its read.
    EXPECT_EQ(m_pTarsa->ReadData(c.type, buffer.data(), 10, &size), 0);
    // Unlike the named areas, nothing is kept between reads, so a change on the device is seen at
    // the next read.
    EXPECT_EQ(Payloads(c.read.group, c.read.item, c.read.action).size(), 2u);
}

TEST_P(KeyedArea, ReadOfAnotherSizeIsRefusedAndReportsTheSize)
{
    SKeyedArea const& c = GetParam();
    SetValue(c.stateKey, Pattern(20, 11));
    std::vector<uint8_t> buffer(20, 0xEE);
    unsigned int size = 0;
    // The requested size must match the stored one exactly; asking for 16 of 20 bytes copies
    // nothing. The size output still tells 20, so the caller can come back with a fitting buffer.
    EXPECT_EQ(m_pTarsa->ReadData(c.type, buffer.data(), 16, &size), c_nKoPrivateDataMissing);
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(buffer[0], 0xEE);
    size = 0;
    // A null buffer is refused even with the right size. It can be used to learn the size, but the
    // status is then not 0, other than with the matrix area.
    EXPECT_EQ(m_pTarsa->ReadData(c.type, nullptr, 20, &size), c_nKoPrivateDataMissing);
    EXPECT_EQ(size, 20u);
}

TEST_P(KeyedArea, ReadWithoutDataOrRefusedReportsIt)
{
    SKeyedArea const& c = GetParam();
    unsigned char buffer[4] = {0xEE};
    unsigned int size = 99;
    // With nothing stored there is no size to report either, so size stays at 99. This sets the
    // case apart from a wrong size, which gives the same status but fills the size in.
    EXPECT_EQ(m_pTarsa->ReadData(c.type, buffer, 4, &size), c_nKoPrivateDataMissing);  // nothing stored
    EXPECT_EQ(size, 99u);
    SetValue(c.stateKey, Pattern(4, 12));
    // The area has data of the right size now, so the refusal is the one reason left for the read
    // to fail, and the device's own status comes through.
    Refuse(c.read, -20022);
    EXPECT_EQ(m_pTarsa->ReadData(c.type, buffer, 4, &size), -20022);
    EXPECT_EQ(buffer[0], 0xEE);
}

INSTANTIATE_TEST_SUITE_P(Areas, KeyedArea,
                         ::testing::Values(SKeyedArea{"Key", IKoDevice::KoOpKeyData, {6, 51, 1}, {6, 50, 2},
                                                      tarsasim::kKeyDataKey},
                                           SKeyedArea{"Kernel", IKoDevice::KoOpKernelData, {6, 53, 1}, {6, 52, 2},
                                                      tarsasim::kKernelDataKey}),
                         [](::testing::TestParamInfo<SKeyedArea> const& info) { return info.param.name; });

// The area reads wait two seconds of silence, not the default time-out: a
// device that sent its data and then stalls ends the read with a time-out.
struct SSlowAreaRead {
    char const* name;
    tarsasim::Triple read;
    char const* stateKey;
    std::function<int(CKoTarsaDevice*, unsigned char*)> call;  // reads 4 bytes at offset 0
};

class SlowAreaRead : public PrivateDataTest, public ::testing::WithParamInterface<SSlowAreaRead> {};

TEST_P(SlowAreaRead, TimesOutAfterTwoSecondsOfSilence)
{
    SSlowAreaRead const& c = GetParam();
    // Data of the right size is stored, so the device does answer before it stalls. That makes the
    // read fail on the missing end alone.
    SetValue(c.stateKey, Pattern(4, 18));
    tarsasim::CommandScript stall;
    stall.delayBeforeEndMs = 30000;  // far beyond two seconds; Stop ends it
    m_sim.SetScript(c.read, stall);
    unsigned char buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(c.call(m_pTarsa, buffer), c_nKoTimeOut);
    // The data had been sent before the time ran out, yet none of it reaches the caller: the
    // buffer is filled after the command has ended well, not while frames arrive.
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(SentFrames(c.read.group, c.read.item, c.read.action).size(), 1u);  // a time-out is not resent
}

INSTANTIATE_TEST_SUITE_P(
    Areas, SlowAreaRead,
    ::testing::Values(SSlowAreaRead{"Key", {6, 50, 2}, tarsasim::kKeyDataKey,
                                    [](CKoTarsaDevice* d, unsigned char* b) {
                                        return d->ReadData(IKoDevice::KoOpKeyData, b, 4, nullptr);
                                    }},
                      SSlowAreaRead{"Kernel", {6, 52, 2}, tarsasim::kKernelDataKey,
                                    [](CKoTarsaDevice* d, unsigned char* b) {
                                        return d->ReadData(IKoDevice::KoOpKernelData, b, 4, nullptr);
                                    }},
                      SSlowAreaRead{"Custom", {6, 48, 2}, tarsasim::kCustomDataKey,
                                    [](CKoTarsaDevice* d, unsigned char* b) { return d->ReadCustomData(0, b, 4); }}),
    [](::testing::TestParamInfo<SSlowAreaRead> const& info) { return info.param.name; });

TEST_F(PrivateDataTest, CustomAreaIsScrambledFromTheKeyPositionOfItsOffset)
{
    const std::vector<uint8_t> data = {0x10, 0x20, 0x30, 0x40, 0x50};
    EXPECT_EQ(m_pTarsa->WriteCustomData(4, data.data(), 5), 0);
    // 4 mod 3 = 1: the key starts at 'b'.
    const std::vector<uint8_t> scrambled = {0x10 ^ 'b', 0x20 ^ 'c', 0x30 ^ 'a', 0x40 ^ 'b', 0x50 ^ 'c'};
    // The two words are the offset 4 and the length 5. The offset travels in plain form and sets
    // the key position on both the write and the read.
    EXPECT_EQ(Payloads(6, 49, 1), (std::vector<std::vector<uint8_t>>{Concat({Words({4, 5}), scrambled})}));
    // The simulator fills the four bytes in front of the written offset with zeros.
    EXPECT_EQ(Value(tarsasim::kCustomDataKey), Concat({std::vector<uint8_t>(4, 0), scrambled}));

    unsigned char whole[5] = {};
    EXPECT_EQ(m_pTarsa->ReadCustomData(4, whole, 5), 0);
    EXPECT_EQ(std::vector<uint8_t>(whole, whole + 5), data);
    EXPECT_EQ(Payloads(6, 48, 2), (std::vector<std::vector<uint8_t>>{Words({4, 5})}));

    // Any part reads back on its own.
    unsigned char part[3] = {};
    // Offset 5 gives 5 mod 3 = 2, so the key starts at 'c', the very letter that scrambled 0x20 in
    // the write. Because the position follows from the offset, a part can be read without the
    // bytes before it.
    EXPECT_EQ(m_pTarsa->ReadCustomData(5, part, 3), 0);
    EXPECT_EQ(std::vector<uint8_t>(part, part + 3), (std::vector<uint8_t>{0x20, 0x30, 0x40}));
}

TEST_F(PrivateDataTest, CustomReadOfAnotherSizeIsRefused)
{
    const std::vector<uint8_t> data = Pattern(5, 13);
    ASSERT_EQ(m_pTarsa->WriteCustomData(4, data.data(), 5), 0);
    unsigned char buffer[8];
    std::memset(buffer, 0xEE, sizeof(buffer));
    // The area ends at byte 9, and a read of 8 bytes from offset 4 would reach 12. The shorter
    // answer is not handed out in part.
    EXPECT_EQ(m_pTarsa->ReadCustomData(4, buffer, 8), c_nKoPrivateDataMissing);  // the device has 5 there
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(m_pTarsa->ReadCustomData(4, nullptr, 5), c_nKoPrivateDataMissing);
    EXPECT_EQ(m_pTarsa->ReadCustomData(100, buffer, 2), c_nKoPrivateDataMissing);  // nothing there
    Refuse({6, 48, 2}, -20023);
    EXPECT_EQ(m_pTarsa->ReadCustomData(4, buffer, 5), -20023);
}

TEST_F(PrivateDataTest, NullDataIsRefusedWithoutSending)
{
    // The length is 4 in each call, so it is the null pointer that is refused. The check comes
    // before the choice between the kinds of area makes any difference.
    EXPECT_EQ(m_pTarsa->WriteData(IKoDevice::KoOpKeyData, nullptr, 4), c_nKoInvalidArgument);
    EXPECT_EQ(m_pTarsa->WriteData(IKoDevice::KoOpMatrixData, nullptr, 4), c_nKoInvalidArgument);
    EXPECT_EQ(m_pTarsa->WriteCustomData(0, nullptr, 4), c_nKoInvalidArgument);
    EXPECT_EQ(m_pTarsa->WriteMultiEyeData(nullptr, 4), c_nKoInvalidArgument);
    EXPECT_TRUE(m_sim.Received().empty());
}

// A kept reply block that is not a frame cannot be unscrambled: the read
// says so instead of reporting success with nothing written.
TEST_F(PrivateDataTest, UnparsableKeyReplyIsReportedAsAParseFailure)
{
    m_sim.SetHandler({6, 50, 2}, [](tarsasim::DeviceState&, tarsasim::Frame const&) {
        return tarsasim::CommandReply{};  // no data frame of its own
    });
    tarsasim::CommandScript slow;
    // The pause has to be shorter than the two seconds of silence that these reads allow, or the
    // read would end with a time-out. It must also be long enough for the second thread to hand in
    // its block.
    slow.delayBeforeEndMs = 1500;
    m_sim.SetScript({6, 50, 2}, slow);
    IKoMemBlock* junk = MakeBlock(std::vector<uint8_t>(40, 0x33));
    // The reply handler is called directly from a second thread, at a time when the main thread is
    // inside the read. The wait for the first frame makes sure that the command is out, so the
    // block is taken as the answer to this read and not cleared by its start.
    std::thread inject([&] {
        // While the read waits for the device's end of execution.
        if (m_sim.WaitForFrames(1, 5000)) {
            SKoProcFunParam param{junk, nullptr, 40};
            m_pTarsa->OnCmdGetKeyData(&param);
        }
    });
    unsigned char buffer[40];
    std::memset(buffer, 0xEE, sizeof(buffer));
    unsigned int size = 99;
    const int r = m_pTarsa->ReadData(IKoDevice::KoOpKeyData, buffer, 40, &size);
    // The thread uses the block and the device, so it has to end before the block is released.
    // Destroying a thread object that is still joinable would also end the program.
    inject.join();
    KoSafeRelease(&junk);
    EXPECT_EQ(r, c_nKoParseFrameFailed);
    EXPECT_EQ(buffer[0], 0xEE);
    // The size is left alone as well, although the block's length of 40 matched the request.
    EXPECT_EQ(size, 99u);
}

// The same for the other kept reply blocks.
struct SUnparsableReply {
    char const* name;
    tarsasim::Triple read;
    int (CKoTarsaDevice::*keep)(SKoProcFunParam*);  // the reply handler that keeps the block
    std::function<int(CKoTarsaDevice*, unsigned char*, unsigned int&)> call;  // 40-byte buffer, size out
};

class UnparsableReply : public PrivateDataTest, public ::testing::WithParamInterface<SUnparsableReply> {};

TEST_P(UnparsableReply, IsReportedAsAParseFailureWithNothingWritten)
{
    SUnparsableReply const& c = GetParam();
    m_sim.SetHandler(c.read, [](tarsasim::DeviceState&, tarsasim::Frame const&) {
        return tarsasim::CommandReply{};  // no data frame of its own
    });
    tarsasim::CommandScript slow;
    slow.delayBeforeEndMs = 1500;
    m_sim.SetScript(c.read, slow);
    IKoMemBlock* junk = MakeBlock(std::vector<uint8_t>(40, 0x33));
    std::thread inject([&] {
        // Here the handler also gets the address of the block's bytes, which is valid while the
        // memory is locked. The lock is therefore held across the call and given back after it.
        IKoMemBlock::SKoLockMemory memory{nullptr, 0};
        if (m_sim.WaitForFrames(1, 5000) && junk->LockMemory(memory)) {
            SKoProcFunParam param{junk, memory.pData, 40};
            (m_pTarsa->*c.keep)(&param);
            junk->UnLockMemory();
        }
    });
    unsigned char buffer[40];
    std::memset(buffer, 0xEE, sizeof(buffer));
    unsigned int size = 99;
    // The 40 bytes asked for equal the size of the block, so the length is no reason to refuse it.
    // The custom read has no size output, and its function leaves size as it was.
    const int r = c.call(m_pTarsa, buffer, size);
    inject.join();
    KoSafeRelease(&junk);
    EXPECT_EQ(r, c_nKoParseFrameFailed);
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(size, 99u);
}

// The three reads keep their replies through separate handlers, so each path needs its own case.
// The library data goes by name where the other two go by offset.
INSTANTIATE_TEST_SUITE_P(
    Blocks, UnparsableReply,
    ::testing::Values(SUnparsableReply{"Kernel", {6, 52, 2}, &CKoTarsaDevice::OnCmdGetKernelData,
                                       [](CKoTarsaDevice* d, unsigned char* b, unsigned int& size) {
                                           return d->ReadData(IKoDevice::KoOpKernelData, b, 40, &size);
                                       }},
                      SUnparsableReply{"Custom", {6, 48, 2}, &CKoTarsaDevice::OnCmdGetFlashData,
                                       [](CKoTarsaDevice* d, unsigned char* b, unsigned int&) {
                                           return d->ReadCustomData(0, b, 40);
                                       }},
                      SUnparsableReply{"AlgoData", {6, 39, 2}, &CKoTarsaDevice::OnCmdGetAlgoData,
                                       [](CKoTarsaDevice* d, unsigned char* b, unsigned int& size) {
                                           return d->ReadAlgoData("laserline", b, size);
                                       }}),
    [](::testing::TestParamInfo<SUnparsableReply> const& info) { return info.param.name; });

class EmptyDevIdTest : public PrivateDataTest {
protected:
    void SetUp() override
    {
        // Calls the base of PrivateDataTest on purpose: PrivateDataTest::SetUp would open a device
        // with "abc" first.
        SimDeviceTest::SetUp();
        OpenWithDevId("");
    }
};

// Without an identifier there is no key: the data travels as it is (nothing
// past the empty text is read) and still reads back.
TEST_F(EmptyDevIdTest, DataPassesUnscrambled)
{
    const std::vector<uint8_t> data = Pattern(9, 14);
    EXPECT_EQ(m_pTarsa->WriteData(IKoDevice::KoOpKeyData, data.data(), 9), 0);
    EXPECT_EQ(Value(tarsasim::kKeyDataKey), data);
    EXPECT_EQ(m_pTarsa->WriteCustomData(7, data.data(), 9), 0);
    std::vector<uint8_t> buffer(9, 0);
    unsigned int size = 0;
    EXPECT_EQ(m_pTarsa->ReadData(IKoDevice::KoOpKeyData, buffer.data(), 9, &size), 0);
    EXPECT_EQ(buffer, data);
    EXPECT_EQ(m_pTarsa->ReadCustomData(7, buffer.data(), 9), 0);
    EXPECT_EQ(buffer, data);
}

TEST_F(PrivateDataTest, SimulatorScramblesLikeTheLibrary)
{
    // The simulator's own helper agrees with the bytes above, so tests may
    // seed a device's areas with it.
    EXPECT_EQ(tarsasim::ScrambleWithDevId("abc", 4, {0x10, 0x20}), (std::vector<uint8_t>{0x10 ^ 'b', 0x20 ^ 'c'}));
    // The area is seeded through the helper and read through the library, so the two have to agree
    // on the key and its start. Offset 0 has to be given to both.
    SetValue(tarsasim::kKeyDataKey, tarsasim::ScrambleWithDevId("abc", 0, Pattern(6, 15)));
    std::vector<uint8_t> buffer(6, 0);
    EXPECT_EQ(m_pTarsa->ReadData(IKoDevice::KoOpKeyData, buffer.data(), 6, nullptr), 0);
    EXPECT_EQ(buffer, Pattern(6, 15));
}

// ---- algorithm libraries ----------------------------------------------------------------

TEST_F(PrivateDataTest, AlgorithmListIsCopiedOnlyWhenItHoldsTheCountAskedFor)
{
    SKoEyeInnerAlgoLibInfo records[5];
    std::memset(records, 0xEE, sizeof(records));
    // The count goes in as the number of records wanted and comes out as the number the device
    // has. Two of three are copied here, and the third record keeps its 0xEE.
    unsigned int count = 2;
    EXPECT_EQ(m_pTarsa->ReadAlgoInfo(records, &count), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_STREQ(reinterpret_cast<char const*>(records[0].szData), "laserline");
    EXPECT_STREQ(reinterpret_cast<char const*>(records[1].szData), "shape");
    EXPECT_EQ(records[2].szData[0], 0xEE);

    std::memset(records, 0xEE, sizeof(records));
    // Asking for more than the three there are copies none, and the call still returns 0. A caller
    // has to compare the count it gets back with the one it asked for before it uses the records.
    count = 5;
    EXPECT_EQ(m_pTarsa->ReadAlgoInfo(records, &count), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(records[0].szData[0], 0xEE);  // the device has fewer than 5

    count = 0;
    // A null array with a count of 0 is the way to ask for the number alone, which can then size
    // the array for a second call.
    EXPECT_EQ(m_pTarsa->ReadAlgoInfo(nullptr, &count), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(m_pTarsa->ReadAlgoInfo(records, nullptr), c_nKoInvalidArgument);
    EXPECT_EQ(SentTriples(), (std::vector<std::string>{"6-38-2"}));  // read once
}

TEST_F(PrivateDataTest, RefusedAlgorithmListIsAskedForAgain)
{
    Refuse({6, 38, 2}, -20024);
    unsigned int count = 1;
    EXPECT_EQ(m_pTarsa->ReadAlgoInfo(nullptr, &count), -20024);
    // A refused list leaves the count as it was and is not remembered, so the next call sends the
    // command again and succeeds.
    EXPECT_EQ(count, 1u);
    m_sim.ClearScripts();
    EXPECT_EQ(m_pTarsa->ReadAlgoInfo(nullptr, &count), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(SentFrames(6, 38, 2).size(), 2u);
}

TEST_F(PrivateDataTest, AlgorithmDataIsCachedByName)
{
    // ReadAlgoData is given no capacity, so the buffer has to hold the largest data it may
    // deliver: 0x20000 is 131072 bytes, the range that QueryAlgoDataRange reports.
    std::vector<uint8_t> buffer(0x20000, 0);
    unsigned int size = 0;
    EXPECT_EQ(m_pTarsa->ReadAlgoData("laserline", buffer.data(), size), 0);
    const std::vector<uint8_t> laser = tarsasim::DefaultAlgoData("laserline");
    ASSERT_EQ(size, laser.size());
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + size), laser);
    // Nine letters and the terminator make ten bytes; the name is not padded to a fixed field as
    // the area names are.
    EXPECT_EQ(Payloads(6, 39, 2), (std::vector<std::vector<uint8_t>>{Bytes("laserline", 10)}));

    // Cleared so that the next comparison shows the cached data being copied again and not the
    // bytes left by the first read.
    std::fill(buffer.begin(), buffer.end(), 0);
    size = 0;
    EXPECT_EQ(m_pTarsa->ReadAlgoData("laserline", buffer.data(), size), 0);
    EXPECT_EQ(size, laser.size());
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + size), laser);
    EXPECT_EQ(SentFrames(6, 39, 2).size(), 1u);  // one command in all

    size = 0;
    // A null buffer is accepted and gives the size. The new name does not match the cached one, so
    // a second command goes out.
    EXPECT_EQ(m_pTarsa->ReadAlgoData("shape", nullptr, size), 0);  // size only
    EXPECT_EQ(size, tarsasim::DefaultAlgoData("shape").size());
    EXPECT_EQ(SentFrames(6, 39, 2).size(), 2u);
}

// The device sends nothing for a library it does not have: the data of the
// library read before must not be handed out under the new name.
TEST_F(PrivateDataTest, AlgorithmDataOfAnotherLibraryIsNeverReported)
{
    std::vector<uint8_t> buffer(0x20000, 0);
    unsigned int size = 0;
    ASSERT_EQ(m_pTarsa->ReadAlgoData("shape", buffer.data(), size), 0);
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    // A size other than 0 shows that the call resets it. An unknown library gives status 0 with
    // size 0, so a caller has to look at the size and not just the status.
    size = 123;
    EXPECT_EQ(m_pTarsa->ReadAlgoData("missing", buffer.data(), size), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(buffer[0], 0xEE);

    // Asking for the first library again reaches the device again.
    EXPECT_EQ(m_pTarsa->ReadAlgoData("shape", buffer.data(), size), 0);
    EXPECT_EQ(size, tarsasim::DefaultAlgoData("shape").size());
    // One command each for "shape", "missing" and "shape" again. The cache holds a single library,
    // and asking for another name gives up the one held before, even if the device then has
    // nothing to send.
    EXPECT_EQ(SentFrames(6, 39, 2).size(), 3u);
}

TEST_F(PrivateDataTest, AlgorithmDataNeverPassesTheAdvertisedRange)
{
    unsigned int first = 0;
    unsigned int range = 0;
    m_pTarsa->QueryAlgoDataRange(first, range);
    ASSERT_EQ(first, 65u);
    ASSERT_EQ(range, 131072u);
    SetValue(std::string(tarsasim::kAlgoDataPrefix) + "fits", Pattern(range, 16));
    SetValue(std::string(tarsasim::kAlgoDataPrefix) + "big", Pattern(range + 1, 17));

    // The 64 bytes beyond the range are there to catch an overrun: buffer[range] is the first byte
    // that must not be written.
    std::vector<uint8_t> buffer(range + 64, 0xEE);
    unsigned int size = 0;
    EXPECT_EQ(m_pTarsa->ReadAlgoData("fits", buffer.data(), size), 0);
    EXPECT_EQ(size, range);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + range), Pattern(range, 16));
    EXPECT_EQ(buffer[range], 0xEE);

    std::fill(buffer.begin(), buffer.end(), 0xEE);
    // One byte over the range, 131073 instead of 131072, and nothing is copied at all, not even
    // the part that would fit.
    EXPECT_EQ(m_pTarsa->ReadAlgoData("big", buffer.data(), size), c_nKoPrivateDataMissing);
    EXPECT_EQ(size, range + 1);  // tells the host what the device holds
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(buffer[range], 0xEE);
}

TEST_F(PrivateDataTest, RefusedAlgorithmDataIsReturned)
{
    Refuse({6, 39, 2}, -20025);
    unsigned int size = 5;
    // The status of the refusal comes back and the size stays at 5, so it is not reset to 0 as it
    // is for an unknown library.
    EXPECT_EQ(m_pTarsa->ReadAlgoData("laserline", nullptr, size), -20025);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(m_pTarsa->ReadAlgoData(nullptr, nullptr, size), c_nKoInvalidArgument);
}

TEST_F(PrivateDataTest, AlgorithmQueriesAreRefusedWhileCapturing)
{
    ASSERT_EQ(m_pTarsa->StartCapture(), 0);
    // Starting the capture may send commands of its own; they are dropped here so that the empty
    // list below speaks for the two queries alone.
    m_sim.ClearReceived();
    unsigned int count = 0;
    unsigned int size = 0;
    EXPECT_EQ(m_pTarsa->ReadAlgoInfo(nullptr, &count), c_nKoAutoDetecting);
    EXPECT_EQ(m_pTarsa->ReadAlgoData("laserline", nullptr, size), c_nKoAutoDetecting);
    EXPECT_TRUE(m_sim.Received().empty());
    // The data areas are not refused.
    EXPECT_EQ(m_pTarsa->ReadData(IKoDevice::KoOpMatrixData, nullptr, 0, &size), 0);
    EXPECT_EQ(SentTriples(), (std::vector<std::string>{"7-31-2"}));
    EXPECT_EQ(m_pTarsa->StopCapture(), 0);
}

TEST_F(PrivateDataTest, LocalQueries)
{
    EXPECT_EQ(m_pTarsa->GetCoreEye(), 0);
    // The 37 was put into the identity by OpenWithDevId before the opening. The query itself sends
    // nothing, so a later change on the device would not be seen through it.
    EXPECT_EQ(m_pTarsa->GetFixDisparity(), 37u);  // read at open
    EXPECT_TRUE(m_sim.Received().empty());
}

TEST_F(DeviceObjectTest, FixDisparityOfADeviceNeverOpenedIsZero)
{
    // The object is created but not opened, so no identity has been read and the value has to be a
    // defined 0.
    CKoTarsaDevice* device = Create(MakeDeviceInfo("127.0.0.1"));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetFixDisparity(), 0u);
}

// ---- time-stamp test path ------------------------------------------------------------------

struct STestFileCase {
    char const* name;
    std::string content;
    int backwardWarnings;
};

class TestLaserData : public ::testing::TestWithParam<STestFileCase> {};

TEST_P(TestLaserData, FeedsTheStampsThroughTheConversion)
{
    STestFileCase const& c = GetParam();
    const std::string path = ::testing::TempDir() + "tarsa_laser_" + c.name + ".txt";
    {
        // Binary mode keeps each line end as the single character written, so the line lengths in
        // the cases are exact. The inner block closes the file before it is read.
        std::ofstream file(path, std::ios::binary);
        file << c.content;
    }
    CLogCapture log;
    EXPECT_EQ(KoTestLaserData(path.c_str()), 0);
    std::remove(path.c_str());
    // The return value is 0 in each case, so the log is where the result shows. Just the lines at
    // warning level are counted.
    EXPECT_EQ(log.Count("ErrorData TimeStamp", KoLogUtils::c_nLogWarning), c.backwardWarnings);
    if (c.backwardWarnings > 0) {
        // The message names the stamp held so far, 1000, and then the one read from the line, 500.
        // This also proves that the right pair of lines was compared.
        EXPECT_EQ(log.Count("ErrorData TimeStamp 1000, OriTimeStamp 500"), 1);
    }
}

const std::string c_Long(600, 'x');
// The text in front has 20 characters, so 491 spaces bring the line to 511. Its stamp of 500
// follows 1000, and the one warning shows that the line was read.
const std::string c_Padded511 = "Line_500_4__LineNO:8" + std::string(511 - 20, ' ');

// Lines starting with a brace must be skipped: 9000 taken as a stamp would make the 1000 after it
// a second step back. The unreadable "Line_abc" counts as 1000 again, which is no step back, so
// just the 500 warns. After the line of 600 characters the reading stops, the 500 is never
// reached, and no warning comes. A last line without a line end is still read.
INSTANTIATE_TEST_SUITE_P(
    Files, TestLaserData,
    ::testing::Values(
        STestFileCase{"Backward", "Line_1000_3__LineNO:7\nLine_500_4__LineNO:8\n", 1},
        STestFileCase{"Forward", "Line_500_3__LineNO:7\nLine_1000_4__LineNO:8\n", 0},
        STestFileCase{"BracesAndOtherLinesSkipped",
                      "{\"Line_9000\":1}\nLine_1000_3__LineNO:7\nheader\n{Line_0_0__LineNO:0\nLine_500_4__LineNO:8", 1},
        // A line whose stamp cannot be read repeats the previous stamp.
        STestFileCase{"UnreadableStampRepeatsThePrevious",
                      "Line_1000_3__LineNO:7\nLine_abc\nLine_500_4__LineNO:8\n", 1},
        // 511 characters still fit the line buffer; 512 or more end the file.
        STestFileCase{"LineOf511CharactersIsRead", "Line_1000_3__LineNO:7\n" + c_Padded511 + "\n", 1},
        STestFileCase{"LongLineEndsTheReading", "Line_1000_3__LineNO:7\n" + c_Long + "\nLine_500_4__LineNO:8\n",
                      0}),
    [](::testing::TestParamInfo<STestFileCase> const& info) { return info.param.name; });

// A path that can't be opened and a null path both give 0, the same as a good file. No line about
// a stamp may appear, since nothing was converted.
TEST(TestLaserDataFile, MissingFileReturnsAtOnce)
{
    CLogCapture log;
    EXPECT_EQ(KoTestLaserData("/nonexistent/tarsa/laser.txt"), 0);
    EXPECT_EQ(KoTestLaserData(nullptr), 0);
    EXPECT_EQ(log.Count("TimeStamp"), 0);
}

}  // namespace
