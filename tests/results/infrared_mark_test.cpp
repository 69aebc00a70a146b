// The infrared mark result: the K / 5 rule, bounded records, sort order,
// the marker words and the two images; made by the factory for codes 18, 19.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "results/fixtures.h"
#include "results/infrared_mark_result.h"
#include "support/vtable_slots.h"
#include "tarsa/results/detect_factory.h"

using results_test::Bytes;
using results_test::GreyPng;
using results_test::ImageBlock;
using results_test::PayloadHolder;

namespace {

// x, y and z are the keys the result sorts by, while the tag names a record so that a test can
// recognise it after sorting. The tests write marks with MarkPayload, hand them over with Set and
// read the order back with Tags.
struct Mark {
    double x;  // offset 16
    double y;  // offset 24
    double z;  // offset 32
    unsigned char tag;
};

// One 176-byte record: the tag fills the bytes the result does not read.
void MarkRecord(Bytes& b, Mark const& m)
{
    // 16 head bytes, three 8-byte doubles and 136 tail bytes make 176; the head is what puts x at
    // offset 16. The tag goes on both sides of the coordinates, so either end of a record shows
    // where it came from.
    std::vector<unsigned char> head(16, m.tag);
    std::vector<unsigned char> tail(136, m.tag);
    b.bytes(head).f64(m.x).f64(m.y).f64(m.z).bytes(tail);
}

// Writes the lead, the count K, the records and the tail, in that order. K is passed in and not
// derived from the marks, so a case can announce more than it holds; a matching K is five times
// the number of marks, such as 10 for two.
std::vector<unsigned char> MarkPayload(int32_t k, std::vector<Mark> const& marks,
                                       std::vector<unsigned char> const& tail = {},
                                       std::vector<unsigned char> const& lead = {})
{
    Bytes b;
    b.bytes(lead).i32(k);
    for (Mark const& m : marks) MarkRecord(b, m);
    b.bytes(tail);
    return b.data();
}

class InfraredMarkTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(KoCreateSurfacePool(&m_pPool, 0)); }
    void TearDown() override
    {
        // The result goes first, while the pool that Set passed to it still exists.
        KoSafeRelease(&m_pResult);
        KoSafeRelease(&m_pPool);
    }

    // Returns the code of SetResultData, 0 for an accepted frame. The regions list x before y, so
    // their origins are (10, 20) and (30, 40); four different numbers make a swapped side or axis
    // visible. 555 is the time stamp and 66 the frame index.
    int Set(std::vector<unsigned char> payload)
    {
        m_payload = payload;  // an exact heap copy for the sanitizers
        SKoNLROIRect left{10, 64, 20, 48};
        SKoNLROIRect right{30, 64, 40, 48};
        return m_pResult->SetResultData(m_payload.data(), static_cast<unsigned int>(m_payload.size()), m_pPool, left,
                                        right, 555, 66);
    }
    // Head[0] is the first byte of a record and so its tag. The tags come back in the order
    // GetMarkPos gives the marks, which is the sorted order and not that of the payload.
    std::vector<unsigned char> Tags()
    {
        int n = 0;
        SKoCircleMarkPosInfo* marks = m_pResult->GetMarkPos(n);
        std::vector<unsigned char> tags;
        for (int i = 0; i < n; ++i) tags.push_back(marks[i].Head[0]);
        return tags;
    }

    IKoSurfacePool* m_pPool = nullptr;
    CKoDetectInfraredMarkResult* m_pResult = new CKoDetectInfraredMarkResult();
    std::vector<unsigned char> m_payload;
};

}  // namespace

TEST_F(InfraredMarkTest, MarkCountIsKDividedByFive)
{
    std::vector<unsigned char> images = ImageBlock(GreyPng(m_pPool, 8, 4, 9));
    struct Case {
        int32_t k;
        int records;
        int marks;
    };
    // The division drops the remainder: 12 gives 2 marks and 4 gives none. -4 / 5 is also 0 in
    // C++, yet that frame has to be refused, so the sign must be tested on K itself and not on the
    // quotient.
    Case const cases[] = {{10, 2, 2}, {12, 2, 2}, {4, 0, 0}, {0, 0, 0}, {-4, 0, 0}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.k);
        std::vector<Mark> marks;
        // y rises with i, so the records are already in sorted order.
        for (int i = 0; i < c.records; ++i) marks.push_back({0, static_cast<double>(i), 0, static_cast<unsigned char>(i + 1)});
        // A count with its top byte set would read as a marker word, so a
        // negative K can only follow a marker.
        std::vector<unsigned char> const marker{3, 0, 0, 5};
        EXPECT_EQ(Set(MarkPayload(c.k, marks, images, marker)), c.k < 0 ? c_nKoInfraredMarkTruncated : 0);
        // Starting at -1 shows that GetMarkPos really writes the count, also when it is 0.
        int n = -1;
        m_pResult->GetMarkPos(n);
        EXPECT_EQ(n, c.marks);
        IKoSurface* left = nullptr;
        IKoSurface* right = nullptr;
        // Images follow the records and are decoded even without marks; a
        // refused frame decodes none.
        EXPECT_EQ(m_pResult->GetSurface(&left, &right), c.k >= 0);
        // GetSurface hands out references that the caller has to release.
        KoSafeRelease(&left);
        KoSafeRelease(&right);
        // Cleared between cases, so that marks or the image of one case cannot satisfy the next.
        m_pResult->ClearResource();
    }
}

