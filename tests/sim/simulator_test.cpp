// The simulated device observed from a raw socket: its execution exchange,
// its model's answers, every fault of its script, recording and addresses.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "sim/protocol/listener.h"
#include "sim/sim.h"
#include "sim/raw_host.h"
#include "tarsa/status.h"

namespace {

using simtest::Bytes;
using simtest::RawHost;
using tarsasim::CommandScript;
using tarsasim::Frame;
using tarsasim::MakeFrame;
using tarsasim::ReceivedFrame;
using tarsasim::Simulator;
using tarsasim::Triple;

// A command outside the catalogue: no handler file will ever answer it, so
// it shows the bare exchange.
const Triple kPlain{12, 300, 2};
// An acknowledgement repeats the command's group and item with action 6.
const Triple kAck{12, 300, 6};
const Triple kData{12, 300, 4};
// Begin and end have the same triple whatever the command was. Only the unique id ties them to a
// request.
const Triple kBegin{9, 2, 6};
const Triple kEnd{9, 3, 6};

// The four payload bytes with which an end frame reports this status.
Bytes StatusBytes(int32_t status)
{
    Bytes out;
    tarsasim::AppendI32(out, status);
    return out;
}

// What a frame is, for comparing sequences.
struct Seen {
    Triple triple;
    uint32_t uniqueId;
    Bytes payload;
    bool operator==(Seen const& o) const
    {
        return triple == o.triple && uniqueId == o.uniqueId && payload == o.payload;
    }
};

// GoogleTest prints the values of a failed comparison with this operator. It finds it through the
// namespace of Seen, so the two have to stay together.
std::ostream& operator<<(std::ostream& os, Seen const& s)
{
    os << "(" << s.triple.group << "," << s.triple.item << "," << s.triple.action << " id " << s.uniqueId
       << " payload " << s.payload.size() << " bytes)";
    return os;
}

// Reduces received frames to what the tests compare and checks each tail on the way. It uses
// EXPECT because an ASSERT cannot stand in a function that returns a value.
std::vector<Seen> Sequence(std::vector<ReceivedFrame> const& frames)
{
    std::vector<Seen> out;
    for (ReceivedFrame const& f : frames) {
        EXPECT_TRUE(f.tailOk);
        out.push_back({f.frame.triple(), f.frame.uniqueId, f.frame.payload});
    }
    return out;
}

// Each test gets its own device and one connected host. Members are destroyed in reverse order, so
// the host closes its socket before the simulator goes away.
class SimulatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(m_sim.Start(&error)) << error;
        ASSERT_TRUE(m_host.Connect(m_sim.Address()));
        // connect() can succeed before the simulator has accepted the connection. Waiting here
        // lets tests push frames at once, which fails as long as no host is connected.
        ASSERT_TRUE(m_sim.WaitForConnection(10000));
    }
    Simulator m_sim;
    RawHost m_host;
};

TEST_F(SimulatorTest, CommandWithoutHandlerPlaysAckBeginEndWithStatusZero)
{
    ASSERT_TRUE(m_host.SendRequest(kPlain, 0x77));
    const auto frames = m_host.ReadFrames(3);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].bytes, tarsasim::EncodeFrame(MakeFrame(kAck, 0x77)));
    EXPECT_EQ(frames[1].bytes, tarsasim::EncodeFrame(MakeFrame(kBegin, 0x77)));
    // The end frame, byte for byte: status 0 in a 4-byte payload.
    const Bytes end = {'c', 'm', 'd', 's', 0x77, 0, 0, 0, 3, 0, 6, 9, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0, 0, 0,
                       0, 0, 0, 0, 'c', 'm', 'd', 'e'};
    // Written by hand, so that a fault in the encoder cannot hide in a comparison with its own
    // output. Item 300 is 0x012C and appears as 2C 01.
    const Bytes ack = {'c', 'm', 'd', 's', 0x77, 0, 0, 0, 0x2C, 0x01, 6, 12, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0,
                       'c', 'm', 'd', 'e'};
    EXPECT_EQ(frames[0].bytes, ack);
    EXPECT_EQ(frames[2].bytes, end);
    EXPECT_TRUE(m_sim.WaitForExchanges(1, 10000));
    // Executions are counted under the text "group-item-action".
    EXPECT_EQ(m_sim.State().executions.at("12-300-2"), 1u);
}

