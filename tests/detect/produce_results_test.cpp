// Red dates, asparagus and cow teat results decoded from hand-written payloads.
#include <gtest/gtest.h>

#include <cstring>

#include "detect/detect_produce_results.h"
#include "detect/image_fixture.h"
#include "support/payload_bytes.h"

using detect_test::HeldSurface;
using detect_test::MakePng;
using detect_test::SurfacePool;
using tarsa_test::Bytes;

namespace {

// Builds one red dates record: the GetRedDatesAcreage value at 0, a further double at 8, three
// sizes at 16, 24 and 32, then the box from 40 as x, width, y, height. That is 5 x 8 + 4 x 4 = 56
// bytes, and 48 zeros fill it to 104.
Bytes RedDatesRecord()
{
    Bytes p;
    p.f64(12.5).f64(-1.0).f64(1.25).f64(2.25).f64(3.25).i32(10).i32(20).i32(30).i32(40).zeros(48);
    return p;
}

// With exactly 104 bytes nothing is left for an image, so decoding succeeds but GetSurface returns
// false although a pool was supplied.
TEST(RedDatesResult, ExactRecordFillsTheMeasurementsWithoutImage)
{
    Bytes p = RedDatesRecord();
    ASSERT_EQ(p.size(), 104u);
    SurfacePool pool;
    CKoDetectRedDatesResult r;
    ASSERT_EQ(r.SetResultData(p.ptr(), p.size(), pool.pool), 0);
    EXPECT_EQ(r.GetRedDatesAcreage(), 12.5);
    double a = 0, b = 0, c = 0;
    r.GetRedDateSize(a, b, c);
    EXPECT_EQ(a, 1.25);
    EXPECT_EQ(b, 2.25);
    EXPECT_EQ(c, 3.25);
    r.GetRedDateSize(a, b, c);  // reading does not change the result
    EXPECT_EQ(a, 1.25);
    SKoNLROIRect box{};
    r.GetRedDateObjBox(box);
    EXPECT_EQ(box.nX, 10);
    EXPECT_EQ(box.nWidth, 20);
    EXPECT_EQ(box.nY, 30);
    EXPECT_EQ(box.nHeight, 40);
    HeldSurface image;
    EXPECT_FALSE(r.GetSurface(&image.surface, nullptr));
    char desc[255] = {};
    r.GetDesc(desc);
    EXPECT_STREQ(desc, "RedDates");
    EXPECT_EQ(r.GetType(), 9u);
    EXPECT_EQ(r.GetFrameIndex(), 0u);
}

TEST(AsparagusResult, PositionAndLengthComeFromTheirOffsets)
{
    Bytes p;
    // y is a double at 0, the length a double at 8 and x an integer at 16; 8 + 8 + 4 + 84 makes
    // the 104 bytes. The fraction of y is dropped: 123.9 becomes 123, where rounding would give
    // 124.
    p.f64(123.9).f64(55.5).i32(7).zeros(84);
    CKoDetectAsparagusResult r;
    ASSERT_EQ(r.SetResultData(p.ptr(), p.size(), nullptr), 0);
    int x = 0, y = 0;
    r.GetObjectPos(x, y);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 123);
    EXPECT_EQ(r.GetObjectLength(), 55.5);
    char desc[255] = {};
    r.GetDesc(desc);
    EXPECT_STREQ(desc, "Asparagus");
    EXPECT_EQ(r.GetType(), 10u);
}

TEST(ProduceResults, ShortPayloadsAreRefusedAndChangeNothing)
{
    Bytes good = RedDatesRecord();
    std::vector<unsigned char> shortOne(good.data().begin(), good.data().begin() + 103);
    CKoDetectRedDatesResult dates;
    ASSERT_EQ(dates.SetResultData(good.ptr(), good.size(), nullptr), 0);
    EXPECT_EQ(dates.SetResultData(shortOne.data(), 103, nullptr), -1);
    EXPECT_EQ(dates.SetResultData(nullptr, 104, nullptr), -1);
    EXPECT_EQ(dates.SetResultData(good.ptr(), 0, nullptr), -1);
    EXPECT_EQ(dates.GetRedDatesAcreage(), 12.5);

    CKoDetectAsparagusResult spear;
    ASSERT_EQ(spear.SetResultData(good.ptr(), good.size(), nullptr), 0);
    EXPECT_EQ(spear.SetResultData(shortOne.data(), 103, nullptr), -1);
    // Both kinds take a 104-byte record, so the red dates one decodes here too; its second double,
    // -1.0 at offset 8, is what this class reads as the length.
    EXPECT_EQ(spear.GetObjectLength(), -1.0);
}

