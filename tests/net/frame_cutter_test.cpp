// The frame cutter alone: bytes in memory in, whole frames out, fed in
// pieces of every size that matters.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/frame_cutter.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Frame(uint32_t id, Bytes const& payload, uint32_t lengthField)
{
    Bytes out = {'c', 'm', 'd', 's'};
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(id >> (8 * i)));
    out.insert(out.end(), {0x0C, 0x00, 0x04, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(lengthField >> (8 * i)));
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), {'c', 'm', 'd', 'e'});
    return out;
}
Bytes Frame(uint32_t id, Bytes const& payload) { return Frame(id, payload, static_cast<uint32_t>(payload.size())); }
Bytes Text(char const* text) { return Bytes(text, text + std::string(text).size()); }
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (Bytes const& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

struct Cut {
    std::vector<Bytes> frames;
    CKoFrameCutter::EKoCutEvent last = CKoFrameCutter::KoCut_NeedMore;
    uint64_t skipped = 0;
    uint64_t falseFrames = 0;
    uint64_t episodes = 0;
};

Cut FeedInPieces(IKoRandomMemBlockPool* pool, SKoProtocolInfo const& info, Bytes const& stream, size_t piece,
                 uint32_t bound = 0)
{
    CKoFrameCutter cutter(pool);
    cutter.SetProtocol(info);
    cutter.SetMaxFrameLength(bound);
    Cut cut;
    for (size_t offset = 0; offset < stream.size(); offset += piece) {
        const size_t count = std::min(piece, stream.size() - offset);
        cut.last = cutter.Feed(stream.data() + offset, static_cast<uint32_t>(count), [&](IKoMemBlock* frame) {
            IKoMemBlock::SKoLockMemory lock{};
            EXPECT_TRUE(frame->LockMemory(lock));
            cut.frames.emplace_back(lock.pData, lock.pData + lock.nLength);
            frame->UnLockMemory();
            frame->Release();
        });
        if (cut.last != CKoFrameCutter::KoCut_NeedMore) {
            break;
        }
    }
    cut.skipped = cutter.SkippedBytes();
    cut.falseFrames = cutter.FalseFrames();
    cut.episodes = cutter.ResyncEpisodes();
    return cut;
}

class FrameCutter : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(KoCreateRandomMemBlockPool(&m_pool)); }
    void TearDown() override
    {
        EXPECT_EQ(m_pool->GetBusyBlockCount(), 0u);  // nothing held after the cutter went
        KoSafeRelease(&m_pool);
    }
    IKoRandomMemBlockPool* m_pool = nullptr;
};