TEST_F(SimulatorTest, ModelAnswersTheOpeningCommands)
{
    tarsasim::DeviceIdentity identity;
    identity.appVersion = "App 9.9";
    identity.koltaEyeVersion = "KE 7";
    identity.fixedDistance = 345;
    identity.qMatrix[3] = -1.5;
    m_sim.SetIdentity(identity);
    m_sim.UpdateState([](tarsasim::DeviceState& state) {
        state.systemStatus = 5;
        state.rightRegion.words = {{10, 20, 30, 40}};
    });

    struct Case {
        // One opening command with the data frame it should bring. A size of 0 stands for a
        // command that has no data frame.
        Triple request;
        Triple data;
        size_t size;
    };
    // The sizes follow from the contents: 10 texts x 100 bytes = 1000, two regions x four words x
    // 4 bytes = 32, and 16 doubles x 8 bytes = 128.
    const std::vector<Case> cases = {
        {{1, 12, 2}, {1, 12, 4}, 4},   {{7, 11, 2}, {7, 11, 4}, 1000}, {{2, 7, 3}, {2, 7, 4}, 32},
        {{8, 3, 2}, {8, 3, 4}, 128},   {{3, 16, 2}, {3, 16, 4}, 4},    {{1, 1, 1}, {0, 0, 0}, 0},
    };
    std::vector<Bytes> payloads;
    uint32_t id = 500;
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.request.group) + "-" + std::to_string(c.request.item));
        ASSERT_TRUE(m_host.SendRequest(c.request, ++id));
        // Acknowledgement, begin and end make three frames. A data frame is a fourth and stands at
        // index 2, between begin and end.
        const size_t expected = c.size == 0 ? 3 : 4;
        const auto frames = m_host.ReadFrames(expected);
        ASSERT_EQ(frames.size(), expected);
        EXPECT_EQ(frames.back().frame.triple(), kEnd);
        if (c.size != 0) {
            EXPECT_EQ(frames[2].frame.triple(), c.data);
            EXPECT_EQ(frames[2].frame.uniqueId, id);
            EXPECT_EQ(frames[2].frame.payload.size(), c.size);
            payloads.push_back(frames[2].frame.payload);
        }
    }
    // Five of the six commands bring data. The checks below index this list, so a missing entry
    // has to stop the test here.
    ASSERT_EQ(payloads.size(), 5u);
    EXPECT_EQ(tarsasim::ReadU32(payloads[0].data()), 5u);
    // Versions: ten 100-byte records, NUL-terminated texts in order.
    EXPECT_STREQ(reinterpret_cast<char const*>(payloads[1].data()), "App 9.9");
    // Record n starts at n x 100: the device id is record 4, the two texts below are records 8 and
    // 9.
    EXPECT_STREQ(reinterpret_cast<char const*>(payloads[1].data() + 400), identity.devId.c_str());
    EXPECT_STREQ(reinterpret_cast<char const*>(payloads[1].data() + 800), "KE 7");
    EXPECT_STREQ(reinterpret_cast<char const*>(payloads[1].data() + 900), identity.additionalVersion.c_str());
    // The left region's four words take the first 16 bytes, so the right region's first word, 10,
    // follows at offset 16.
    EXPECT_EQ(tarsasim::ReadU32(payloads[2].data() + 16), 10u);  // right region after the left
    double q3 = 0;
    // Copied rather than read through a cast pointer, because the bytes of a payload need not be
    // aligned for a double. Entry 3 was set to -1.5 above.
    std::memcpy(&q3, payloads[3].data() + 3 * 8, 8);
    EXPECT_EQ(q3, -1.5);
    EXPECT_EQ(tarsasim::ReadU32(payloads[4].data()), 345u);
}

