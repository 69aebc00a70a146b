// The TCP client over real loopback sockets: a raw peer in the test plays the
// device's side byte by byte, so the client's framing is checked against
// streams that no well-behaved device would produce.
#include <new>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cctype>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "net/frame_cutter_control.h"
#include "net/tcp_client.h"
#include "raw_peer.h"
#include "sim/protocol/listener.h"
#include "support/log_lines.h"
#include "tarsa/base/mem_block.h"
#include "tarsa/net/tcp_client.h"

namespace {

using namespace tcptest;

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (Bytes const& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Records what the client delivers; copies each block while it is lent.
class Recorder : public IKoTCPClientNotify {
public:
    void OnReceiveData(IKoMemBlock* block) override
    {
        IKoMemBlock::SKoLockMemory locked{};
        Bytes bytes;
        if (block->LockMemory(locked)) {
            bytes.assign(locked.pData, locked.pData + locked.nLength);
            block->UnLockMemory();
        }
        std::lock_guard<std::mutex> guard(m_lock);
        m_frames.push_back(std::move(bytes));
        m_changed.notify_all();
    }
    void OnSocketBroken(EKoNotifySocketFailed reason) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_broken.push_back(reason);
        m_changed.notify_all();
    }
    bool CanUseCircleBuffer(unsigned char*, unsigned int) override { return false; }

    bool WaitFrames(size_t count, int ms = kTimeoutMs)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::milliseconds(ms), [&] { return m_frames.size() >= count; });
    }
    bool WaitBroken(int ms = kTimeoutMs)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::milliseconds(ms), [&] { return !m_broken.empty(); });
    }
    std::vector<Bytes> Frames()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_frames;
    }
    std::vector<EKoNotifySocketFailed> Broken()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_broken;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Bytes> m_frames;
    std::vector<EKoNotifySocketFailed> m_broken;
};

// Wraps the base pool: records the largest size asked for; can refuse, or
// hand out blocks 8 bytes longer than asked.
enum class PoolMode { kPass, kRefuse, kOversize, kThrow };

class WatchedPool : public IKoRandomMemBlockPool {
public:
    explicit WatchedPool(PoolMode mode) : m_mode(mode) { KoCreateRandomMemBlockPool(&m_pool); }
    ~WatchedPool() override { KoSafeRelease(&m_pool); }
    uint32_t GetBusyBlockCount() override { return m_pool->GetBusyBlockCount(); }
    uint32_t GetCachedBlockCount() override { return m_pool->GetCachedBlockCount(); }
    void FreeCache() override { m_pool->FreeCache(); }
    bool Allocate(unsigned int size, IKoMemBlock** block) override
    {
        unsigned int seen = m_largest.load();
        while (size > seen && !m_largest.compare_exchange_weak(seen, size)) {
        }
        ++m_calls;
        if (m_mode == PoolMode::kRefuse) {
            *block = nullptr;
            return false;
        }
        if (m_mode == PoolMode::kThrow) {
            throw std::bad_alloc();  // an exhausted host's pool that throws instead of refusing
        }
        return m_pool->Allocate(m_mode == PoolMode::kOversize ? size + 8 : size, block);
    }
    unsigned int Largest() const { return m_largest.load(); }
    unsigned int Calls() const { return m_calls.load(); }

private:
    PoolMode m_mode;
    IKoRandomMemBlockPool* m_pool = nullptr;
    std::atomic<unsigned int> m_largest{0};
    std::atomic<unsigned int> m_calls{0};
};

class TcpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KoCreateRandomMemBlockPool(&m_pool));
        ASSERT_TRUE(KoCreateTCPClient(m_pool, &m_client));
    }
    void TearDown() override
    {
        KoSafeRelease(&m_client);
        KoSafeRelease(&m_pool);
    }
    // Connects the client to the peer and accepts on the peer's side.
    void Connect()
    {
        ASSERT_TRUE(m_client->Connect(m_peer.Address(), m_peer.Port(), &m_recorder));
        ASSERT_TRUE(m_peer.Accept());
    }

    IKoRandomMemBlockPool* m_pool = nullptr;
    IKoTCPClient* m_client = nullptr;
    RawPeer m_peer;
    Recorder m_recorder;
};