TEST(ProduceResults, ImageStartsAfterThe104ByteRecord)
{
    const std::vector<unsigned char> png = MakePng(7, 2, 5);
    SurfacePool pool;
    Bytes p = RedDatesRecord();
    p.bytes(png);
    CKoDetectRedDatesResult dates;
    ASSERT_EQ(dates.SetResultData(p.ptr(), p.size(), pool.pool), 0);
    CKoDetectAsparagusResult spear;
    ASSERT_EQ(spear.SetResultData(p.ptr(), p.size(), pool.pool), 0);
    for (IKoDetectResult* r : {static_cast<IKoDetectResult*>(&dates), static_cast<IKoDetectResult*>(&spear)}) {
        HeldSurface image;
        // The marker address is never dereferenced. These kinds carry one image, so GetSurface
        // must succeed and leave the right pointer as it was.
        IKoSurface* right = reinterpret_cast<IKoSurface*>(0x1);
        ASSERT_TRUE(r->GetSurface(&image.surface, &right));
        EXPECT_EQ(right, reinterpret_cast<IKoSurface*>(0x1));
        EXPECT_EQ(image.surface->GetWidth(), 7);
        EXPECT_EQ(image.surface->GetData()[0], 5);
        EXPECT_EQ(image.surface->GetOrigin().x, 0);
        EXPECT_FALSE(r->GetSurface(nullptr, nullptr));
    }
    // The measurements survive the return to the pool; the image does not.
    dates.ClearResource();
    EXPECT_EQ(dates.GetRedDatesAcreage(), 12.5);
    HeldSurface none;
    EXPECT_FALSE(dates.GetSurface(&none.surface, nullptr));
}

// A 128-byte teat record with distinct values; unread words hold garbage.
Bytes& Teat(Bytes& p, uint32_t number, double lx, double ly, double rx, double ry, double x, double y, double z)
{
    // Number and filler take 8 bytes and nine doubles 72, so 48 zeros make 128. The left point
    // lies at 8 and 16, the right at 32 and 40, the 3D point at 56, 64 and 72.
    p.u32(number).u32(0xEEEEEEEE).f64(lx).f64(ly).f64(-5.5).f64(rx).f64(ry).f64(-6.5).f64(x).f64(y).f64(z);
    return p.zeros(48);
}