TEST_F(InfraredMarkTest, RecordsBeyondThePayloadAreRefused)
{
    struct Case {
        char const* name;
        std::vector<unsigned char> payload;
    };
    Bytes huge;
    // 0x00FFFFFF / 5 is 3355443 marks, which would need 590557968 bytes where only 176 follow. The
    // count must be held against the remaining length before any record is read.
    huge.u32(0x00FFFFFF).zeros(176);  // the largest count that is not a marker
    // K = 10 needs 2 * 176 = 352 bytes after the count; with the last one removed 351 remain. The
    // whole frame is refused, not just its second mark.
    std::vector<unsigned char> oneShort = MarkPayload(10, {{0, 0, 0, 1}, {0, 0, 0, 2}});
    oneShort.pop_back();
    Case const cases[] = {
        {"two marks announced, one present", MarkPayload(10, {{0, 0, 0, 1}})},
        {"last record one byte short", oneShort},
        {"count beyond the payload", huge.data()},
        {"no room for the count", {1, 2, 3}},
        {"marker with time words but nothing after", {0, 0, 0, 1, 9, 9, 9, 9}},
        {"negative count after a marker", MarkPayload(-5, {{0, 0, 0, 1}}, {}, {3, 0, 0, 5})},
        {"most negative count after a marker", MarkPayload(std::numeric_limits<int32_t>::min(), {}, {}, {3, 0, 0, 5})},
    };
    // Each refused frame follows a good one with a mark and both images: the
    // earlier frame's data must not be reported under the refused frame's time.
    Bytes images;
    images.bytes(ImageBlock(GreyPng(m_pPool, 8, 4, 1))).bytes(ImageBlock(GreyPng(m_pPool, 6, 2, 2)));
    // K = 5 announces the single mark, tag 9, which the loop looks for before each refused frame.
    std::vector<unsigned char> const good = MarkPayload(5, {{0, 0, 0, 9}}, images.data());
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Loaded again for each case: without it, only the first refused frame would have earlier
        // data to drop.
        ASSERT_EQ(Set(good), 0);
        ASSERT_EQ(Tags(), (std::vector<unsigned char>{9}));
        EXPECT_EQ(Set(c.payload), c_nKoInfraredMarkTruncated);
        int n = -1;
        m_pResult->GetMarkPos(n);
        EXPECT_EQ(n, 0);
        IKoSurface* left = nullptr;
        IKoSurface* right = nullptr;
        EXPECT_FALSE(m_pResult->GetSurface(&left, &right));
        EXPECT_EQ(right, nullptr);
        KoSafeRelease(&left);
        KoSafeRelease(&right);
        EXPECT_EQ(m_pResult->GetTimeStamp(), 555u);  // the frame's time is kept
    }
    // A null pointer or a zero length has its own code, apart from a truncated frame, and must
    // return before any state changes: the time passed here is 1, but the 555 of the last frame
    // stays.
    EXPECT_EQ(m_pResult->SetResultData(nullptr, 10, m_pPool, SKoNLROIRect{}, SKoNLROIRect{}, 1, 2),
              c_nKoInfraredMarkNoPayload);
    EXPECT_EQ(m_pResult->SetResultData(m_payload.data(), 0, m_pPool, SKoNLROIRect{}, SKoNLROIRect{}, 1, 2),
              c_nKoInfraredMarkNoPayload);
    EXPECT_EQ(m_pResult->GetTimeStamp(), 555u);  // unchanged
}

