// Network and identity configuration against the simulated device: wired
// address byte orders, second adapter and third server texts, the wireless
// line (its length limit and its password kept out of the log), the
// wireless reply rules and the device name.
#include <gtest/gtest.h>

#include "device/log_capture.h"
#include "device/settings_fixture.h"

namespace {

using NetworkTest = OpenedDeviceTest;

// Holds just the characters, with no terminator added, so a payload compared with it has to end
// right at the last character of the text.
std::vector<uint8_t> Text(std::string const& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// ---- wired network ----------------------------------------------------------------

TEST_F(NetworkTest, WiredAddressesGoLastNumberFirstAndTheGatewayAsText)
{
    const unsigned char address[4] = {192, 168, 1, 10};
    const unsigned char value[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    const unsigned char gateway[4] = {192, 168, 1, 1};
    EXPECT_EQ(m_pTarsa->ConfigEyeNetWork(address, value, gateway), 0);
    ASSERT_TRUE(m_sim.WaitForFrames(4, 5000));

    // Comparing the whole list fixes both the order and the number of the commands. The gateway
    // travels twice, first as four turned bytes in 3-5-1 and last as readable text in 7-2-3.
    EXPECT_EQ(SentTriples(), (std::vector<std::string>{"3-3-1", "3-4-1", "3-5-1", "7-2-3"}));
    EXPECT_EQ(Payloads(3, 3, 1)[0], (std::vector<uint8_t>{10, 1, 168, 192}));
    EXPECT_EQ(Payloads(3, 4, 1)[0], std::vector<uint8_t>(value, value + 6));
    EXPECT_EQ(Payloads(3, 5, 1)[0], (std::vector<uint8_t>{1, 1, 168, 192}));
    EXPECT_EQ(Payloads(7, 2, 3)[0], Bytes("192.168.1.1", 16));

    // Read back as the device keeps them, not turned around again.
    ASSERT_TRUE(m_sim.WaitForExchanges(4, 5000));
    unsigned char outAddress[4] = {};
    unsigned char outValue[6] = {};
    unsigned char outGateway[4] = {};
    EXPECT_EQ(m_pTarsa->GetConfigEyeNetWork(outAddress, outValue, outGateway), 0);
    EXPECT_EQ(std::vector<uint8_t>(outAddress, outAddress + 4), (std::vector<uint8_t>{10, 1, 168, 192}));
    EXPECT_EQ(std::vector<uint8_t>(outValue, outValue + 6), std::vector<uint8_t>(value, value + 6));
    EXPECT_EQ(std::vector<uint8_t>(outGateway, outGateway + 4), (std::vector<uint8_t>{1, 1, 168, 192}));
}

TEST_F(NetworkTest, WiredConfigurationSendsEveryPartWhenTheDeviceRefuses)
{
    // Three of the four parts are refused, yet the call below still returns 0 and sends all four.
    // A caller therefore can't learn of a refusal from the return value.
    Refuse({3, 3, 1}, -20010);
    Refuse({3, 4, 1}, -20010);
    Refuse({3, 5, 1}, -20010);
    const unsigned char address[4] = {10, 0, 0, 1};
    const unsigned char value[6] = {};
    EXPECT_EQ(m_pTarsa->ConfigEyeNetWork(address, value, address), 0);
    ASSERT_TRUE(m_sim.WaitForFrames(4, 5000));
    EXPECT_EQ(SentTriples(), (std::vector<std::string>{"3-3-1", "3-4-1", "3-5-1", "7-2-3"}));
}

// The device applies the configuration and may leave the address it was
// reached at: the apply command is not waited for, the first three parts are.
TEST_F(NetworkTest, WiredConfigurationDoesNotWaitForTheApplyCommand)
{
    // The pause is put on 7-2-3 alone, so the three parts before it finish normally. Thirty
    // seconds is well beyond the five-second wait for the frames, so the command is still open
    // when the counts are compared.
    tarsasim::CommandScript stall;
    stall.delayBeforeEndMs = 30000;  // Stop ends it
    m_sim.SetScript({7, 2, 3}, stall);
    // The opening's last exchange is counted just after its end frame went out,
    // so the host may be here before it is: let the count settle first.
    size_t before = m_sim.ExchangeCount();
    // Each turn gives one more exchange 100 ms to be counted. If the count is 6 and the opening's
    // last exchange is still due, the wait for 7 succeeds, before becomes 7, and the wait for 8
    // then runs out and ends the loop.
    while (m_sim.WaitForExchanges(before + 1, 100)) {
        before = m_sim.ExchangeCount();
    }
    const unsigned char address[4] = {10, 0, 0, 9};
    const unsigned char value[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(m_pTarsa->ConfigEyeNetWork(address, value, address), 0);
    ASSERT_TRUE(m_sim.WaitForFrames(4, 5000));
    EXPECT_EQ(SentTriples(), (std::vector<std::string>{"3-3-1", "3-4-1", "3-5-1", "7-2-3"}));
    // This is an upper bound and not an equality, because a finished exchange may be counted
    // slightly after its end frame. Reaching before + 4 would need the paused command to have
    // ended too.
    EXPECT_LT(m_sim.ExchangeCount(), before + 4);  // the apply command is still in its pause
}

TEST_F(NetworkTest, WiredQueryFailureLeavesTheOutputs)
{
    // The one query behind the getter is refused. Its status has to come back unchanged, and the
    // nines put into the three arrays must survive, so a caller's earlier values are not lost on
    // failure.
    Refuse({1, 124, 2}, -20011);
    unsigned char a[4] = {9, 9, 9, 9};
    unsigned char v[6] = {9, 9, 9, 9, 9, 9};
    unsigned char g[4] = {9, 9, 9, 9};
    EXPECT_EQ(m_pTarsa->GetConfigEyeNetWork(a, v, g), -20011);
    EXPECT_EQ(a[0], 9);
    EXPECT_EQ(v[5], 9);
    EXPECT_EQ(g[3], 9);
}

// ---- second adapter and third server -----------------------------------------------------

TEST_F(NetworkTest, SecondAdapterIsSentAsTextWithoutTheAdapterNumber)
{
    const unsigned char address[4] = {10, 0, 0, 2};
    EXPECT_EQ(m_pTarsa->SetNetWorkAdapter(5, address), 0);
    // The 5 given as adapter number appears nowhere in the payload, which is just the address text
    // in a 16-byte field. The read below passes 5 as well and gets the same address back.
    EXPECT_EQ(Payloads(7, 32, 1), (std::vector<std::vector<uint8_t>>{Bytes("10.0.0.2", 16)}));
    unsigned char read[4] = {};
    EXPECT_EQ(m_pTarsa->GetNetWorkAdapter(5, read), 0);
    // Unlike the wired address, this one comes back in the order it was written, since it travels
    // as text.
    EXPECT_EQ(std::vector<uint8_t>(read, read + 4), (std::vector<uint8_t>{10, 0, 0, 2}));
}

TEST_F(NetworkTest, ThirdServerIsConfiguredAndReadBack)
{
    unsigned char address[4] = {172, 16, 5, 200};
    EXPECT_EQ(m_pTarsa->ConfigThridNetWorkInfo(address, 9000, true), 0);
    // Address, port and image flag are three separate commands in this order. The address bytes
    // are sent as given here, not turned as in the wired configuration.
    EXPECT_EQ(SentTriples(), (std::vector<std::string>{"7-1-3", "7-10-3", "7-3-1"}));
    EXPECT_EQ(Payloads(7, 1, 3)[0], (std::vector<uint8_t>{172, 16, 5, 200}));
    EXPECT_EQ(Payloads(7, 10, 3)[0], Words({9000}));
    EXPECT_EQ(Payloads(7, 3, 1)[0], Words({1}));

    // The starting values differ from what was configured, so a getter that left an output alone
    // would be noticed.
    unsigned char read[4] = {};
    unsigned int port = 0;
    bool images = false;
    EXPECT_EQ(m_pTarsa->GetConfigThridNetWorkInfo(read, port, images), 0);
    EXPECT_EQ(std::vector<uint8_t>(read, read + 4), (std::vector<uint8_t>{172, 16, 5, 200}));
    EXPECT_EQ(port, 9000u);
    EXPECT_TRUE(images);
}

TEST_F(NetworkTest, ThirdServerQueriesGoOnAfterAFailureAndReturnTheLastStatus)
{
    unsigned char address[4] = {1, 2, 3, 4};
    ASSERT_EQ(m_pTarsa->ConfigThridNetWorkInfo(address, 77, false), 0);
    // Just the address query is refused. The port and flag queries still run, and the flag query
    // comes last, so its success makes the call return 0 although read was not filled.
    Refuse({7, 1, 2}, -20012);
    unsigned char read[4] = {9, 9, 9, 9};
    unsigned int port = 0;
    bool images = true;
    EXPECT_EQ(m_pTarsa->GetConfigThridNetWorkInfo(read, port, images), 0);
    EXPECT_EQ(read[0], 9);  // the address query failed
    EXPECT_EQ(port, 77u);
    EXPECT_FALSE(images);

    m_sim.ClearScripts();
    // Now the last query fails and its status is returned, while the address is written all the
    // same: read[0] goes from 9 to 1. The scripts have to be cleared first, or the address query
    // would still be refused.
    Refuse({7, 3, 2}, -20013);
    EXPECT_EQ(m_pTarsa->GetConfigThridNetWorkInfo(read, port, images), -20013);
    EXPECT_EQ(read[0], 1);
}

// ---- wireless ---------------------------------------------------------------------------

TEST_F(NetworkTest, WirelessLineHoldsEveryTextWithATabAndNoTerminator)
{
    const unsigned char mac[] = "00:1a:2b:3c:4d:5e";
    EXPECT_EQ(m_pTarsa->ConfigWifiInfo("office", "", mac, "wpa2"), 0);
    // The empty second text still gets its tab, which gives two tabs in a row. Without it the
    // address would move up into the second place when the line is split.
    EXPECT_EQ(Payloads(7, 5, 3), (std::vector<std::vector<uint8_t>>{Text("office\t\t00:1a:2b:3c:4d:5e\twpa2\t")}));
}

TEST_F(NetworkTest, WirelessPasswordNeverReachesTheLog)
{
    // Declared ahead of both calls, so the lines of the write and of the read back can be
    // captured.
    CLogCapture log;  // every line down to debug
    const std::string password = "pw-Zq81-secret";
    const unsigned char mac[] = "00:1a:2b:3c:4d:5e";
    ASSERT_EQ(m_pTarsa->ConfigWifiInfo("plant-7", password.c_str(), mac, "wpa2"), 0);
    char first[32], second[32], fourth[32];
    // The getter delivers the address as six raw bytes, while the setter above takes it as text of
    // 17 characters.
    unsigned char readMac[6];
    ASSERT_EQ(m_pTarsa->GetConfigWifiInfo(first, second, readMac, fourth), 0);
    EXPECT_EQ(std::string(second), password);  // it did travel
    EXPECT_GT(log.Lines("").size(), 0u);       // and the capture saw the exchange
    EXPECT_EQ(log.Count(password), 0);
    // Searching for a middle piece as well catches a line that would show the password cut short
    // or in part.
    EXPECT_EQ(log.Count("Zq81"), 0);
}

TEST_F(NetworkTest, WirelessLineLongerThanItsBufferIsRefused)
{
    const unsigned char mac[] = "00:1a:2b:3c:4d:5e";  // 17 characters
    // 17 + 4 tabs + 50 + 55 = 126, then one more: 127 characters fit the
    // 128-byte buffer with its terminator; 128 do not.
    const std::string first(50, 'a');
    const std::string fits(56, 'b');
    const std::string tooLong(57, 'b');
    EXPECT_EQ(m_pTarsa->ConfigWifiInfo(first.c_str(), tooLong.c_str(), mac, ""), c_nKoInvalidArgument);
    // The refused call is made first so that the list can be checked for being empty: the length
    // is tested before anything is sent.
    EXPECT_TRUE(m_sim.Received().empty());
    EXPECT_EQ(m_pTarsa->ConfigWifiInfo(first.c_str(), fits.c_str(), mac, ""), 0);
    auto sent = Payloads(7, 5, 3);
    ASSERT_EQ(sent.size(), 1u);
    // The terminator needs room in the buffer but does not travel, so the payload has 127 bytes.
    // The fourth text is empty, which leaves its tab as the last byte.
    EXPECT_EQ(sent[0].size(), 127u);
    EXPECT_EQ(sent[0].back(), '\t');
}

// One reply to the wireless query and what the getter must make of it. When stored is false the
// test returns before it looks at the expected texts and address, so these may stay empty. The
// name becomes part of the test name and must be unique, without spaces.
struct SWifiCase {
    char const* name;
    std::string reply;
    bool stored;  // false: the getter reports the entry of the earlier reply
    std::string first, second, fourth;
    std::vector<uint8_t> mac;
};

class WifiReply : public NetworkTest, public ::testing::WithParamInterface<SWifiCase> {};

TEST_P(WifiReply, ReportsTheFirstEntryNotNamedKoltaserver)
{
    SWifiCase const& c = GetParam();
    // An earlier reply leaves a known entry in the reply buffer.
    std::string reply = "earlier\tpass0\t01:02:03:04:05:06\tnone\t";
    // The handler captures reply by reference, so assigning a new text below changes what the
    // device answers without a new handler. The string has to outlive the last query that reaches
    // the handler.
    m_sim.SetHandler({7, 5, 2}, [&reply](tarsasim::DeviceState&, tarsasim::Frame const& request) {
        tarsasim::CommandReply r;
        r.AddData(request, Text(reply));
        return r;
    });
    char first[32], second[32], fourth[32];
    unsigned char mac[6];
    ASSERT_EQ(m_pTarsa->GetConfigWifiInfo(first, second, mac, fourth), 0);
    ASSERT_STREQ(first, "earlier");

    reply = c.reply;
    ASSERT_EQ(m_pTarsa->GetConfigWifiInfo(first, second, mac, fourth), 0);
    // A reply without a usable entry is not an error: the call returns 0 as before, and the caller
    // sees the entry of the earlier reply.
    if (!c.stored) {
        EXPECT_STREQ(first, "earlier");
        EXPECT_STREQ(second, "pass0");
        EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
        return;
    }
    EXPECT_EQ(std::string(first), c.first);
    EXPECT_EQ(std::string(second), c.second);
    EXPECT_EQ(std::string(fourth), c.fourth);
    EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), c.mac);
}

// Entries are split at line ends and hold four texts, each closed by a tab. An entry named
// koltaserver counts when no other is found, so "plant" wins in the first case. A line of three
// texts such as "bad\tline" or "a\tb\tc" is too short and is skipped. A 40-character text is cut
// to 31, which with its terminator fills the 32-byte output.
INSTANTIATE_TEST_SUITE_P(
    Cases, WifiReply,
    ::testing::Values(
        SWifiCase{"KoltaserverFirstThenAnother",
                  "koltaserver\tk\t00:00:00:00:00:01\topen\t\nplant\tpw\t0a:0b:0c:0d:0e:0f\twpa\t\n",
                  true, "plant", "pw", "wpa", {10, 11, 12, 13, 14, 15}},
        SWifiCase{"OnlyKoltaserver", "koltaserver\tk\tAA:BB:CC:DD:EE:FF\topen\t", true, "koltaserver", "k", "open",
                  {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
        SWifiCase{"FirstOfTwoOrdinaryEntries",
                  "one\t1\t00:00:00:00:00:01\ta\t\ntwo\t2\t00:00:00:00:00:02\tb\t\n", true, "one", "1", "a",
                  {0, 0, 0, 0, 0, 1}},
        SWifiCase{"ShortLinesArePassedOver", "bad\tline\nplant\tpw\t00:00:00:00:00:07\twpa\t", true, "plant", "pw",
                  "wpa", {0, 0, 0, 0, 0, 7}},
        SWifiCase{"OnlyThreeFieldLinesStoreNothing", "a\tb\tc\nd\te\tf\n", false, "", "", "", {}},
        SWifiCase{"EmptyFirstTextStoresNothing", "\tpw\t00:00:00:00:00:07\twpa\t", false, "", "", "", {}},
        // Texts longer than an output are cut there and still terminated.
        SWifiCase{"LongTextsAreCutAndTerminated",
                  std::string(40, 's') + "\t" + std::string(50, 'p') + "\t00:00:00:00:00:08\t" +
                      std::string(60, 'f') + "\t",
                  true, std::string(31, 's'), std::string(31, 'p'), std::string(31, 'f'), {0, 0, 0, 0, 0, 8}}),
    [](::testing::TestParamInfo<SWifiCase> const& info) { return info.param.name; });

// ---- identity ---------------------------------------------------------------------------

TEST_F(NetworkTest, RenameSendsTheNameWithItsTerminator)
{
    char name[] = "cam";
    EXPECT_EQ(m_pTarsa->RenameDeviceName(name), 0);
    // Four bytes for three characters: the terminator is part of this payload, unlike the wireless
    // line.
    EXPECT_EQ(Payloads(1, 128, 1), (std::vector<std::vector<uint8_t>>{{'c', 'a', 'm', 0}}));
    EXPECT_STREQ(m_pTarsa->GetDeviceInfo()->szDeviceName, "");  // the record keeps discovery's name
}

TEST_F(NetworkTest, UnsupportedWritesAndNullArgumentsSendNothing)
{
    unsigned char bytes[16] = {};
    char text[] = "x";
    EXPECT_EQ(m_pTarsa->WriteSerialNum(bytes), c_nKoNotSupported);
    EXPECT_EQ(m_pTarsa->WriteDeviceID(text), c_nKoNotSupported);
    EXPECT_EQ(m_pTarsa->WriteMACAddress(bytes), c_nKoNotSupported);
    // This call returns nothing to check, so the empty list at the end is the one sign that it
    // stayed silent.
    m_pTarsa->ChangeEtherInfo(bytes);
    // Each of these calls has a single null pointer among otherwise usable arguments, so the
    // refusal can be put down to that pointer.
    EXPECT_EQ(m_pTarsa->ConfigEyeNetWork(nullptr, bytes, bytes), c_nKoInvalidArgument);
    EXPECT_EQ(m_pTarsa->SetNetWorkAdapter(0, nullptr), c_nKoInvalidArgument);
    EXPECT_EQ(m_pTarsa->ConfigThridNetWorkInfo(nullptr, 1, true), c_nKoInvalidArgument);
    EXPECT_EQ(m_pTarsa->ConfigWifiInfo("a", nullptr, bytes, "b"), c_nKoInvalidArgument);
    EXPECT_EQ(m_pTarsa->RenameDeviceName(nullptr), c_nKoInvalidArgument);
    EXPECT_TRUE(m_sim.Received().empty());
}

}  // namespace