TEST_F(FrameCutter, CutsWholeFramesWhateverThePieces)
{
    const Bytes a = Frame(1, {1, 2, 3});
    const Bytes b = Frame(2, {});
    const Bytes c = Frame(3, Bytes(300, 0x63));  // a payload full of 'c' bytes
    // A header whose length is plausible but false: its claimed end (224
    // bytes on) lies inside c, where no tail marker is.
    const Bytes falseHeader = Frame(9, {}, 200);
    const Bytes falseInside = Frame(8, {}, 40);  // its claimed end lies inside c too
    struct Case {
        char const* name;
        Bytes stream;
        std::vector<Bytes> frames;
        uint64_t skipped;
        uint64_t falseFrames;
        uint64_t episodes;
    };
    const Case cases[] = {
        {"back to back", Cat({a, b, c}), {a, b, c}, 0, 0, 0},
        {"junk before and between", Cat({Text("xyz"), a, Text("12345"), b}), {a, b}, 8, 0, 2},
        // A false start of the marker inside junk: the search goes on from the
        // byte after it, and the real marker right behind is found.
        {"marker prefixes in junk", Cat({Text("cmcmdcm"), a}), {a}, 7, 0, 1},
        {"a frame cut off at the end is held back", Cat({a, Bytes(b.begin(), b.end() - 1)}), {a}, 0, 0, 0},
        // Before, a length the client cannot hold ended the stream (later
        // frames were lost with it): now the header alone is skipped.
        {"impossible length", Cat({a, Frame(9, {}, 0xFFFFFFF0u), b}), {a, b}, 24, 1, 1},
        {"one byte over the largest frame", Cat({Frame(9, {}, c_nKoTCPMaxFrameLength - 24 + 1), a}), {a}, 24, 1, 1},
        // Before, the frames inside a false length were swallowed with it.
        {"a false length costs only its own header", Cat({a, falseHeader, b, c, a}), {a, b, c, a}, 24, 1, 1},
        {"false lengths nested", Cat({falseHeader, a, falseInside, b, c}), {a, b, c}, 48, 2, 2},
        {"a tail where the length says is a frame", Cat({Frame(7, Text("cmds")), a}), {Frame(7, Text("cmds")), a}, 0,
         0, 0},
    };
    for (Case const& c : cases) {
        for (size_t piece : {size_t{1}, size_t{7}, size_t{20}, size_t{21}, c.stream.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            const Cut cut = FeedInPieces(m_pool, CKoFrameCutter::DefaultProtocol(), c.stream, piece);
            EXPECT_EQ(cut.frames, c.frames);
            EXPECT_EQ(cut.skipped, c.skipped);
            EXPECT_EQ(cut.falseFrames, c.falseFrames);
            EXPECT_EQ(cut.episodes, c.episodes);
            EXPECT_EQ(cut.last, CKoFrameCutter::KoCut_NeedMore);
        }
    }
}

// A length beyond the bound is refused as soon as its header is in: the
// frames behind it come at once, not after the bytes it claims.
TEST_F(FrameCutter, ALengthBeyondTheBoundIsRefusedAtOnce)
{
    const Bytes a = Frame(1, Bytes(100, 1));
    const Bytes huge = Frame(9, {}, 60u << 20);  // claims 60 MiB
    const Bytes stream = Cat({a, huge, a, a});
    const Cut bounded = FeedInPieces(m_pool, CKoFrameCutter::DefaultProtocol(), stream, 64, 4096);
    EXPECT_EQ(bounded.frames, (std::vector<Bytes>{a, a, a}));
    EXPECT_EQ(bounded.falseFrames, 1u);
    EXPECT_EQ(bounded.skipped, huge.size());
    // Within the bound the header is believed, and what follows waits for it.
    const Cut unbounded = FeedInPieces(m_pool, CKoFrameCutter::DefaultProtocol(), stream, 64);
    EXPECT_EQ(unbounded.frames, (std::vector<Bytes>{a}));
    EXPECT_EQ(unbounded.falseFrames, 0u);
}

TEST_F(FrameCutter, OtherFramings)
{
    // Whole-frame length, big-endian, 2-byte field after a 2-byte marker, no tail.
    SKoProtocolInfo info = CKoFrameCutter::DefaultProtocol();
    info.nHeadLength = 2;
    info.nLengthOffset = 2;
    info.nLengthSize = 2;
    info.bWholeLength = 1;
    info.bNetworkOrder = 1;
    info.nTailLength = 0;
    ASSERT_TRUE(CKoFrameCutter::IsUsableProtocol(info));
    const Bytes frame = {'c', 'm', 0x00, 0x07, 0xAA, 0xBB, 0xCC};
    const Bytes headerOnly = {'c', 'm', 0x00, 0x04};
    const Bytes shorter = {'c', 'm', 0x00, 0x03};  // shorter than its header: false
    const Cut cut = FeedInPieces(m_pool, info, Cat({frame, headerOnly, shorter, frame}), 3);
    EXPECT_EQ(cut.frames, (std::vector<Bytes>{frame, headerOnly, frame}));
    EXPECT_EQ(cut.falseFrames, 1u);
    EXPECT_EQ(cut.skipped, shorter.size());

    // With a tail: the whole length must leave room for it after the header.
    info.nTailLength = 2;
    std::memcpy(info.szTail, "ZZ", 2);
    const Bytes tailed = {'c', 'm', 0x00, 0x07, 0xAA, 'Z', 'Z'};
    const Bytes noRoom = {'c', 'm', 0x00, 0x05, 'Z'};
    const Cut withTail = FeedInPieces(m_pool, info, Cat({tailed, noRoom, tailed}), 2);
    EXPECT_EQ(withTail.frames, (std::vector<Bytes>{tailed, tailed}));
    EXPECT_EQ(withTail.skipped, noRoom.size());
}

TEST_F(FrameCutter, ReceivesThePayloadStraightIntoTheFrameBlock)
{
    CKoFrameCutter cutter(m_pool);
    const Bytes frame = Frame(4, Bytes(1000, 0x11));
    uint32_t capacity = 0;
    unsigned char* area = cutter.WriteArea(&capacity);
    ASSERT_EQ(capacity, 20u);  // the header first, nothing beyond it
    std::copy(frame.begin(), frame.begin() + 20, area);
    ASSERT_EQ(cutter.Commit(20), CKoFrameCutter::KoCut_NeedMore);
    EXPECT_FALSE(cutter.AtFrameStart());
    area = cutter.WriteArea(&capacity);
    ASSERT_EQ(capacity, frame.size() - 20);
    std::copy(frame.begin() + 20, frame.end(), area);
    ASSERT_EQ(cutter.Commit(capacity), CKoFrameCutter::KoCut_Frame);
    IKoMemBlock* block = cutter.TakeFrame();
    ASSERT_NE(block, nullptr);
    IKoMemBlock::SKoLockMemory lock{};
    ASSERT_TRUE(block->LockMemory(lock));
    EXPECT_EQ(lock.pData + 20, area);  // the bytes were written where the frame lies
    EXPECT_EQ(Bytes(lock.pData, lock.pData + lock.nLength), frame);
    block->UnLockMemory();
    block->Release();
    EXPECT_TRUE(cutter.AtFrameStart());
}

// A frame received in place: the block becomes the frame only when the bytes
// at its start are a frame of exactly its length; otherwise the cutter is as
// it was, counts nothing, and the same bytes fed afterwards cut as always.
TEST_F(FrameCutter, AFrameReceivedInPlaceIsAdoptedOnlyWhenItIsTheBlocksFrame)
{
    const Bytes frame = Frame(7, Bytes(200, 0x5A));
    const Bytes shorter = Frame(8, Bytes(100, 0x5B));
    const Bytes after = Frame(9, {1, 2, 3});
    Bytes damagedTail = frame;
    damagedTail[damagedTail.size() - 1] = 'X';
    Bytes badMarker = frame;
    badMarker[0] = 'x';
    struct Case {
        char const* name;
        Bytes bytes;         // written at the block's start (block: frame's length)
        uint32_t count;      // of them, as received
        bool held;           // a byte of another frame is held before
        bool adopted;
        CKoFrameCutter::EKoCutEvent event;
        std::vector<Bytes> frames;  // cut from the block, then from the rest fed on
    };
    const uint32_t whole = static_cast<uint32_t>(frame.size());
    const Case cases[] = {
        {"the whole frame", frame, whole, false, true, CKoFrameCutter::KoCut_Frame, {frame}},
        {"its first part: the rest follows into the block", frame, 150, false, true, CKoFrameCutter::KoCut_NeedMore,
         {frame}},
        {"its header alone", frame, 24, false, true, CKoFrameCutter::KoCut_NeedMore, {frame}},
        {"less than a header", frame, 10, false, false, CKoFrameCutter::KoCut_NeedMore, {frame}},
        {"a shorter frame and the start of the next", Cat({shorter, frame}), whole, false, false,
         CKoFrameCutter::KoCut_NeedMore, {shorter, frame}},
        {"junk before the frame", Cat({Text("zz"), frame}), whole, false, false, CKoFrameCutter::KoCut_NeedMore,
         {frame}},
        {"a marker that is not the head", badMarker, whole, false, false, CKoFrameCutter::KoCut_NeedMore, {}},
        {"not at a frame's start", frame, whole, true, false, CKoFrameCutter::KoCut_NeedMore, {}},
        // The length fits but the tail is not where it says: cut again, as a
        // false frame received any other way is.
        {"a damaged tail", damagedTail, whole, false, true, CKoFrameCutter::KoCut_NeedMore, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CKoFrameCutter cutter(m_pool);
        std::vector<Bytes> frames;
        auto keep = [&](IKoMemBlock* block) {
            IKoMemBlock::SKoLockMemory lock{};
            EXPECT_TRUE(block->LockMemory(lock));
            frames.emplace_back(lock.pData, lock.pData + lock.nLength);
            block->UnLockMemory();
            block->Release();
        };
        if (c.held) {
            ASSERT_EQ(cutter.Feed(frame.data(), 3, keep), CKoFrameCutter::KoCut_NeedMore);
        }
        const uint64_t skippedBefore = cutter.SkippedBytes();
        IKoMemBlock* block = nullptr;
        ASSERT_TRUE(m_pool->Allocate(whole, &block));
        IKoMemBlock::SKoLockMemory lock{};
        ASSERT_TRUE(block->LockMemory(lock));
        const uint32_t count = std::min<uint32_t>(c.count, static_cast<uint32_t>(c.bytes.size()));
        std::memcpy(lock.pData, c.bytes.data(), count);
        block->UnLockMemory();
        CKoFrameCutter::EKoCutEvent event = CKoFrameCutter::KoCut_NoBlock;
        const bool adopted = cutter.Adopt(block, count, &event);
        const CKoFrameCutter::EKoCutEvent adoptedEvent = event;
        EXPECT_EQ(adopted, c.adopted);
        if (!adopted) {
            EXPECT_EQ(cutter.SkippedBytes(), skippedBefore);  // nothing counted for a refusal
            EXPECT_EQ(cutter.FalseFrames(), 0u);
            // The caller cuts the bytes as any others.
            event = cutter.Feed(c.bytes.data(), count, keep);
        }
        while (event == CKoFrameCutter::KoCut_Frame) {
            keep(cutter.TakeFrame());
            event = cutter.Next();
        }
        block->Release();  // the cutter holds its own reference to an adopted block
        if (adopted) {
            EXPECT_EQ(adoptedEvent, c.event);
            if (c.event == CKoFrameCutter::KoCut_NeedMore && count < c.bytes.size()) {
                // The rest of the frame goes into the adopted block.
                EXPECT_EQ(cutter.Feed(c.bytes.data() + count, static_cast<uint32_t>(c.bytes.size() - count), keep),
                          CKoFrameCutter::KoCut_NeedMore);
            }
        } else if (count < c.bytes.size()) {
            EXPECT_EQ(cutter.Feed(c.bytes.data() + count, static_cast<uint32_t>(c.bytes.size() - count), keep),
                      CKoFrameCutter::KoCut_NeedMore);
        }
        // A frame behind proves the cutter found its way back.
        EXPECT_EQ(cutter.Feed(after.data(), static_cast<uint32_t>(after.size()), keep), CKoFrameCutter::KoCut_NeedMore);
        std::vector<Bytes> expected = c.frames;
        if (!c.held) {
            expected.push_back(after);
        }
        if (c.held) {
            // The three held bytes start a frame that swallows what follows: only
            // the frames after it matter here, so the held case checks the refusal.
            EXPECT_FALSE(adopted);
            continue;
        }
        EXPECT_EQ(frames, expected);
        if (std::string(c.name) == "a damaged tail") {
            EXPECT_EQ(cutter.FalseFrames(), 1u);
        }
    }
}

class RefusingPool : public IKoRandomMemBlockPool {
public:
    uint32_t GetBusyBlockCount() override { return 0; }
    uint32_t GetCachedBlockCount() override { return 0; }
    void FreeCache() override {}
    bool Allocate(unsigned int, IKoMemBlock**) override { return false; }
};

TEST_F(FrameCutter, NoBlockIsReportedAndResetStartsOver)
{
    RefusingPool refusing;
    CKoFrameCutter cutter(&refusing);
    const Bytes frame = Frame(5, {1, 2});
    auto none = [](IKoMemBlock* block) { block->Release(); };
    EXPECT_EQ(cutter.Feed(frame.data(), static_cast<uint32_t>(frame.size()), none), CKoFrameCutter::KoCut_NoBlock);
    EXPECT_EQ(cutter.FrameLength(), frame.size());
    uint32_t capacity = 1;
    EXPECT_EQ(cutter.WriteArea(&capacity), nullptr);  // holds the failure until Reset
    EXPECT_EQ(capacity, 0u);
    cutter.Reset();
    EXPECT_TRUE(cutter.AtFrameStart());
    EXPECT_NE(cutter.WriteArea(&capacity), nullptr);
}

}  // namespace