TEST_F(InfraredMarkTest, MarksAreSortedByYThenXThenZ)
{
    // Y 5, 1, 1 with X 0, 9, 2: the third, the second, the first.
    ASSERT_EQ(Set(MarkPayload(15, {{0.0, 5.0, 0.0, 1}, {9.0, 1.0, 0.0, 2}, {2.0, 1.0, 0.0, 3}})), 0);
    EXPECT_EQ(Tags(), (std::vector<unsigned char>{3, 2, 1}));

    // Equal Y and X: Z decides.
    ASSERT_EQ(Set(MarkPayload(15, {{1.0, 1.0, 3.0, 1}, {1.0, 1.0, -3.0, 2}, {1.0, 1.0, 0.0, 3}})), 0);
    EXPECT_EQ(Tags(), (std::vector<unsigned char>{2, 3, 1}));

    // Damaged records with NaN keys still sort (after every number).
    double const nan = std::numeric_limits<double>::quiet_NaN();
    // A plain < on NaN is not the strict weak ordering that standard sorts require, so the
    // comparison has to give NaN a fixed place. Tags 4 (y = 1) and 2 (y = 2) must lead; the order
    // of the two records with a NaN y is left open.
    ASSERT_EQ(Set(MarkPayload(20, {{0, nan, 0, 1}, {0, 2.0, 0, 2}, {nan, nan, nan, 3}, {0, 1.0, 0, 4}})), 0);
    std::vector<unsigned char> tags = Tags();
    // Stops the test here if the size is wrong, since the next lines index into the tags.
    ASSERT_EQ(tags.size(), 4u);
    EXPECT_EQ(tags[0], 4);
    EXPECT_EQ(tags[1], 2);

    // The record is taken over byte for byte.
    int n = 0;
    SKoCircleMarkPosInfo* marks = m_pResult->GetMarkPos(n);
    // The last of the 136 tail bytes, byte 16 + 24 + 135 = 175 of the record. It moved along with
    // tag 4, so sorting carries whole records and not just their keys.
    EXPECT_EQ(marks[0].Data[135], 4);
}

