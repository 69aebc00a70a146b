/*
 * Checks the reader that turns a 32-bit count and the packed records behind it into a vector. A
 * good payload yields the number of bytes used, count included, so a caller can step on to what
 * follows. A bad count or too few bytes gives -1 and leaves the caller's vector alone.
 */
#include "tarsa/detect/data_parse_utils.h"

#include <gtest/gtest.h>

#include "support/payload_bytes.h"
#include "tarsa/detect/line_records.h"

using tarsa_test::Bytes;

namespace {

struct Rec12 {
    int32_t a, b, c;
};

TEST(ParseVectorData, CopiesCountedRecordsAndReportsConsumedBytes)
{
    Bytes p;
    p.i32(2).i32(1).i32(2).i32(3).i32(4).i32(5).i32(6).u32(0xdeadbeef);  // trailing word is not a record
    std::vector<Rec12> out;
    // 28 of the 32 bytes are used; the trailing word is left for the caller.
    ASSERT_EQ(KoDataParseUtils::ParseVectorData(p.ptr(), p.size(), out), 4 + 2 * 12);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].a, 1);
    EXPECT_EQ(out[1].c, 6);
}

TEST(ParseVectorData, RejectsMissingBadOrTruncatedCounts)
{
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    const Case cases[] = {
        {"count word cut", {1, 0, 0}},
        {"zero count", Bytes().i32(0).zeros(12).data()},
        {"negative count", Bytes().i32(-1).zeros(12).data()},
        {"one record short by a byte", Bytes().i32(2).zeros(23).data()},
        {"huge count", Bytes().i32(0x7fffffff).zeros(12).data()},
    };
    for (auto const& c : cases) {
        // The record of sevens reveals any failing call that clears or resizes the vector.
        std::vector<Rec12> out(1, Rec12{7, 7, 7});
        std::vector<unsigned char> copy = c.bytes;  // exact-size heap block: ASan catches over-reads
        EXPECT_EQ(KoDataParseUtils::ParseVectorData(copy.data(), static_cast<unsigned int>(copy.size()), out), -1)
            << c.name;
        ASSERT_EQ(out.size(), 1u) << c.name;
        EXPECT_EQ(out[0].a, 7) << c.name;
    }
    std::vector<Rec12> out;
    EXPECT_EQ(KoDataParseUtils::ParseVectorData<Rec12>(nullptr, 100, out), -1);
    unsigned char one[4] = {1, 0, 0, 0};
    EXPECT_EQ(KoDataParseUtils::ParseVectorData(one, 0, out), -1);
}

TEST(ParseVectorData, TakesLineRecordsAsTheyStand)
{
    Bytes p;
    p.i32(1).zeros(216);
    // After the 4-byte count, the second point starts at 104 and SideValue at 208 of the 216-byte
    // record.
    p.putF64(4 + 8, 10.5).putF64(4 + 104 + 72, -2.25).putF64(4 + 208, 99.0);
    std::vector<SKoAlgoLineResult> out;
    ASSERT_EQ(KoDataParseUtils::ParseVectorData(p.ptr(), p.size(), out), 220);
    EXPECT_EQ(out[0].Points[0].LeftX, 10.5);
    EXPECT_EQ(out[0].Points[1].Z, -2.25);
    EXPECT_EQ(out[0].SideValue, 99.0);
}

}  // namespace
