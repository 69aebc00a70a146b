// Rebar payload parsing: both item forms, the position record, the block,
// the image, and payloads too short for what they announce.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fixtures.h"
#include "tarsa/results/rebar.h"
#include "tarsa/status.h"

using namespace results_test;

namespace {

// A 48-byte item: a, b, d, e, f, g, x, y, z.
void ShortItem(Bytes& b, int32_t base)
{
    b.i32(base).i32(base + 1).i32(base + 3).i32(base + 4).i32(base + 5).i32(base + 6);
    b.f64(base + 0.5).f64(base + 0.25).f64(base + 0.125);
}

// A 56-byte item, the record itself.
void LongItem(Bytes& b, int32_t base)
{
    b.i32(base).i32(base + 1).f32(2.5f).i32(base + 3).i32(base + 4).i32(base + 5).i32(base + 6).u32(0xDDDDDDDDu);
    b.f64(base + 0.5).f64(base + 0.25).f64(base + 0.125);
}

// The 104-byte position record: number, left x/y, right x/y, x, y, z.
void PositionRecord(Bytes& b)
{
    b.u32(42).zeros(4).f64(10.9).f64(-3.7).zeros(8).f64(20.2).f64(-0.99).zeros(8).f64(1.5).f64(2.5).f64(3.5);
    b.zeros(104 - 80);
}

// The 56-byte block: bytes 1 to 56.
void Block56(Bytes& b)
{
    std::vector<unsigned char> block(56);
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<unsigned char>(i + 1);
    }
    b.bytes(block);
}

int Parse(unsigned int version, std::vector<unsigned char> bytes, SKoRebarResult& out,
          IKoSurfacePool* pool = nullptr)
{
    // The parser takes 32-bit words; copy into aligned storage.
    std::vector<unsigned int> words((bytes.size() + 3) / 4 + 1, 0);
    if (!bytes.empty()) {
        std::memcpy(words.data(), bytes.data(), bytes.size());
    }
    return KoParseRebarResult(version, words.data(), static_cast<unsigned int>(bytes.size()), pool, &out);
}

TEST(Rebar, Version3ReadsShortItemsWithoutAFlag)
{
    Bytes b;
    b.u32(2).u32(0xABCD);
    ShortItem(b, 10);
    ShortItem(b, 20);
    PositionRecord(b);
    Block56(b);
    SKoRebarResult r;
    EXPECT_EQ(Parse(3, b.data(), r), 1);
    EXPECT_EQ(r.nResult, 0xABCDu);
    ASSERT_EQ(r.Items.size(), 2u);
    EXPECT_EQ(r.Items[1].nFieldA, 20);
    EXPECT_EQ(r.Items[1].nFieldB, 21);
    EXPECT_EQ(r.Items[1].fFieldC, -1.0f);
    EXPECT_EQ(r.Items[1].nFieldD, 23);
    EXPECT_EQ(r.Items[1].nFieldG, 26);
    EXPECT_EQ(r.Items[1].x, 20.5);
    EXPECT_EQ(r.Items[1].z, 20.125);
    ASSERT_EQ(r.Positions.size(), 1u);
    EXPECT_EQ(r.Positions[0].nIndex, 42u);
    EXPECT_EQ(r.Positions[0].nLeftX, 10);   // truncated toward zero
    EXPECT_EQ(r.Positions[0].nLeftY, -3);
    EXPECT_EQ(r.Positions[0].nRightX, 20);
    EXPECT_EQ(r.Positions[0].nRightY, 0);
    EXPECT_EQ(r.Positions[0].y, 2.5);
    EXPECT_EQ(r.Block[0], 1);
    EXPECT_EQ(r.Block[55], 56);
    EXPECT_EQ(r.pImage, nullptr);  // the payload ends right after the block
}