TEST_F(InfraredMarkTest, MarkerWordsAreSkipped)
{
    struct Case {
        char const* name;
        std::vector<unsigned char> lead;
    };
    // Words are little-endian, so the fourth byte is the top one that makes a marker. The leads
    // are 12, 4 and 0 bytes long.
    Case const cases[] = {
        {"marker with two time words", {0, 0, 0, 1, 7, 7, 7, 7, 8, 8, 8, 8}},  // 0x01000000
        {"marker alone", {3, 0, 0, 5}},                                        // 0x05000003
        {"no marker", {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Tag 42 appears only if reading resumes exactly at K; a skip that is too short or too
        // long would take another word for the count.
        ASSERT_EQ(Set(MarkPayload(5, {{1, 2, 3, 42}}, {}, c.lead)), 0);
        ASSERT_EQ(Tags(), (std::vector<unsigned char>{42}));
    }
}

TEST_F(InfraredMarkTest, ImagesArePlacedAtTheRegionOrigins)
{
    Bytes tail;
    // The left image comes first. Widths 8 and 6 tell the two apart, so exchanged images would
    // fail even with correct origins.
    tail.bytes(ImageBlock(GreyPng(m_pPool, 8, 4, 1))).bytes(ImageBlock(GreyPng(m_pPool, 6, 2, 2)));
    ASSERT_EQ(Set(MarkPayload(5, {{0, 0, 0, 1}}, tail.data())), 0);
    IKoSurface* left = nullptr;
    IKoSurface* right = nullptr;
    ASSERT_TRUE(m_pResult->GetSurface(&left, &right));
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(left->GetWidth(), 8);
    // The origin comes from the region passed to Set, not from the image, which carries only its
    // pixels and size.
    EXPECT_EQ(left->GetOrigin().x, 10);
    EXPECT_EQ(left->GetOrigin().y, 20);
    EXPECT_EQ(right->GetWidth(), 6);
    EXPECT_EQ(right->GetOrigin().x, 30);
    EXPECT_EQ(right->GetOrigin().y, 40);
    KoSafeRelease(&left);
    KoSafeRelease(&right);
    EXPECT_EQ(m_pResult->GetTimeStamp(), 555u);
    EXPECT_EQ(m_pResult->GetFrameIndex(), 66u);

    // Clearing drops the time stamp along with the images, unlike a refused frame, which keeps its
    // time.
    m_pResult->ClearResource();
    EXPECT_FALSE(m_pResult->GetSurface(&left, &right));
    EXPECT_EQ(right, nullptr);
    EXPECT_EQ(m_pResult->GetTimeStamp(), 0u);
}

TEST_F(InfraredMarkTest, PayloadEndingAfterTheRecordsHasNoImages)
{
    ASSERT_EQ(Set(MarkPayload(5, {{0, 0, 0, 1}})), 0);
    IKoSurface* left = nullptr;
    IKoSurface* right = nullptr;
    EXPECT_FALSE(m_pResult->GetSurface(&left, &right));
    EXPECT_EQ(left, nullptr);

    // An image longer than what remains is not decoded.
    Bytes tail;
    std::vector<unsigned char> png = GreyPng(m_pPool, 8, 4, 1);
    // The length claims one byte more than the payload has left. Set still returns 0: an image
    // that cannot be read costs only the image, while records that do not fit refuse the frame.
    tail.u32(static_cast<uint32_t>(png.size() + 1)).bytes(png);
    ASSERT_EQ(Set(MarkPayload(5, {{0, 0, 0, 1}}, tail.data())), 0);
    EXPECT_FALSE(m_pResult->GetSurface(&left, &right));
}

TEST(InfraredMarkFactory, Codes18And19MakeInfraredMarkResults)
{
    IKoDetectFactory* factory = nullptr;
    ASSERT_TRUE(KoCreateDetectFactory(&factory));
    IKoDetectFactory::SKoCreateDetectResultParam param{};
    param.TimeStamp = 9;
    param.FrameIndex = 3;
    // The payload starts 16 bytes into its memory block, so the factory has to honour the
    // container's offset; reading from the start of the block would miss the count.
    PayloadHolder payload(MarkPayload(10, {{0, 2.0, 0, 1}, {0, 1.0, 0, 2}}), 16);
    for (unsigned int code : {18u, 19u}) {
        SCOPED_TRACE(code);
        IKoDetectResult* result = nullptr;
        // The surface pool may be null here, as this payload has no images to decode.
        ASSERT_TRUE(factory->CreateDetectResult(code, payload.container(), nullptr, param, &result));
        // Both codes report 18, so a caller cannot tell from the result that 19 was asked for.
        EXPECT_EQ(result->GetType(), 18u);
        EXPECT_EQ(result->GetTimeStamp(), 9u);
        EXPECT_EQ(result->GetFrameIndex(), 3u);
        // GetDesc writes nothing for this kind, so a caller has to initialise the buffer itself.
        char desc[256] = "untouched";
        result->GetDesc(desc);
        EXPECT_STREQ(desc, "untouched");
        IKoDetectInfraredMarkResult* marks = dynamic_cast<IKoDetectInfraredMarkResult*>(result);
        ASSERT_NE(marks, nullptr);
        int n = 0;
        SKoCircleMarkPosInfo* first = marks->GetMarkPos(n);
        ASSERT_EQ(n, 2);
        // The second record has the smaller y, 1.0 against 2.0, so the result made by the factory
        // is sorted too.
        EXPECT_EQ(first[0].Head[0], 2);
        KoSafeRelease(&result);
    }
    // A frame with a damaged count still yields a (empty) result.
    PayloadHolder damaged(MarkPayload(-10, {}, {}, {3, 0, 0, 5}));
    IKoDetectResult* result = nullptr;
    // Creation succeeds although the payload is refused, so a host learns of it from the mark
    // count and not from this return value.
    ASSERT_TRUE(factory->CreateDetectResult(18, damaged.container(), nullptr, param, &result));
    int n = -1;
    dynamic_cast<IKoDetectInfraredMarkResult*>(result)->GetMarkPos(n);
    EXPECT_EQ(n, 0);
    KoSafeRelease(&result);
    KoSafeRelease(&factory);
}

// The table positions hosts are built against: GetMarkPos and SaveFile right
// after IKoDetectResult's operations, then the class's own two.
TEST(InfraredMarkResult, TablePositions)
{
    using tarsa_test::ConsecutiveSlots;
    using tarsa_test::Slot;
    using tarsa_test::Slots;
    // QueryAdditionData is the last operation of IKoDetectResult, so the interface's own entries
    // start one further on.
    long const afterResult = Slot(&IKoDetectResult::QueryAdditionData) + 1;
    using I = IKoDetectInfraredMarkResult;
    std::vector<long> const own = Slots(&I::GetMarkPos, &I::SaveFile);
    EXPECT_EQ(own, ConsecutiveSlots(afterResult, 2));
    using C = CKoDetectInfraredMarkResult;
    // Starts from the slot found for SaveFile, so an operation added to the interface after it
    // would push these two on and fail here.
    EXPECT_EQ(Slots(&C::ValidResult, &C::IsValidResult), ConsecutiveSlots(own.back() + 1, 2));
}