TEST_F(SimulatorTest, StatusSequenceIsConsumedPerExecution)
{
    CommandScript busy;
    // Each execution takes one status from the front. Once the list is empty the end frame reports
    // 0 again, so requests 3 and 4 succeed.
    busy.statuses = {c_nKoDeviceBusy, c_nKoDeviceBusy};
    m_sim.SetScript(kPlain, busy);
    std::vector<int32_t> ends;
    for (uint32_t id = 1; id <= 4; ++id) {
        ASSERT_TRUE(m_host.SendRequest(kPlain, id));
        const auto frames = m_host.ReadFrames(3);
        ASSERT_EQ(frames.size(), 3u);
        // The word is read unsigned; the cast brings back the negative status.
        ends.push_back(static_cast<int32_t>(tarsasim::ReadU32(frames[2].frame.payload.data())));
    }
    EXPECT_EQ(ends, (std::vector<int32_t>{c_nKoDeviceBusy, c_nKoDeviceBusy, 0, 0}));
}

TEST_F(SimulatorTest, ScriptsChangeTheExchange)
{
    const uint32_t id = 0x1234;
    // Built with unique id 0, but expected on the wire with the id of the request it is played
    // for, as is the report below.
    const Frame data = MakeFrame(kData, 0, {1, 2, 3, 4, 5, 6, 7, 8});
    const Frame report = tarsasim::MakeExceptionReport(4, 1, 99);
    // Starts from a default script and applies one change, so each row shows just what differs
    // from the plain exchange.
    auto make = [](auto change) {
        CommandScript s;
        change(s);
        return s;
    };
    struct Case {
        char const* name;
        CommandScript script;
        std::vector<Seen> expected;
    };
    const std::vector<Case> cases = {
        {"no acknowledgement", make([](CommandScript& s) { s.sendAck = false; }),
         {{kBegin, id, {}}, {kEnd, id, StatusBytes(0)}}},
        {"no begin", make([](CommandScript& s) { s.sendBegin = false; }),
         {{kAck, id, {}}, {kEnd, id, StatusBytes(0)}}},
        {"no end", make([](CommandScript& s) { s.sendEnd = false; }), {{kAck, id, {}}, {kBegin, id, {}}}},
        {"foreign ids",
         make([](CommandScript& s) {
             // Each of the three frames can be given an id of its own instead of the request's.
             s.ackUniqueId = 1;
             s.beginUniqueId = 2;
             s.endUniqueId = 3;
         }),
         {{kAck, 1, {}}, {kBegin, 2, {}}, {kEnd, 3, StatusBytes(0)}}},
        {"extra frames with a report, and a status",
         make([&](CommandScript& s) {
             // Extra frames go out between begin and end, in the order of the list.
             s.extraFrames = {data, report};
             s.statuses = {-5};
         }),
         {{kAck, id, {}}, {kBegin, id, {}}, {kData, id, data.payload}, {{1, 16, 4}, id, report.payload},
          {kEnd, id, StatusBytes(-5)}}},
        {"short end payload", make([](CommandScript& s) { s.endPayload = Bytes{0xAB, 0xCD}; }),
         {{kAck, id, {}}, {kBegin, id, {}}, {kEnd, id, {0xAB, 0xCD}}}},
        {"delay with keep-alive frames",
         make([](CommandScript& s) {
             // Keep-alives fall at 100, 200 and 300 ms. The next would be due at 400, after the
             // end at 350, so three are expected.
             s.delayBeforeEndMs = 350;
             s.keepAliveIntervalMs = 100;
         }),
         {{kAck, id, {}},
          {kBegin, id, {}},
          {{1, 129, 4}, id, {}},
          {{1, 129, 4}, id, {}},
          {{1, 129, 4}, id, {}},
          {kEnd, id, StatusBytes(0)}}},
        {"packed into one write", make([](CommandScript& s) { s.writeMode = tarsasim::WriteMode::kPacked; }),
         {{kAck, id, {}}, {kBegin, id, {}}, {kEnd, id, StatusBytes(0)}}},
        {"split into 3-byte writes",
         make([](CommandScript& s) {
             // Three bytes at a time cuts every frame into pieces, yet the host must see the same
             // sequence as without the split.
             s.writeMode = tarsasim::WriteMode::kSplit;
             s.splitChunk = 3;
             s.splitPauseMs = 0;
         }),
         {{kAck, id, {}}, {kBegin, id, {}}, {kEnd, id, StatusBytes(0)}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_sim.SetScript(kPlain, c.script);
        // All rows use the same id, so a frame left over from one row could pass for a reply in
        // the next. The silence check at the end of the loop rules that out.
        ASSERT_TRUE(m_host.SendRequest(kPlain, id));
        const auto seen = Sequence(m_host.ReadFrames(c.expected.size()));
        EXPECT_EQ(seen, c.expected);
        // Nothing more follows the exchange.
        ASSERT_TRUE(m_sim.WaitForExchanges(&c - &cases[0] + 1, 10000));
        // The count waited for above is the row's position plus one, since each row adds one
        // exchange. It is found by subtracting addresses, which works only while c is a reference
        // into the vector and not a copy.
        EXPECT_TRUE(m_host.ReadFrames(1, 100).empty());
    }
}

TEST_F(SimulatorTest, ScriptTimesAndDefaultScript)
{
    CommandScript once;
    once.statuses = {-7, -8};
    // The script is dropped after one execution, so its second status, -8, is never sent.
    once.times = 1;
    m_sim.SetScript(kPlain, once);
    CommandScript everywhere;
    everywhere.statuses = {-9};
    everywhere.sendBegin = false;
    m_sim.SetDefaultScript(everywhere);

    // One request with the number of frames, the status and the presence of a begin frame to
    // expect.
    struct Step {
        Triple request;
        size_t frames;
        int32_t status;
        bool begin;
    };
    // The steps depend on their order. The second request uses up the default script's only
    // status, -9, so the later ones end with 0, while its sendBegin = false stays in force. They
    // have three frames again because the model adds its data frame: acknowledgement, data, end.
    const std::vector<Step> steps = {
        {kPlain, 3, -7, true},   // its own script, once
        {kPlain, 2, -9, false},  // then the default one: no begin
        {{1, 12, 2}, 3, 0, false},   // default: its one status is used up; the data frame stays
        {{1, 12, 2}, 3, 0, false},
    };
    uint32_t id = 40;
    for (Step const& step : steps) {
        ASSERT_TRUE(m_host.SendRequest(step.request, ++id));
        const auto frames = m_host.ReadFrames(step.frames);
        ASSERT_EQ(frames.size(), step.frames) << "request id " << id;
        EXPECT_EQ(frames.back().frame.triple(), kEnd);
        EXPECT_EQ(static_cast<int32_t>(tarsasim::ReadU32(frames.back().frame.payload.data())), step.status);
        // With a begin frame it is always the second. Without one, index 1 holds the end or the
        // data frame.
        EXPECT_EQ(frames[1].frame.triple() == kBegin, step.begin) << "request id " << id;
    }
}

TEST_F(SimulatorTest, JunkAndSplitWritesReachTheHostAsScripted)
{
    CommandScript script;
    script.junkBeforeAck = {0xDE, 0xAD, 'c', 'm'};
    script.writeMode = tarsasim::WriteMode::kSplit;
    script.splitChunk = 24;
    // The pause keeps the pieces apart on the way. Written back to back, TCP could deliver several
    // of them in one read and the check of the first piece would fail.
    script.splitPauseMs = 400;
    m_sim.SetScript(kPlain, script);
    ASSERT_TRUE(m_host.SendRequest(kPlain, 9));
    // Junk and three frames in wire order: 4 + 24 + 24 + 28 = 80 bytes.
    const Bytes expected = [] {
        Bytes out = {0xDE, 0xAD, 'c', 'm'};
        for (Frame const& f : {MakeFrame(kAck, 9), MakeFrame(kBegin, 9), MakeFrame(kEnd, 9, StatusBytes(0))}) {
            Bytes bytes = tarsasim::EncodeFrame(f);
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
        return out;
    }();
    // Read raw, past the host's frame decoder, which would drop the junk this test wants to see.
    EXPECT_EQ(m_host.ReadBytes(expected.size(), 60000), expected);
    // The first piece is the junk alone: written on its own, long before the
    // next piece.
    ASSERT_FALSE(m_host.Pieces().empty());
    EXPECT_EQ(m_host.Pieces()[0], 4u);
}

TEST_F(SimulatorTest, PackedExchangeArrivesInOneWrite)
{
    CommandScript script;
    script.writeMode = tarsasim::WriteMode::kPacked;
    script.extraFrames = {MakeFrame(kData, 0, Bytes(8, 1))};
    m_sim.SetScript(kPlain, script);
    ASSERT_TRUE(m_host.SendRequest(kPlain, 3));
    // Four frames of 24 bytes, plus 8 bytes of data and 4 of status: 108 bytes.
    const size_t total = 24 * 4 + 8 + 4;
    EXPECT_EQ(m_host.ReadBytes(total).size(), total);
    // A piece is what one recv returned. The host's buffer is far larger than 108 bytes, so a
    // single write can arrive as a single piece.
    EXPECT_EQ(m_host.Pieces().size(), 1u);
}

TEST_F(SimulatorTest, CloseAfterAckEndsTheConnectionAndANewOneIsServed)
{
    CommandScript script;
    script.closeAfterAck = true;
    // Only the first execution is cut off; the request on the second connection then gets the
    // plain exchange.
    script.times = 1;
    m_sim.SetScript(kPlain, script);
    ASSERT_TRUE(m_host.SendRequest(kPlain, 11));
    // Asks for one frame more than should come. The read ends as soon as the device closes, and
    // having only the acknowledgement shows that begin was not sent.
    const auto frames = m_host.ReadFrames(2, 2000);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frame.triple(), kAck);
    EXPECT_TRUE(m_host.SeesClose());
    EXPECT_TRUE(m_sim.WaitForDisconnect(10000));

    RawHost again;
    ASSERT_TRUE(again.Connect(m_sim.Address()));
    ASSERT_TRUE(again.SendRequest(kPlain, 12));
    EXPECT_EQ(again.ReadFrames(3).size(), 3u);
    // The count covers all connections since the start, not only the open one.
    EXPECT_EQ(m_sim.ConnectionCount(), 2u);
}

TEST_F(SimulatorTest, PushedFramesGoOutAsGiven)
{
    ASSERT_TRUE(m_sim.PushExceptionReport(4, 1, 0x01020304));
    ASSERT_TRUE(m_sim.PushExtendedExceptionReport(2, 3, {0x01, 0x0A, 0xFF}));
    ASSERT_TRUE(m_sim.Push(MakeFrame({5, 6, 4}, 77, {9, 9})));
    // These two bytes hold no marker, so the host still decodes exactly three frames.
    ASSERT_TRUE(m_sim.PushRaw({'x', 'y'}));
    const auto frames = m_host.ReadFrames(3);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].frame.triple(), (Triple{1, 16, 4}));
    // Three words, each low byte first: 4, 1 and 0x01020304, the last one as 4, 3, 2, 1.
    EXPECT_EQ(frames[0].frame.payload, (Bytes{4, 0, 0, 0, 1, 0, 0, 0, 4, 3, 2, 1}));
    EXPECT_EQ(frames[1].frame.triple(), (Triple{1, 17, 4}));
    // The extended report has the same two leading words, followed by the given bytes unchanged.
    EXPECT_EQ(frames[1].frame.payload, (Bytes{2, 0, 0, 0, 3, 0, 0, 0, 0x01, 0x0A, 0xFF}));
    // A pushed frame belongs to no request, so it keeps the id it was built with.
    EXPECT_EQ(frames[2].frame.uniqueId, 77u);
    EXPECT_EQ(frames[2].frame.payload, (Bytes{9, 9}));
    // Nothing pushed asks for an answer: the simulator executed nothing.
    EXPECT_EQ(m_sim.ExchangeCount(), 0u);
}

