// Numbered point arrays and peak/valley blocks: exact length rules, bounds
// and memory exhaustion.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "objects3d/record_memory.h"
#include "support/payload_bytes.h"
#include "tarsa/objects3d/point_blocks.h"

using tarsa_test::Bytes;

namespace {

// Byte blocks are built by hand and passed to the two point-array parsers and the peak/valley
// parser, and each return code is checked together with the outputs. The builders take the stored
// count apart from the number of records written, so a block can claim more than it holds. Outputs
// start from marker values, such as consumed = -7 or a vector with a few elements, which exposes a
// failing call that writes to them. A structure obtained from the peak/valley parser is handed
// back through its release function.
std::vector<char> FloatPoints(int32_t count, int records)
{
    Bytes w;
    w.i32(count);
    for (int i = 0; i < records; ++i) {
        w.u32(100 + i).f32(1.5f + i).f32(-2.25f).f32(0.125f);
    }
    return w.chars();
}

// A record here is 32 bytes, two 32-bit words and three doubles, so a count of 2 with its records
// takes 4 + 2 * 32 = 68 bytes. The second word changes per record, which shows whether it came
// from the right one.
std::vector<char> DoublePoints(int32_t count, int records)
{
    Bytes w;
    w.i32(count);
    for (int i = 0; i < records; ++i) {
        w.u32(7 + i).u32(0xABCD0000u + i).f64(1.0 + i).f64(-2.0).f64(1e6);
    }
    return w.chars();
}

// A 104-byte peak/valley record with the point number and a recognisable tail.
void PointRecord(Bytes& w, uint32_t number)
{
    w.u32(number).pattern(100, static_cast<unsigned char>(number));
}

}  // namespace

TEST(PointDataFloat, BlockMustBeExactlyAsLongAsItsCount)
{
    struct Case {
        int length;
        int expected;
    };
    // A float record is 16 bytes, a number and three floats, so two of them need 4 + 2 * 16 = 36
    // bytes. One byte too many fails just as one too few does.
    Case const cases[] = {{36, 0}, {35, -1}, {37, -1}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<char> bytes = FloatPoints(2, 2);
        // Cuts off the last byte or appends a zero while the stored count stays 2, so the length
        // alone disagrees with it.
        bytes.resize(c.length, 0);
        std::vector<SKoNL3DPosition> out(5);
        int consumed = -7;
        EXPECT_EQ(ObjDetect3DPonitData(bytes.data(), c.length, out, consumed), c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(consumed, 36);
            // The five old elements must be replaced, not added to. The check is fatal because
            // out[1] is read next.
            ASSERT_EQ(out.size(), 2u);
            EXPECT_EQ(out[1].nIndex, 101u);
            EXPECT_DOUBLE_EQ(out[1].x, 2.5);
            EXPECT_DOUBLE_EQ(out[1].y, -2.25);
            EXPECT_DOUBLE_EQ(out[1].z, 0.125);
        } else {
            EXPECT_EQ(consumed, -7);
            EXPECT_EQ(out.size(), 5u);
        }
    }
}

TEST(PointDataFloat, RejectsNullShortAndNegativeCounts)
{
    std::vector<SKoNL3DPosition> out;
    int consumed = -7;
    std::vector<char> neg = FloatPoints(-1, 0);
    // In 32-bit arithmetic 4 + INT_MAX * 16 would wrap to -12, so the count has to be tested in a
    // way that cannot overflow.
    std::vector<char> huge = FloatPoints(INT_MAX, 1);
    EXPECT_EQ(ObjDetect3DPonitData(nullptr, 4, out, consumed), -1);
    // Three bytes cannot hold the count at all; the next call supplies the fourth byte and is
    // refused for the negative value.
    EXPECT_EQ(ObjDetect3DPonitData(neg.data(), 3, out, consumed), -1);
    EXPECT_EQ(ObjDetect3DPonitData(neg.data(), 4, out, consumed), -1);
    EXPECT_EQ(ObjDetect3DPonitData(huge.data(), static_cast<int>(huge.size()), out, consumed), -1);
    EXPECT_EQ(consumed, -7);

    std::vector<char> empty = FloatPoints(0, 0);
    // A count of zero succeeds and consumes its own 4 bytes but does not clear the vector, so a
    // caller reusing one still sees the old elements.
    out.resize(3);
    EXPECT_EQ(ObjDetect3DPonitData(empty.data(), 4, out, consumed), 0);
    EXPECT_EQ(consumed, 4);
    EXPECT_EQ(out.size(), 3u);
}