TEST(Rebar, Version4FlagSelectsTheItemForm)
{
    Bytes longForm;
    longForm.u32(1).u32(1).u32(7);
    LongItem(longForm, 30);
    PositionRecord(longForm);
    Block56(longForm);
    SKoRebarResult r;
    EXPECT_EQ(Parse(4, longForm.data(), r), 1);
    ASSERT_EQ(r.Items.size(), 1u);
    EXPECT_EQ(std::memcmp(&r.Items[0], longForm.data().data() + 12, 56), 0);  // copied unchanged
    EXPECT_EQ(r.Items[0].fFieldC, 2.5f);

    Bytes shortForm;
    shortForm.u32(0).u32(1).u32(7);
    ShortItem(shortForm, 30);
    PositionRecord(shortForm);
    Block56(shortForm);
    SKoRebarResult s;
    EXPECT_EQ(Parse(4, shortForm.data(), s), 1);
    ASSERT_EQ(s.Items.size(), 1u);
    EXPECT_EQ(s.Items[0].fFieldC, -1.0f);
    EXPECT_EQ(s.Items[0].y, 30.25);
}

TEST(Rebar, NoItemsAndAnImage)
{
    IKoSurfacePool* pool = nullptr;
    ASSERT_TRUE(KoCreateSurfacePool(&pool));
    Bytes b;
    b.u32(0).u32(3);
    PositionRecord(b);
    Block56(b);
    b.bytes(GreyPng(pool, 9, 7, 5));
    SKoRebarResult r;
    EXPECT_EQ(Parse(3, b.data(), r, pool), 1);
    EXPECT_TRUE(r.Items.empty());
    EXPECT_EQ(r.Positions[0].nIndex, 42u);
    ASSERT_NE(r.pImage, nullptr);
    EXPECT_EQ(r.pImage->GetWidth(), 9);
    EXPECT_EQ(r.pImage->GetOrigin().x, 0);

    // A copy borrows the image: no reference is added.
    SKoRebarResult copy;
    copy = r;
    EXPECT_EQ(copy.pImage, r.pImage);
    EXPECT_EQ(copy.Positions[0].z, 3.5);
    EXPECT_EQ(r.pImage->AddRef(), 1u);
    r.pImage->Release();
    KoSafeRelease(&r.pImage);
    KoSafeRelease(&pool);
}

TEST(Rebar, ShortPayloadsAreRejectedAndLeaveTheRecordUntouched)
{
    Bytes full;
    full.u32(1).u32(2).u32(9);
    LongItem(full, 1);
    LongItem(full, 2);
    PositionRecord(full);
    Block56(full);
    const std::vector<unsigned char>& bytes = full.data();
    struct CutCase {
        unsigned int version;
        size_t length;
    };
    const CutCase cases[] = {
        {4, 0},                       // nothing at all
        {4, 3},                       // no flag
        {4, 8},                       // no result word
        {4, 12 + 56 + 10},            // second item cut
        {4, 12 + 112 + 103},          // position record cut
        {4, bytes.size() - 1},        // block cut by one byte
        {3, 4},                       // version 3: no result word
        {3, 8 + 48},                  // version 3 reads the flag 1 as a count: one item, no position
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.length);
        SKoRebarResult r;
        r.nResult = 0x55;
        r.Items.resize(1);
        r.Items[0].nFieldA = 0x66;
        std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + static_cast<long>(c.length));
        EXPECT_EQ(Parse(c.version, cut, r), c_nKoInvalidArgument);
        EXPECT_EQ(r.nResult, 0x55u);
        ASSERT_EQ(r.Items.size(), 1u);
        EXPECT_EQ(r.Items[0].nFieldA, 0x66);
        EXPECT_TRUE(r.Positions.empty());
    }
    // A count beyond anything the payload could hold.
    Bytes huge;
    huge.u32(0xFFFFFFFFu).u32(0);
    SKoRebarResult r;
    EXPECT_EQ(Parse(3, huge.data(), r), c_nKoInvalidArgument);
    EXPECT_TRUE(r.Items.empty());
}

}  // namespace