TEST(SimulatorNoHost, PushWithoutAHostFails)
{
    // Uses no fixture, since SimulatorTest would connect a host. Push has to report failure here
    // instead of holding the frame for a later host.
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    EXPECT_FALSE(sim.Push(MakeFrame({1, 16, 4}, 0)));
    EXPECT_FALSE(sim.IsClientConnected());
    EXPECT_FALSE(sim.WaitForFrames(1, 50));
}

TEST_F(SimulatorTest, RecordsTheExactBytesOfEveryFrame)
{
    const Bytes good = tarsasim::EncodeFrame(MakeFrame({1, 12, 2}, 5, {1, 2}));
    Bytes badTail = tarsasim::EncodeFrame(MakeFrame({6, 1, 3}, 6, {3}));
    badTail.back() = 'X';
    // The 'c' could begin a marker, but the next byte rules it out. All three bytes must end up in
    // the junk count.
    const Bytes junk = {0x00, 'c', 0x01};
    Bytes stream = junk;
    for (Bytes const* part : std::vector<Bytes const*>{&good, &badTail, &good}) stream.insert(stream.end(), part->begin(), part->end());
    ASSERT_TRUE(m_host.Send(stream));
    ASSERT_TRUE(m_sim.WaitForFrames(3, 10000));
    const auto record = m_sim.Received();
    ASSERT_EQ(record.size(), 3u);
    EXPECT_EQ(record[0].bytes, good);
    // A frame with a bad tail is recorded as it came, with tailOk telling it apart.
    EXPECT_EQ(record[1].bytes, badTail);
    EXPECT_FALSE(record[1].tailOk);
    EXPECT_EQ(record[2].bytes, good);
    // Connections are numbered from 1.
    EXPECT_EQ(record[0].connection, 1u);
    EXPECT_EQ(m_sim.JunkBytesReceived(), junk.size());
    // The frame with the bad tail is not executed: two exchanges, six frames.
    EXPECT_EQ(m_host.ReadFrames(8).size(), 8u);  // 2 x (ack, begin, data, end)
    ASSERT_TRUE(m_sim.WaitForExchanges(2, 10000));
    // Any reply to the frame with the bad tail would turn up in this short wait.
    EXPECT_TRUE(m_host.ReadFrames(1, 200).empty());
    EXPECT_EQ(m_sim.ExchangeCount(), 2u);
    m_sim.ClearReceived();
    EXPECT_TRUE(m_sim.Received().empty());
}