// ---- framing --------------------------------------------------------------

TEST_F(TcpClientTest, TwoFramesInOneSegmentAreDeliveredAsTwoBlocksInOrder)
{
    Connect();
    const Bytes first = CommandFrame(1, Pattern(10, 1));
    const Bytes second = CommandFrame(2, {});
    ASSERT_TRUE(m_peer.Send(Concat({first, second})));
    ASSERT_TRUE(m_recorder.WaitFrames(2));
    const auto frames = m_recorder.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], first);
    EXPECT_EQ(frames[1], second);
}

TEST_F(TcpClientTest, FrameSplitAcrossManySegmentsIsDeliveredOnceWhole)
{
    Connect();
    const Bytes payload = Pattern(300, 9);
    const Bytes frame = CommandFrame(7, payload);
    ASSERT_TRUE(m_peer.SendInPieces(frame, 7));
    const Bytes marker = CommandFrame(8, {});
    ASSERT_TRUE(m_peer.Send(marker));
    ASSERT_TRUE(m_recorder.WaitFrames(2));
    const auto frames = m_recorder.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].size(), 24u + payload.size());
    EXPECT_EQ(frames[0], frame);
    EXPECT_EQ(frames[1], marker);
}

// One read takes the rest of the frame being received and what follows it
// into a staging buffer of some kilobytes: frames of every size, sent in one
// burst, must come out whole and in order wherever a read ends.
TEST_F(TcpClientTest, ABurstOfSmallAndLargeFramesIsDeliveredWholeAndInOrder)
{
    Connect();
    std::vector<Bytes> sent;
    const size_t sizes[] = {0, 5, 648, 100000, 3, 17000, 16360, 16361, 0, 70000, 1};
    uint32_t id = 1;
    for (size_t size : sizes) {
        sent.push_back(CommandFrame(id, Pattern(size, static_cast<uint8_t>(id))));
        ++id;
    }
    for (int i = 0; i < 3000; ++i) {  // about 80 KiB of frames a few bytes long
        sent.push_back(CommandFrame(id, Pattern(static_cast<size_t>(i % 7), static_cast<uint8_t>(id))));
        ++id;
    }
    sent.push_back(CommandFrame(id, Pattern(65536, 3)));
    Bytes burst;
    for (Bytes const& frame : sent) {
        burst.insert(burst.end(), frame.begin(), frame.end());
    }
    ASSERT_TRUE(m_peer.Send(burst));
    ASSERT_TRUE(m_recorder.WaitFrames(sent.size()));
    const auto frames = m_recorder.Frames();
    ASSERT_EQ(frames.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        ASSERT_EQ(frames[i], sent[i]) << "frame " << i;
    }
}

// Frames that arrive one at a time, each at a wait at a frame's start, are
// read in place into a block of the last long frame's length: whether that
// guess is right (the same length again), wrong (longer, shorter, junk in
// front), or the frame comes in two parts, every frame arrives whole and in
// order.
TEST_F(TcpClientTest, FramesReadInPlaceAtAWaitArriveWholeWhateverTheirLength)
{
    Connect();
    struct Piece {
        size_t payload;
        Bytes junk;    // sent before the frame
        size_t split;  // the frame sent in two parts at this byte (0: whole)
    };
    const std::vector<Piece> pieces = {
        {40000, {}, 0}, {40000, {}, 0}, {40000, {}, 0},  // the guess right
        {50000, {}, 0},                                  // longer than guessed
        {30000, {}, 0},                                  // shorter
        {30000, {}, 0},
        {30000, {}, 12},     // its header in two parts
        {30000, {}, 20000},  // its body in two parts
        {30000, {'x', 'y'}, 0},  // junk where the guessed frame would start
        {30000, {}, 0},
        {5, {}, 0},  // short frames between long ones
        {30000, {}, 0},
    };
    std::vector<Bytes> sent;
    uint32_t id = 1;
    for (Piece const& piece : pieces) {
        const Bytes frame = CommandFrame(id, Pattern(piece.payload, static_cast<uint8_t>(id)));
        ++id;
        sent.push_back(frame);
        Bytes first = piece.junk;
        const size_t split = piece.split == 0 ? frame.size() : piece.split;
        first.insert(first.end(), frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(split));
        ASSERT_TRUE(m_peer.Send(first));
        if (split < frame.size()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the client waits with a part
            ASSERT_TRUE(m_peer.Send(Bytes(frame.begin() + static_cast<std::ptrdiff_t>(split), frame.end())));
        }
        ASSERT_TRUE(m_recorder.WaitFrames(sent.size())) << "frame " << sent.size() - 1;
    }
    const auto frames = m_recorder.Frames();
    ASSERT_EQ(frames.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(frames[i], sent[i]) << "frame " << i;
    }
    EXPECT_TRUE(m_recorder.Broken().empty());
}

