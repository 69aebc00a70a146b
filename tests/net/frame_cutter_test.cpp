// The frame cutter alone: bytes in memory in, whole frames out, fed in
// pieces of every size that matters.
#include <cstdint>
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
};

Cut FeedInPieces(IKoRandomMemBlockPool* pool, SKoProtocolInfo const& info, Bytes const& stream, size_t piece)
{
    CKoFrameCutter cutter(pool);
    cutter.SetProtocol(info);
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
    struct Case {
        char const* name;
        Bytes stream;
        std::vector<Bytes> frames;
        uint64_t skipped;
        CKoFrameCutter::EKoCutEvent last;
    };
    const Case cases[] = {
        {"back to back", Cat({a, b, c}), {a, b, c}, 0, CKoFrameCutter::KoCut_NeedMore},
        {"junk before and between", Cat({Text("xyz"), a, Text("12345"), b}), {a, b}, 8,
         CKoFrameCutter::KoCut_NeedMore},
        // A false start of the marker inside junk: the search goes on from the
        // byte after it, and the real marker right behind is found.
        {"marker prefixes in junk", Cat({Text("cmcmdcm"), a}), {a}, 7, CKoFrameCutter::KoCut_NeedMore},
        {"a frame cut off at the end is held back", Cat({a, Bytes(b.begin(), b.end() - 1)}), {a}, 0,
         CKoFrameCutter::KoCut_NeedMore},
        // A length it cannot hold ends the stream: later frames are not cut.
        {"impossible length", Cat({a, Frame(9, {}, 0xFFFFFFF0u), b}), {a}, 0, CKoFrameCutter::KoCut_BadLength},
        {"one byte over the largest frame", Frame(9, {}, c_nKoTCPMaxFrameLength - 24 + 1), {}, 0,
         CKoFrameCutter::KoCut_BadLength},
    };
    for (Case const& c : cases) {
        for (size_t piece : {size_t{1}, size_t{7}, size_t{20}, size_t{21}, c.stream.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            const Cut cut = FeedInPieces(m_pool, CKoFrameCutter::DefaultProtocol(), c.stream, piece);
            EXPECT_EQ(cut.frames, c.frames);
            EXPECT_EQ(cut.skipped, c.skipped);
            EXPECT_EQ(cut.last, c.last);
        }
    }
}

TEST_F(FrameCutter, OtherFramings)
{
    // Whole-frame length, big-endian, 2-byte field after a 2-byte marker.
    SKoProtocolInfo info = CKoFrameCutter::DefaultProtocol();
    info.nHeadLength = 2;
    info.nLengthOffset = 2;
    info.nLengthSize = 2;
    info.bWholeLength = 1;
    info.bNetworkOrder = 1;
    ASSERT_TRUE(CKoFrameCutter::IsUsableProtocol(info));
    const Bytes frame = {'c', 'm', 0x00, 0x07, 0xAA, 0xBB, 0xCC};
    const Bytes headerOnly = {'c', 'm', 0x00, 0x04};
    const Bytes shorter = {'c', 'm', 0x00, 0x03};
    const Cut cut = FeedInPieces(m_pool, info, Cat({frame, headerOnly, frame, shorter}), 3);
    EXPECT_EQ(cut.frames, (std::vector<Bytes>{frame, headerOnly, frame}));
    EXPECT_EQ(cut.last, CKoFrameCutter::KoCut_BadLength);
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