// The first word counts the records, the second the valid ones. Points come from the first two
// records, but the image offset uses all four; with the valid count it would be 8 + 128 x 2 = 264,
// the start of the third record.
TEST(CowNippleResult, DecodesTheValidPointsAndFindsTheImageAfterAllRecords)
{
    const std::vector<unsigned char> png = MakePng(2, 2, 3);
    Bytes p;
    p.i32(4).i32(2);
    Teat(p, 17, 10.9, -3.7, 20.2, 30.6, 1, 2, 3);
    Teat(p, 18, 0.1, 0.9, -0.9, 99.99, 4, 5, 6);
    Teat(p, 19, 0, 0, 0, 0, 0, 0, 0);
    Teat(p, 20, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_EQ(p.size(), 520u);
    p.bytes(png);  // the image starts at 8 + 128 x 4 = 520
    SurfacePool pool;
    CKoDetectCowNippleResult r;
    ASSERT_EQ(r.SetResultData(p.ptr(), p.size(), pool.pool), 0);
    int n = 0;
    SKoNL3DPosition* p3 = r.Get3DResult(n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(p3[0].nIndex, 17u);
    EXPECT_EQ(p3[0].x, 1.0);
    EXPECT_EQ(p3[1].nIndex, 18u);
    EXPECT_EQ(p3[1].z, 6.0);
    SKoNL2DPosition* p2 = r.Get2DResult(n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(p2[0].nIndex, 17u);
    EXPECT_EQ(p2[0].left.x, 10);
    // Pixel coordinates are cut toward zero: -3.7 gives -3 where flooring would give -4, and -0.9
    // below gives 0.
    EXPECT_EQ(p2[0].left.y, -3);
    EXPECT_EQ(p2[0].right.x, 20);
    EXPECT_EQ(p2[0].right.y, 30);
    EXPECT_EQ(p2[1].right.x, 0);
    EXPECT_EQ(p2[1].right.y, 99);
    HeldSurface image;
    ASSERT_TRUE(r.GetSurface(&image.surface, nullptr));
    EXPECT_EQ(image.surface->GetData()[0], 3);
    char desc[255] = {};
    r.GetDesc(desc);
    EXPECT_STREQ(desc, "Cow Nipple");
    EXPECT_EQ(r.GetType(), 8u);

    // Unlike the red dates measurements, the points go with ClearResource. n still holds 2 here,
    // so the 0 must come from the call.
    r.ClearResource();
    r.Get3DResult(n);
    EXPECT_EQ(n, 0);
    r.Get2DResult(n);
    EXPECT_EQ(n, 0);
    HeldSurface none;
    EXPECT_FALSE(r.GetSurface(&none.surface, nullptr));
}

TEST(CowNippleResult, InconsistentCountsAndShortPayloadsAreRefusedUnchanged)
{
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    auto head = [](int32_t t, int32_t n) { return Bytes().i32(t).i32(n); };
    // The second case has bytes for three whole records, so only comparing the counts can refuse
    // it. The cut case has 8 + 255 = 263 of the 264 bytes needed. In the huge case 0x7fffffff x
    // 128 does not fit in 32 bits, and its low 32 bits read as -128, so the size check needs a
    // wider type or a division.
    const Case cases[] = {
        {"15 bytes", head(0, 0).zeros(7).data()},
        {"more valid points than records", head(2, 3).zeros(3 * 128).data()},
        {"negative record count", head(-1, 0).zeros(128).data()},
        {"negative valid count", head(2, -1).zeros(256).data()},
        {"second valid record cut short", head(2, 2).zeros(128 + 127).data()},
        {"huge valid count", head(0x7fffffff, 0x7fffffff).zeros(128).data()},
    };
    Bytes good;
    good.i32(1).i32(1);
    Teat(good, 5, 1, 1, 1, 1, 1, 1, 1);
    for (auto const& c : cases) {
        CKoDetectCowNippleResult r;
        // Loading a good record first makes "unchanged" visible as one point with index 5, not
        // just as an empty list.
        ASSERT_EQ(r.SetResultData(good.ptr(), good.size(), nullptr), 0);
        std::vector<unsigned char> exact = c.bytes;  // exact heap size: ASan flags any over-read
        EXPECT_EQ(r.SetResultData(exact.data(), static_cast<unsigned int>(exact.size()), nullptr), -1) << c.name;
        int n = 0;
        SKoNL3DPosition* p3 = r.Get3DResult(n);
        ASSERT_EQ(n, 1) << c.name;
        EXPECT_EQ(p3[0].nIndex, 5u) << c.name;
    }
    // Fewer valid points than records: the record block may end with the
    // payload, no image follows.
    Bytes few;
    // Three records are announced but the payload ends after 8 + 128 = 136 bytes. The one valid
    // record is whole, so it is accepted; an image would start at 8 + 128 x 3 = 392, past the end.
    few.i32(3).i32(1);
    Teat(few, 9, 0, 0, 0, 0, 0, 0, 0);
    CKoDetectCowNippleResult r;
    SurfacePool pool;
    EXPECT_EQ(r.SetResultData(few.ptr(), few.size(), pool.pool), 0);
    int n = 0;
    r.Get2DResult(n);
    EXPECT_EQ(n, 1);
}

}  // namespace