TEST_F(TcpClientTest, JunkBeforeAFrameIsDroppedAndTheFrameFound)
{
    // Junk of 17 and 18 bytes leaves the start of the head marker at the end
    // of the 20-byte header: it must be kept, not thrown away with the junk.
    const std::vector<Bytes> junks = {
        {0x01, 0x02, 0x03},
        Bytes(17, 0xAA),
        Bytes(18, 0xAA),
        Bytes(19, 0xAA),
        {'c', 'm', 'c', 'm', 'd'},
        {'c', 'm', 'd', 'x', 'c', 'c', 'm'},
        Bytes(45, 0x00),
    };
    Connect();
    size_t expected = 0;
    for (size_t i = 0; i < junks.size(); ++i) {
        SCOPED_TRACE("junk case " + std::to_string(i));
        const Bytes frame = CommandFrame(static_cast<uint32_t>(100 + i), Pattern(5 + i, static_cast<uint8_t>(i)));
        ASSERT_TRUE(m_peer.SendInPieces(Concat({junks[i], frame}), 64));
        ++expected;
        ASSERT_TRUE(m_recorder.WaitFrames(expected));
        EXPECT_EQ(m_recorder.Frames().back(), frame);
    }
    EXPECT_EQ(m_recorder.Frames().size(), expected);
    EXPECT_TRUE(m_recorder.Broken().empty());
}

TEST_F(TcpClientTest, ZeroPayloadFrameIsTwentyFourBytes)
{
    Connect();
    const Bytes frame = CommandFrame(3, {});
    ASSERT_TRUE(m_peer.Send(frame));
    ASSERT_TRUE(m_recorder.WaitFrames(1));
    EXPECT_EQ(m_recorder.Frames()[0], frame);
}

