// The bounded little-endian cursor every decoder reads with: reads past the
// bytes there fail and leave both the value and the position as they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "foundation/le_read.h"

namespace {

const unsigned char c_Bytes[] = {0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0xF8, 0x3F, 0xFE, 0xFF, 0xFF, 0xFF};

TEST(LeCursorTest, ReadsInDeviceOrderAndMoves)
{
    CKoLeCursor cursor(c_Bytes, sizeof(c_Bytes));
    uint16_t half = 0;
    uint32_t word = 0;
    int32_t negative = 0;
    ASSERT_TRUE(cursor.ReadU16(half));
    EXPECT_EQ(half, 0x0201);
    ASSERT_TRUE(cursor.ReadU32(word));
    EXPECT_EQ(word, 0x00000403u);
    EXPECT_EQ(cursor.Left(), 6u);
    ASSERT_TRUE(cursor.Skip(2));
    ASSERT_TRUE(cursor.ReadI32(negative));
    EXPECT_EQ(negative, -2);
    EXPECT_EQ(cursor.Left(), 0u);
    EXPECT_EQ(cursor.Position(), c_Bytes + sizeof(c_Bytes));

    CKoLeCursor floats(c_Bytes + 4, 4);
    float value = 0;
    ASSERT_TRUE(floats.ReadFloat(value));
    EXPECT_EQ(value, 1.9375f);  // 0x3FF80000
}

TEST(LeCursorTest, ShortReadsFailAndChangeNothing)
{
    for (size_t length = 0; length < 8; ++length) {
        CKoLeCursor cursor(c_Bytes, length);
        double d = 7.0;
        EXPECT_FALSE(cursor.ReadDouble(d)) << length;
        EXPECT_EQ(d, 7.0);
        uint32_t word = 9;
        EXPECT_EQ(cursor.ReadU32(word), length >= 4) << length;
        if (length < 4) {
            EXPECT_EQ(word, 9u);
            EXPECT_EQ(cursor.Left(), length);
            EXPECT_EQ(cursor.Position(), c_Bytes);
        }
    }
    CKoLeCursor cursor(c_Bytes, 3);
    EXPECT_FALSE(cursor.Skip(4));
    EXPECT_EQ(cursor.Left(), 3u);
    EXPECT_TRUE(cursor.Skip(3));

    // No bytes behind a null pointer, whatever length is claimed.
    CKoLeCursor none(nullptr, 100);
    uint16_t half = 0;
    EXPECT_EQ(none.Left(), 0u);
    EXPECT_FALSE(none.ReadU16(half));
}

TEST(LeCursorTest, OffsetReadsAndRecordCountsCannotOverflow)
{
    const CKoLeCursor cursor(c_Bytes, sizeof(c_Bytes));
    uint32_t word = 0;
    EXPECT_TRUE(cursor.U32At(8, word));
    EXPECT_EQ(word, 0xFFFFFFFEu);
    EXPECT_FALSE(cursor.U32At(9, word));
    EXPECT_FALSE(cursor.U32At(std::numeric_limits<size_t>::max(), word));
    EXPECT_EQ(word, 0xFFFFFFFEu);
    double d = 0;
    EXPECT_FALSE(cursor.DoubleAt(5, d));
    EXPECT_EQ(cursor.Left(), sizeof(c_Bytes));

    EXPECT_TRUE(cursor.Holds(3, 4));
    EXPECT_FALSE(cursor.Holds(4, 4));
    EXPECT_TRUE(cursor.Holds(1u << 31, 0));
    // count * size would wrap around 64 bits.
    EXPECT_FALSE(cursor.Holds(std::numeric_limits<uint64_t>::max(), 16));
}

// Records are taken whole or not at all, and the offset says where the
// position lies for the caller's own pointer (a trailing image is decoded
// from there).
TEST(LeCursorTest, RecordsAreTakenWholeOrNotAtAll)
{
    CKoLeCursor cursor(c_Bytes, sizeof(c_Bytes));
    uint16_t half = 0;
    ASSERT_TRUE(cursor.ReadU16(half));
    EXPECT_EQ(cursor.Offset(), 2u);
    unsigned char const* records = nullptr;
    ASSERT_TRUE(cursor.TakeRecords(2, 4, records));
    EXPECT_EQ(records, c_Bytes + 2);
    EXPECT_EQ(cursor.Offset(), 10u);
    EXPECT_EQ(cursor.Left(), 2u);

    unsigned char const* kept = records;
    EXPECT_FALSE(cursor.TakeRecords(1, 4, records));
    EXPECT_FALSE(cursor.TakeRecords(std::numeric_limits<uint64_t>::max(), 2, records));
    EXPECT_EQ(records, kept);
    EXPECT_EQ(cursor.Left(), 2u);
    // No records take no bytes, at the end too.
    ASSERT_TRUE(cursor.Skip(2));
    EXPECT_TRUE(cursor.TakeRecords(0, 104, records));
    EXPECT_EQ(records, c_Bytes + sizeof(c_Bytes));
    EXPECT_EQ(cursor.Offset(), sizeof(c_Bytes));

    int32_t negative = 0;
    const CKoLeCursor whole(c_Bytes, sizeof(c_Bytes));
    EXPECT_TRUE(whole.I32At(8, negative));
    EXPECT_EQ(negative, -2);
    EXPECT_FALSE(whole.I32At(9, negative));
    EXPECT_EQ(CKoLeCursor(nullptr, 100).Offset(), 0u);
}

}  // namespace