TEST_F(SimulatorTest, NewConnectionReplacesTheOldAndDropEndsIt)
{
    RawHost second;
    ASSERT_TRUE(second.Connect(m_sim.Address()));
    // The device serves one host at a time: accepting the second closes the first.
    EXPECT_TRUE(m_host.SeesClose());
    ASSERT_TRUE(second.SendRequest({1, 1, 1}, 3));
    EXPECT_EQ(second.ReadFrames(3).size(), 3u);
    ASSERT_TRUE(m_sim.WaitForFrames(1, 10000));
    // The first host sent nothing, so the first recorded frame is the second host's and carries
    // connection number 2.
    EXPECT_EQ(m_sim.Received()[0].connection, 2u);
    EXPECT_EQ(m_sim.ConnectionCount(), 2u);

    m_sim.DropConnection();
    EXPECT_TRUE(second.SeesClose());
    EXPECT_TRUE(m_sim.WaitForDisconnect(10000));
    EXPECT_FALSE(m_sim.IsClientConnected());
}

TEST_F(SimulatorTest, TestHandlersOverrideTheModel)
{
    m_sim.SetHandler({1, 12, 2}, [](tarsasim::DeviceState& state, Frame const& request) {
        tarsasim::CommandReply reply;
        // The last argument is the action of the data frame. With 2 it goes out as 1-12-2 instead
        // of the model's 1-12-4.
        reply.AddData(request, {0xAA}, 2);  // answered with the request's own triple
        // Unlike the data frame, this one must keep its own id, 0xBEEF, and not take the
        // request's.
        reply.frames.push_back(MakeFrame({5, 6, 4}, 0xBEEF, {1}));
        reply.status = -42;
        // Handlers get the device's real state, not a copy: the entry is read back through State()
        // below.
        state.values["seen"] = request.payload;
        return reply;
    });
    ASSERT_TRUE(m_host.SendRequest({1, 12, 2}, 8, {7, 7}));
    const auto seen = Sequence(m_host.ReadFrames(5));
    const std::vector<Seen> expected = {{{1, 12, 6}, 8, {}},        {kBegin, 8, {}},
                                        {{1, 12, 2}, 8, {0xAA}},    {{5, 6, 4}, 0xBEEF, {1}},
                                        {kEnd, 8, StatusBytes(-42)}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(m_sim.State().values.at("seen"), (Bytes{7, 7}));

    // Removing the handler does not bring the model's answer back. The command is left with none
    // and plays the bare exchange of three frames.
    m_sim.RemoveHandler({1, 12, 2});
    ASSERT_TRUE(m_host.SendRequest({1, 12, 2}, 9));
    EXPECT_EQ(m_host.ReadFrames(3).size(), 3u);
    EXPECT_TRUE(m_host.ReadFrames(1, 200).empty());  // no data frame any more
}

TEST_F(SimulatorTest, StopEndsAPendingDelay)
{
    CommandScript slow;
    slow.delayBeforeEndMs = 120000;
    m_sim.SetScript(kPlain, slow);
    ASSERT_TRUE(m_host.SendRequest(kPlain, 1));
    // Having acknowledgement and begin shows that the exchange is under way and only the end, two
    // minutes off, is outstanding when Stop is called.
    ASSERT_EQ(m_host.ReadFrames(2).size(), 2u);
    const auto before = std::chrono::steady_clock::now();
    m_sim.Stop();
    // The limit is half the scripted delay, wide enough for a slow machine and still proof that
    // Stop did not wait the delay out.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(60));
    EXPECT_TRUE(m_host.SeesClose());
    EXPECT_FALSE(m_sim.IsRunning());
}

TEST(SimulatorAddress, RandomLoopbackAddressesStayInTheRange)
{
    std::set<std::string> distinct;
    for (int i = 0; i < 2000; ++i) {
        const std::string text = tarsasim::RandomLoopbackAddress();
        in_addr parsed{};
        ASSERT_EQ(inet_pton(AF_INET, text.c_str(), &parsed), 1) << text;
        // In host byte order the first part of the address is the top byte, so the shifts below
        // pick the parts from left to right.
        const uint32_t host = ntohl(parsed.s_addr);
        EXPECT_EQ(host >> 24, 127u) << text;
        EXPECT_NE(text, "127.0.0.1");
        EXPECT_NE(host & 0xFF, 0u) << text;
        EXPECT_NE(host & 0xFF, 255u) << text;
        EXPECT_NE((host >> 16) & 0xFF, 0u) << text;
        distinct.insert(text);
    }
    // 2000 draws form about 2 million pairs. Over some 16 million addresses, evenly drawn, that
    // makes roughly 0.12 repeats on average, so the limit leaves plenty of room.
    EXPECT_GT(distinct.size(), 1900u);  // 16 million choices: repeats are rare
}

TEST(SimulatorAddress, DevicesGetTheirOwnAddressesAndATakenOneIsRefused)
{
    Simulator first;
    Simulator second;
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(second.Start());
    EXPECT_NE(first.Address(), second.Address());
    // Both devices use the same port, so only their addresses keep them apart.
    EXPECT_EQ(first.Port(), 6677);

    tarsasim::Listener taken;
    std::string error;
    int number = 0;
    // Listen hands back the system's error number besides the text, so a caller can tell a taken
    // address from other failures.
    EXPECT_FALSE(taken.Listen(first.Address(), 6677, &error, &number));
    EXPECT_EQ(number, EADDRINUSE) << error;

    Simulator third;
    // An address given by the caller is used or refused; Start does not move to another one.
    EXPECT_FALSE(third.Start(first.Address(), 6677, &error));
    EXPECT_FALSE(third.IsRunning());
    const std::string free = tarsasim::RandomLoopbackAddress();
    // A failed Start leaves the object usable: the same simulator starts on a free address.
    EXPECT_TRUE(third.Start(free, 6677)) << free;
    EXPECT_EQ(third.Address(), free);
}

}  // namespace