TEST_F(TcpClientTest, LoseDataConsumesBytesWithoutDelivering)
{
    m_client->EnableLoseData(true);
    Connect();
    // 24 MiB is far more than the socket buffers hold: the peer's sends only
    // complete if the client reads and drops the bytes.
    const Bytes frame = CommandFrame(1, Pattern(64 * 1024, 3));
    timeval limit{20, 0};
    setsockopt(m_peer.Fd(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    for (int i = 0; i < 24 * 16; ++i) {
        ASSERT_TRUE(m_peer.Send(frame)) << "the client stopped consuming at frame " << i;
    }
    EXPECT_TRUE(m_recorder.Frames().empty());

    m_client->EnableLoseData(false);
    const Bytes marker = CommandFrame(0xC0FFEE, {1, 2, 3});
    ASSERT_TRUE(m_peer.Send(marker));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    bool found = false;
    while (!found && std::chrono::steady_clock::now() < deadline) {
        for (Bytes const& delivered : m_recorder.Frames()) {
            // Left-overs of dropped frames may arrive, but only whole frames.
            EXPECT_TRUE(delivered == frame || delivered == marker);
            found = found || delivered == marker;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(m_recorder.Broken().empty());
}

TEST_F(TcpClientTest, CustomFramingsCutFramesByTheirLengthField)
{
    struct Case {
        char const* name;
        Bytes head;
        uint32_t lengthOffset;
        uint32_t lengthSize;
        uint8_t whole;
        uint8_t network;
        uint32_t tailLength;
    };
    const std::vector<Case> cases = {
        {"big-endian 16-bit, whole frame", {'A', 'B'}, 2, 2, 1, 1, 0},
        {"big-endian 32-bit, payload only", {'X', 'Y', 'Z'}, 4, 4, 0, 1, 2},
        {"little-endian 16-bit, whole frame, long head", {'H', 'E', 'A', 'D', 'E', 'R', '!', '!'}, 8, 2, 1, 0, 0},
        {"length before the end of the head", {'M', 'A', 'R', 'K', 'E', 'R'}, 0, 2, 0, 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        IKoTCPClient* client = nullptr;
        ASSERT_TRUE(KoCreateTCPClient(m_pool, &client));
        SKoProtocolInfo info{};
        std::memcpy(info.szHead, c.head.data(), c.head.size());
        info.nHeadLength = static_cast<uint32_t>(c.head.size());
        info.nTailLength = c.tailLength;
        info.nLengthOffset = c.lengthOffset;
        info.nLengthSize = c.lengthSize;
        info.bWholeLength = c.whole;
        info.bNetworkOrder = c.network;
        client->SetRecvProtocol(info);

        RawPeer peer;
        Recorder recorder;
        ASSERT_TRUE(client->Connect(peer.Address(), peer.Port(), &recorder));
        ASSERT_TRUE(peer.Accept());
        // Build the frame: head, padding up to the length field's end, body.
        const uint32_t headerLength = std::max<uint32_t>(c.lengthOffset + c.lengthSize, info.nHeadLength);
        const Bytes body = Pattern(37, 5);
        Bytes frame(headerLength, 0xEE);
        std::copy(c.head.begin(), c.head.end(), frame.begin());
        frame.insert(frame.end(), body.begin(), body.end());
        const uint32_t value = c.whole ? static_cast<uint32_t>(frame.size())
                                       : static_cast<uint32_t>(body.size() - c.tailLength);
        for (uint32_t i = 0; i < c.lengthSize; ++i) {
            const uint32_t shift = c.network ? 8 * (c.lengthSize - 1 - i) : 8 * i;
            frame[c.lengthOffset + i] = static_cast<uint8_t>(value >> shift);
        }
        // A tail, where the framing has one, ends the frame.
        for (uint32_t i = 0; i < c.tailLength; ++i) {
            info.szTail[i] = static_cast<unsigned char>('t' + i);
            frame[frame.size() - c.tailLength + i] = info.szTail[i];
        }
        client->SetRecvProtocol(info);
        // The marker must stay intact where the length field overlaps it.
        if (c.lengthOffset < c.head.size()) {
            std::copy(frame.begin() + c.lengthOffset, frame.begin() + c.lengthOffset + c.lengthSize,
                      info.szHead + c.lengthOffset);
            client->SetRecvProtocol(info);
        }
        ASSERT_TRUE(peer.Send(Concat({{0x11, 0x22}, frame, frame})));
        ASSERT_TRUE(recorder.WaitFrames(2));
        EXPECT_EQ(recorder.Frames()[0], frame);
        EXPECT_EQ(recorder.Frames()[1], frame);
        client->DisConnect();
        KoSafeRelease(&client);
    }
}

TEST_F(TcpClientTest, FramingBeyondTheHeaderBufferIsRefusedAndTheOldOneKept)
{
    struct Case {
        char const* name;
        uint32_t headLength;
        uint32_t lengthOffset;
        uint32_t lengthSize;
    };
    const std::vector<Case> refused = {
        {"length field ends past 100 bytes", 4, 97, 4},
        {"head longer than the header buffer", 101, 16, 4},
        {"length field of 3 bytes", 4, 16, 3},
        {"offset that wraps around", 4, 0xFFFFFFFEu, 4},
    };
    for (Case const& c : refused) {
        SKoProtocolInfo info{};
        info.nHeadLength = c.headLength;
        info.nLengthOffset = c.lengthOffset;
        info.nLengthSize = c.lengthSize;
        m_client->SetRecvProtocol(info);
    }
    Connect();
    const Bytes frame = CommandFrame(9, Pattern(12, 1));
    ASSERT_TRUE(m_peer.Send(frame));
    ASSERT_TRUE(m_recorder.WaitFrames(1));
    EXPECT_EQ(m_recorder.Frames()[0], frame);
}

// ---- broken streams ------------------------------------------------------

// Before, an impossible length broke the stream (every later frame was lost
// with it); now the damaged header alone is skipped, still without
// allocating anything for it, and the frames after it come through.
TEST(TcpClientBrokenStream, ImpossibleLengthFieldsAreSkippedWithoutAllocating)
{
    struct Case {
        char const* name;
        uint32_t lengthField;
        bool wholeFrame;
    };
    const std::vector<Case> cases = {
        {"one byte over the bound", c_nKoTCPMaxFrameLength - 24 + 1, false},
        {"negative payload length", 0xFFFFFFF0u, false},
        {"largest 32-bit length", 0xFFFFFFFFu, false},
        {"whole-frame length shorter than the header", 10, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        WatchedPool pool(PoolMode::kPass);
        IKoTCPClient* client = nullptr;
        ASSERT_TRUE(KoCreateTCPClient(&pool, &client));
        SKoProtocolInfo info = CKoTCPClient::DefaultProtocol();
        if (c.wholeFrame) {
            info.bWholeLength = 1;
            client->SetRecvProtocol(info);
        }
        RawPeer peer;
        Recorder recorder;
        ASSERT_TRUE(client->Connect(peer.Address(), peer.Port(), &recorder));
        ASSERT_TRUE(peer.Accept());
        const Bytes bad = CommandFrame(1, Pattern(16, 0), c.lengthField);
        Bytes good = CommandFrame(2, {});
        if (c.wholeFrame) {
            good[16] = static_cast<uint8_t>(good.size());
        }
        ASSERT_TRUE(peer.Send(Concat({bad, good})));
        ASSERT_TRUE(recorder.WaitFrames(1));
        EXPECT_EQ(recorder.Frames()[0], good);
        EXPECT_TRUE(recorder.Broken().empty());
        EXPECT_EQ(pool.Calls(), 1u);  // the good frame's block alone
        auto* cutter = dynamic_cast<IKoFrameCutterControl*>(client);
        ASSERT_NE(cutter, nullptr);
        const SKoCutterCounts counts = cutter->GetCutterCounts();
        EXPECT_EQ(counts.nFalseFrames, 1u);
        EXPECT_EQ(counts.nSkippedBytes, bad.size());
        EXPECT_EQ(counts.nResyncEpisodes, 1u);
        client->DisConnect();
        KoSafeRelease(&client);
    }
}

// A bound set on the client refuses a length beyond it at once.
TEST(TcpClientBrokenStream, ALengthBeyondTheSetBoundIsSkipped)
{
    WatchedPool pool(PoolMode::kPass);
    IKoTCPClient* client = nullptr;
    ASSERT_TRUE(KoCreateTCPClient(&pool, &client));
    dynamic_cast<IKoFrameCutterControl*>(client)->SetMaxFrameLength(4096);
    RawPeer peer;
    Recorder recorder;
    ASSERT_TRUE(client->Connect(peer.Address(), peer.Port(), &recorder));
    ASSERT_TRUE(peer.Accept());
    const Bytes good = CommandFrame(2, Pattern(100, 3));
    ASSERT_TRUE(peer.Send(Concat({CommandFrame(1, {}, 60u << 20), good})));
    ASSERT_TRUE(recorder.WaitFrames(1));
    EXPECT_EQ(recorder.Frames()[0], good);
    EXPECT_LE(pool.Largest(), good.size());
    client->DisConnect();
    KoSafeRelease(&client);
}

TEST(TcpClientBrokenStream, FrameAtTheBoundIsAccepted)
{
    WatchedPool pool(PoolMode::kPass);
    IKoTCPClient* client = nullptr;
    ASSERT_TRUE(KoCreateTCPClient(&pool, &client));
    RawPeer peer;
    Recorder recorder;
    ASSERT_TRUE(client->Connect(peer.Address(), peer.Port(), &recorder));
    ASSERT_TRUE(peer.Accept());
    const Bytes frame = CommandFrame(5, Pattern(c_nKoTCPMaxFrameLength - 24, 1));
    ASSERT_TRUE(peer.Send(frame));
    ASSERT_TRUE(recorder.WaitFrames(1, 30000));
    EXPECT_TRUE(recorder.Frames()[0] == frame);
    EXPECT_EQ(pool.Largest(), c_nKoTCPMaxFrameLength);
    EXPECT_TRUE(recorder.Broken().empty());
    client->DisConnect();
    KoSafeRelease(&client);
}

TEST(TcpClientBrokenStream, PoolWithoutAFittingBlockBreaksTheStream)
{
    // A pool that throws std::bad_alloc used to end the process from the
    // receive thread (std::terminate); it now breaks the stream as a refusal.
    for (PoolMode mode : {PoolMode::kRefuse, PoolMode::kOversize, PoolMode::kThrow}) {
        SCOPED_TRACE(mode == PoolMode::kRefuse     ? "pool refuses"
                     : mode == PoolMode::kOversize ? "block longer than the frame"
                                                   : "pool throws");
        WatchedPool pool(mode);
        IKoTCPClient* client = nullptr;
        ASSERT_TRUE(KoCreateTCPClient(&pool, &client));
        RawPeer peer;
        Recorder recorder;
        ASSERT_TRUE(client->Connect(peer.Address(), peer.Port(), &recorder));
        ASSERT_TRUE(peer.Accept());
        ASSERT_TRUE(peer.Send(CommandFrame(1, Pattern(40, 2))));
        ASSERT_TRUE(recorder.WaitBroken());
        EXPECT_EQ(pool.Calls(), 1u);
        EXPECT_EQ(pool.Largest(), 64u);
        EXPECT_TRUE(recorder.Frames().empty());
        EXPECT_EQ(recorder.Broken().size(), 1u);
        KoSafeRelease(&client);
        EXPECT_EQ(pool.GetBusyBlockCount(), 0u);  // the refused block went back
    }
}

TEST_F(TcpClientTest, PeerClosingIsReportedOnce)
{
    struct Case {
        char const* name;
        Bytes before;  // what the peer sends before closing
    };
    const std::vector<Case> cases = {
        {"idle connection", {}},
        {"half a header", {'c', 'm', 'd', 's', 1, 2, 3}},
        {"half a body", CommandFrame(1, Pattern(50, 1))},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        IKoTCPClient* client = nullptr;
        ASSERT_TRUE(KoCreateTCPClient(m_pool, &client));
        RawPeer peer;
        Recorder recorder;
        ASSERT_TRUE(client->Connect(peer.Address(), peer.Port(), &recorder));
        ASSERT_TRUE(peer.Accept());
        if (!c.before.empty()) {
            const Bytes& before = c.before;
            // Frames are cut to 40 bytes: the close comes in the middle of one.
            ASSERT_TRUE(peer.Send(Bytes(before.begin(), before.begin() + std::min<size_t>(before.size(), 40))));
        }
        peer.Close();
        ASSERT_TRUE(recorder.WaitBroken());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(recorder.Broken(), std::vector<EKoNotifySocketFailed>{eKoNotifySocketBroken});
        EXPECT_TRUE(recorder.Frames().empty());
        KoSafeRelease(&client);  // destruction joins the ended thread
    }
}

// ---- sending ---------------------------------------------------------------

TEST_F(TcpClientTest, SendArgumentsAndConnectionState)
{
    // Not connected: both forms refuse.
    const unsigned char bytes[3] = {1, 2, 3};
    EXPECT_FALSE(m_client->IsConnect());
    EXPECT_FALSE(m_client->SendData(bytes, 3));
    EXPECT_FALSE(m_client->SendData(nullptr, 0));
    IKoMemBlock* block = nullptr;
    ASSERT_TRUE(m_pool->Allocate(4, &block));
    EXPECT_FALSE(m_client->SendData(block));
    EXPECT_EQ(m_client->GetLocalAddr(), nullptr);

    Connect();
    EXPECT_TRUE(m_client->IsConnect());
    // Null or empty buffers succeed and send nothing: the peer's first bytes
    // are those of the real send that follows.
    EXPECT_TRUE(m_client->SendData(nullptr, 10));
    EXPECT_TRUE(m_client->SendData(bytes, 0));
    EXPECT_FALSE(m_client->SendData(static_cast<IKoMemBlock*>(nullptr)));
    IKoMemBlock::SKoLockMemory locked{};
    ASSERT_TRUE(block->LockMemory(locked));
    std::memcpy(locked.pData, "\x09\x08\x07\x06", 4);
    block->UnLockMemory();
    EXPECT_TRUE(m_client->SendData(bytes, 3));
    EXPECT_TRUE(m_client->SendData(block));
    EXPECT_EQ(m_peer.Receive(7), (Bytes{1, 2, 3, 9, 8, 7, 6}));
    KoSafeRelease(&block);
    EXPECT_TRUE(m_recorder.Broken().empty());
}

TEST_F(TcpClientTest, ConnectTwiceKeepsTheFirstConnection)
{
    Connect();
    EXPECT_TRUE(m_client->Connect(m_peer.Address(), m_peer.Port(), &m_recorder));
    EXPECT_FALSE(m_peer.HasPendingConnection(300));
    // The first connection still carries frames.
    const Bytes frame = CommandFrame(4, {4});
    ASSERT_TRUE(m_peer.Send(frame));
    ASSERT_TRUE(m_recorder.WaitFrames(1));
    EXPECT_EQ(m_recorder.Frames()[0], frame);
}

TEST_F(TcpClientTest, LocalAddressIsTheSocketsOwn)
{
    Connect();
    sockaddr_in peerView{};
    socklen_t size = sizeof(peerView);
    ASSERT_EQ(getpeername(m_peer.Fd(), reinterpret_cast<sockaddr*>(&peerView), &size), 0);
    char expected[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peerView.sin_addr, expected, sizeof(expected));
    ASSERT_NE(m_client->GetLocalAddr(), nullptr);
    EXPECT_STREQ(m_client->GetLocalAddr(), expected);
}

TEST(TcpClientConnect, FailedConnectsLeaveTheClientClosed)
{
    IKoRandomMemBlockPool* pool = nullptr;
    ASSERT_TRUE(KoCreateRandomMemBlockPool(&pool));
    IKoTCPClient* client = nullptr;
    ASSERT_TRUE(KoCreateTCPClient(pool, &client));
    Recorder recorder;
    // Nobody listens there: a fresh address that was never bound.
    const std::string nobody = tarsasim::RandomLoopbackAddress();
    EXPECT_FALSE(client->Connect(nobody.c_str(), 6677, &recorder));
    EXPECT_FALSE(client->IsConnect());
    EXPECT_FALSE(client->Connect("not an address", 6677, &recorder));
    EXPECT_FALSE(client->Connect(nullptr, 6677, &recorder));
    EXPECT_FALSE(client->IsConnect());
    EXPECT_TRUE(recorder.Broken().empty());
    client->DisConnect();  // nothing to do
    KoSafeRelease(&client);
    KoSafeRelease(&pool);
}

TEST(TcpClientCreate, NeedsAnOutputAndAPool)
{
    IKoRandomMemBlockPool* pool = nullptr;
    ASSERT_TRUE(KoCreateRandomMemBlockPool(&pool));
    EXPECT_FALSE(KoCreateTCPClient(pool, nullptr));
    IKoTCPClient* client = reinterpret_cast<IKoTCPClient*>(&pool);  // must be overwritten
    EXPECT_FALSE(KoCreateTCPClient(nullptr, &client));
    EXPECT_EQ(client, nullptr);
    KoSafeRelease(&pool);
}

TEST_F(TcpClientTest, SendToAClosedPeerFailsWithoutSigpipe)
{
    std::signal(SIGPIPE, SIG_DFL);  // a SIGPIPE would end this test process
    Connect();
    m_peer.Close();
    const Bytes chunk(64 * 1024, 0x5A);
    bool failed = false;
    for (int i = 0; i < 200 && !failed; ++i) {
        failed = !m_client->SendData(chunk.data(), static_cast<unsigned int>(chunk.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(failed);
    ASSERT_TRUE(m_recorder.WaitBroken());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The receive thread sees the close too; the connection is reported once.
    EXPECT_EQ(m_recorder.Broken().size(), 1u);
}

TEST_F(TcpClientTest, DisConnectClosesTheSocketAndStopsDelivery)
{
    Connect();
    m_client->DisConnect();
    EXPECT_FALSE(m_client->IsConnect());
    EXPECT_TRUE(m_peer.SeesClose());
    EXPECT_TRUE(m_recorder.Broken().empty());  // an own disconnect is not a failure
    m_client->DisConnect();
    EXPECT_FALSE(m_client->SendData(reinterpret_cast<unsigned char const*>("x"), 1));
}

TEST_F(TcpClientTest, ReceiverMayKeepTheBlockBeyondTheCall)
{
    struct Keeper : IKoTCPClientNotify {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<IKoMemBlock*> kept;
        void OnReceiveData(IKoMemBlock* block) override
        {
            block->AddRef();
            std::lock_guard<std::mutex> guard(lock);
            kept.push_back(block);
            changed.notify_all();
        }
        void OnSocketBroken(EKoNotifySocketFailed) override {}
        bool CanUseCircleBuffer(unsigned char*, unsigned int) override { return false; }
    } keeper;
    ASSERT_TRUE(m_client->Connect(m_peer.Address(), m_peer.Port(), &keeper));
    ASSERT_TRUE(m_peer.Accept());
    const Bytes first = CommandFrame(1, Pattern(100, 1));
    const Bytes second = CommandFrame(2, Pattern(100, 2));
    ASSERT_TRUE(m_peer.Send(Concat({first, second})));
    {
        std::unique_lock<std::mutex> guard(keeper.lock);
        ASSERT_TRUE(keeper.changed.wait_for(guard, std::chrono::seconds(10), [&] { return keeper.kept.size() == 2; }));
    }
    m_client->DisConnect();
    // Each kept block still holds its own frame (not overwritten by the next).
    const Bytes* expected[2] = {&first, &second};
    for (size_t i = 0; i < 2; ++i) {
        IKoMemBlock::SKoLockMemory locked{};
        ASSERT_TRUE(keeper.kept[i]->LockMemory(locked));
        EXPECT_EQ(Bytes(locked.pData, locked.pData + locked.nLength), *expected[i]);
        keeper.kept[i]->UnLockMemory();
        keeper.kept[i]->Release();
    }
}

// ---- log lines ----------------------------------------------------------------

TEST_F(TcpClientTest, ConnectAndDisconnectLogTheDevicesLines)
{
    tarsa_test::LogLines log;
    Connect();
    EXPECT_TRUE(log.Has(3, std::string("CONNETCT device ip : ") + m_peer.Address() + "\n"));
    m_client->DisConnect();
    EXPECT_TRUE(log.Has(4, "Exit TCP Recv Thread"));
    EXPECT_TRUE(log.Has(3, "Exit TCP Recv"));
}

TEST(TcpClientConnect, RefusedConnectLogsTheConnectResultThenTheError)
{
    IKoRandomMemBlockPool* pool = nullptr;
    ASSERT_TRUE(KoCreateRandomMemBlockPool(&pool));
    IKoTCPClient* client = nullptr;
    ASSERT_TRUE(KoCreateTCPClient(pool, &client));
    Recorder recorder;
    const std::string nobody = tarsasim::RandomLoopbackAddress();
    {
        tarsa_test::LogLines log;
        EXPECT_FALSE(client->Connect(nobody.c_str(), 6677, &recorder));
        const std::vector<std::pair<int, std::string>> lines = log.Lines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], std::make_pair(3, "CONNETCT device ip : " + nobody + "\n"));
        // "[47] connected fd = <socket>  nRet = -1 errno : <errno> str : <text>\n"
        EXPECT_EQ(lines[1].first, 3);
        std::string connectLine = lines[1].second;
        const std::string head = "[47] connected fd = ";
        ASSERT_EQ(connectLine.compare(0, head.size(), head), 0) << connectLine;
        size_t digits = head.size();
        while (digits < connectLine.size() && std::isdigit(static_cast<unsigned char>(connectLine[digits])) != 0) {
            ++digits;
        }
        EXPECT_GT(digits, head.size()) << "the socket number";
        EXPECT_EQ(connectLine.substr(digits), "  nRet = -1 errno : " + std::to_string(ECONNREFUSED) +
                                                  " str : " + std::strerror(ECONNREFUSED) + "\n");
        EXPECT_EQ(lines[2], std::make_pair(1, std::string("_connet error\n")));
    }
    KoSafeRelease(&client);
    KoSafeRelease(&pool);
}

}  // namespace