TEST(PointDataDouble, LengthRulesTable)
{
    struct Case {
        char const* name;
        int32_t count;
        int records;
        int length;  // -1: the written size
        int expected;
        int consumed;  // expected consumed count (-7: untouched)
    };
    // Two records end at byte 68, so a length of 70 passes and still reports 68, while 67 fails.
    // The extreme counts probe the size calculation: in 32-bit arithmetic INT_MIN * 32 + 4 would
    // wrap to 4, exactly the length given.
    Case const cases[] = {
        {"empty", 0, 0, 4, 0, 4},
        {"exact", 2, 2, -1, 0, 68},
        {"trailing bytes allowed", 2, 2, 70, 0, 68},
        {"one byte short", 2, 2, 67, c_nKoPointDataTruncated, -7},
        {"no count", 0, 0, 3, c_nKoPointDataTruncated, -7},
        {"negative count", -1, 0, 4, c_nKoPointDataTruncated, -7},
        {"most negative count", INT_MIN, 0, 4, c_nKoPointDataTruncated, -7},
        {"count beyond the block", INT_MAX, 1, -1, c_nKoPointDataTruncated, -7},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> bytes = DoublePoints(c.count, c.records);
        int const length = c.length >= 0 ? c.length : static_cast<int>(bytes.size());
        bytes.resize(length, 0);
        std::vector<SKoNL3DPosition> out(3);
        int consumed = -7;
        EXPECT_EQ(ObjDetect3DPonitDataForDouble(bytes.data(), length, out, consumed), c.expected);
        EXPECT_EQ(consumed, c.consumed);
        // Failure and a count of zero both leave the vector alone; consumed tells them apart, -7
        // against 4.
        if (c.expected != 0 || c.count == 0) {
            EXPECT_EQ(out.size(), 3u);  // untouched
        } else {
            ASSERT_EQ(out.size(), static_cast<size_t>(c.count));
            EXPECT_EQ(out[1].nIndex, 8u);
            EXPECT_EQ(out[1].nReserved, 0xABCD0001u);  // carried as it is
            EXPECT_DOUBLE_EQ(out[1].x, 2.0);
            EXPECT_DOUBLE_EQ(out[1].z, 1e6);
        }
    }
    std::vector<SKoNL3DPosition> out;
    int consumed = 0;
    EXPECT_EQ(ObjDetect3DPonitDataForDouble(nullptr, 100, out, consumed), c_nKoPointDataTruncated);
}

TEST(PeakValleyBlock, PeaksAndValleysAreCopiedAndChained)
{
    Bytes w;
    // With no peaks the valley count follows directly at offset 4, and the first valley record
    // starts at offset 8.
    w.u32(0).u32(2);
    PointRecord(w, 5);
    PointRecord(w, 6);
    std::vector<char> bytes = w.chars();
    KoPeakValleyPoint* pv = nullptr;
    ASSERT_EQ(ObjDetectPeakAndValley_MemBlockToObjInfoList(static_cast<int>(bytes.size()), bytes.data(), &pv), 0);
    ASSERT_NE(pv, nullptr);
    EXPECT_EQ(pv->PeakCount, 0u);
    EXPECT_EQ(pv->pPeaks, nullptr);
    ASSERT_EQ(pv->ValleyCount, 2u);
    EXPECT_EQ(0, std::memcmp(pv->pValleys[0].PointData, bytes.data() + 8, 104));
    EXPECT_EQ(0, std::memcmp(pv->pValleys[1].PointData, bytes.data() + 8 + 104, 104));
    // The valleys are one array and a linked list at once: the links follow array order and the
    // last is null.
    EXPECT_EQ(pv->pValleys[0].pNext, &pv->pValleys[1]);
    EXPECT_EQ(pv->pValleys[1].pNext, nullptr);
    EXPECT_EQ(ObjDetectPeakAndValley_DetectedObjInfoList_Release(&pv), 0);
    KoPeakValleyPoint* none = nullptr;
    EXPECT_EQ(ObjDetectPeakAndValley_DetectedObjInfoList_Release(&none), 0);
    EXPECT_EQ(ObjDetectPeakAndValley_DetectedObjInfoList_Release(nullptr), 0);
}

TEST(PeakValleyBlock, NeverReadsBeyondTheGivenLength)
{
    Bytes w;
    w.u32(1);
    PointRecord(w, 1);
    w.u32(1);
    PointRecord(w, 2);
    std::vector<char> const full = w.chars();  // 4 + 104 + 4 + 104 = 216
    struct Case {
        char const* name;
        int length;
        int expected;
    };
    // The valley count sits at offset 4 + 104 = 108, so 108 leaves none of it and 110 only half. A
    // length of 50 ends inside the peak record, and 215 is caught only after the peaks have been
    // accepted.
    Case const cases[] = {
        {"whole block", 216, 0},
        {"valley record one byte short", 215, c_nKoPeakValleyBlockTruncated},
        {"no valley count", 108, c_nKoPeakValleyBlockTruncated},
        {"valley count cut", 110, c_nKoPeakValleyBlockTruncated},
        {"peak record cut", 50, c_nKoPeakValleyBlockTruncated},
        {"no peak count", 3, c_nKoPeakValleyBlockTruncated},
        {"negative length", -5, c_nKoPeakValleyBlockTruncated},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // An exact heap copy, so the sanitizers see any read past the length.
        std::vector<char> bytes(full.begin(), full.begin() + (c.length > 0 ? c.length : 0));
        // A marker that is never dereferenced: a failing call must leave the caller's pointer as
        // it was, not even set it to null.
        KoPeakValleyPoint* pv = reinterpret_cast<KoPeakValleyPoint*>(0x1);
        char dummy = 0;
        // An empty vector may return null from data(), and null has its own error code, so a real
        // address is passed to reach the length check.
        EXPECT_EQ(ObjDetectPeakAndValley_MemBlockToObjInfoList(c.length, bytes.empty() ? &dummy : bytes.data(), &pv),
                  c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(pv->PeakCount, 1u);
            EXPECT_EQ(pv->ValleyCount, 1u);
            ObjDetectPeakAndValley_DetectedObjInfoList_Release(&pv);
        } else {
            EXPECT_EQ(pv, reinterpret_cast<KoPeakValleyPoint*>(0x1));
        }
    }

    Bytes huge;
    // The count times 104 would wrap to -104 in signed 32-bit arithmetic, which a plain size
    // comparison would let through.
    huge.u32(0xFFFFFFFFu).zeros(100);
    std::vector<char> hugeBytes = huge.chars();
    KoPeakValleyPoint* pv = nullptr;
    EXPECT_EQ(ObjDetectPeakAndValley_MemBlockToObjInfoList(static_cast<int>(hugeBytes.size()), hugeBytes.data(), &pv),
              c_nKoPeakValleyBlockTruncated);
    EXPECT_EQ(ObjDetectPeakAndValley_MemBlockToObjInfoList(4, nullptr, &pv), c_nKoPeakValleyBlockNull);
}

TEST(PeakValleyBlock, MemoryExhaustionFreesWhatWasBuilt)
{
    Bytes w;
    w.u32(1);
    PointRecord(w, 1);
    w.u32(1);
    PointRecord(w, 2);
    std::vector<char> bytes = w.chars();
    // Allocations: the structure, the peak array, the valley array.
    for (long limit = 0; limit < 3; ++limit) {
        SCOPED_TRACE(limit);
        KoPeakValleyPoint* pv = nullptr;
        // Limit 0 fails the structure, 1 the peak array and 2 the valley array, so each stage has
        // to undo the ones before it.
        objects3d::SetAllocationLimitForTesting(limit);
        // Not a fatal check, so the limit is reset on the next line even when this fails and
        // cannot disturb later tests.
        EXPECT_EQ(ObjDetectPeakAndValley_MemBlockToObjInfoList(static_cast<int>(bytes.size()), bytes.data(), &pv),
                  c_nKoPeakValleyBlockNoMemory);
        objects3d::SetAllocationLimitForTesting(-1);
        EXPECT_EQ(pv, nullptr);
    }
}
