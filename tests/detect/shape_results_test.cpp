// Line, rectangle and triangle results decoded from hand-written payloads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "detect/detect_line_result.h"
#include "detect/detect_produce_results.h"
#include "detect/detect_rect_result.h"
#include "detect/detect_triangle_result.h"
#include "detect/detect_workpiece_slot_result.h"
#include "detect/image_fixture.h"
#include "support/payload_bytes.h"
#include "tarsa/status.h"

using detect_test::HeldSurface;
using detect_test::MakePng;
using detect_test::SurfacePool;
using tarsa_test::Bytes;

namespace {

// One 104-byte corner with distinct values: left (lx, ly), right (rx, ry),
// 3D (x, y, z). The unread words carry garbage that must not show up.
void PutCorner(Bytes& p, size_t at, double lx, double ly, double rx, double ry, double x, double y, double z)
{
    // The corner is 13 doubles long, 13 x 8 = 104 bytes. These six offsets and the seven written
    // below cover it without overlap, so a decoder that reads one word too early or too late meets
    // 12345 instead of a coordinate.
    for (size_t off : {0u, 24u, 48u, 80u, 88u, 96u}) {
        p.putF64(at + off, 12345.0);
    }
    p.putF64(at + 8, lx).putF64(at + 16, ly).putF64(at + 32, rx).putF64(at + 40, ry);
    p.putF64(at + 56, x).putF64(at + 64, y).putF64(at + 72, z);
}

TEST(LineResult, DecodesOneRecordWithTruncatedPixelsAndNoImage)
{
    // A line record is two corners of 104 bytes and one side value at offset 208, 216 bytes in
    // all; with the leading 4-byte count the payload comes to 220.
    Bytes p;
    p.i32(1).zeros(216);
    // The fractions tell truncation from other conversions: 10.9 would round to 11, and -3.7 would
    // become -4 by rounding or by floor, where 10 and -3 are expected.
    PutCorner(p, 4, 10.9, -3.7, 20.5, 30.99, 1.5, 2.5, 3.5);
    PutCorner(p, 4 + 104, -0.5, 7.0, 8.2, -9.9, -1.0, -2.0, -3.0);
    p.putF64(4 + 208, 42.25);
    ASSERT_EQ(p.size(), 220u);

    CKoDetectLineResult r;
    ASSERT_EQ(r.SetResultData(p.ptr(), p.size(), nullptr), 0);
    int n2 = -1, n3 = -1;
    SKoNL2DLineResult* l2 = r.Get2DResult(n2);
    SKoNL3DLineResult* l3 = r.Get3DResult(n3);
    ASSERT_EQ(n2, 1);
    ASSERT_EQ(n3, 1);
    EXPECT_EQ(l2[0].LeftPoint[0].x, 10);
    EXPECT_EQ(l2[0].LeftPoint[0].y, -3);
    EXPECT_EQ(l2[0].RightPoint[0].x, 20);
    EXPECT_EQ(l2[0].RightPoint[0].y, 30);
    EXPECT_EQ(l2[0].LeftPoint[1].x, 0);  // -0.5 toward zero
    EXPECT_EQ(l2[0].LeftPoint[1].y, 7);
    EXPECT_EQ(l2[0].RightPoint[1].x, 8);
    EXPECT_EQ(l2[0].RightPoint[1].y, -9);
    EXPECT_EQ(l2[0].SideValue, 42.25);
    EXPECT_EQ(l3[0].Point[0].x, 1.5);
    EXPECT_EQ(l3[0].Point[0].z, 3.5);
    EXPECT_EQ(l3[0].Point[1].y, -2.0);
    EXPECT_EQ(l3[0].SideValue, 42.25);

    IKoSurface* left = nullptr;
    IKoSurface* right = reinterpret_cast<IKoSurface*>(0x1);  // must stay untouched
    EXPECT_FALSE(r.GetSurface(&left, &right));
    EXPECT_EQ(left, nullptr);
    EXPECT_EQ(right, reinterpret_cast<IKoSurface*>(0x1));
    EXPECT_EQ(r.GetFrameIndex(), 0u);
    char desc[255];
    // Filling the buffer first means the comparison passes only if GetDesc writes its own
    // terminating zero.
    std::memset(desc, 'x', sizeof(desc));
    r.GetDesc(desc);
    EXPECT_STREQ(desc, "Line");
    EXPECT_EQ(r.GetType(), 4u);
}

TEST(LineResult, PixelsOutsideTheIntegerRangeAreClampedNotUndefined)
{
    Bytes p;
    p.i32(1).zeros(216);
    // Converting a double that does not fit an int is undefined behaviour in C++, so the range has
    // to be checked before the cast: 1e12 becomes INT32_MAX, -1e12 becomes INT32_MIN, and NaN,
    // which is near neither end, becomes 0.
    PutCorner(p, 4, 1e12, -1e12, std::nan(""), 0.0, 0, 0, 0);
    CKoDetectLineResult r;
    ASSERT_EQ(r.SetResultData(p.ptr(), p.size(), nullptr), 0);
    int n = 0;
    SKoNL2DLineResult* l2 = r.Get2DResult(n);
    EXPECT_EQ(l2[0].LeftPoint[0].x, INT32_MAX);
    EXPECT_EQ(l2[0].LeftPoint[0].y, INT32_MIN);
    EXPECT_EQ(l2[0].RightPoint[0].x, 0);
}

// Corner k of record i gets values derived from (i, k) so that any mix-up of
// corners, eyes or records shows.
template <typename TResult, unsigned int Corners, unsigned int RecordSize, unsigned int Sides>
void CheckCornerOrder(char const* descText, unsigned int type)
{
    // Two records are the least that test the stride: record 1 of a rectangle must be found at 4 +
    // 448 = 452.
    const int records = 2;
    Bytes p;
    p.i32(records).zeros(records * RecordSize);
    for (int i = 0; i < records; ++i) {
        const size_t base = 4 + i * RecordSize;
        for (unsigned int k = 0; k < Corners; ++k) {
            // For record 1, corner 2, v is 120: left x is stored as 121.9 and expected back as
            // 121, while z is stored as 120.75. Quarters and halves are exact in binary, so the 3D
            // values can be compared with plain equality.
            const double v = 100.0 * i + 10.0 * k;
            PutCorner(p, base + 104 * k, v + 1.9, v + 2.9, v + 3.9, v + 4.9, v + 0.25, v + 0.5, v + 0.75);
        }
        // The side values follow the last corner, so a rectangle's begin at 4 x 104 = 416 and a
        // triangle's at 312. Side 2 of record 1 holds 2002.
        for (unsigned int s = 0; s < Sides; ++s) {
            p.putF64(base + 104 * Corners + 8 * s, 1000.0 * (i + 1) + s);
        }
    }
    TResult r;
    ASSERT_EQ(r.SetResultData(p.ptr(), p.size(), nullptr), 0) << descText;
    int n2 = 0, n3 = 0;
    auto* d2 = r.Get2DResult(n2);
    auto* d3 = r.Get3DResult(n3);
    ASSERT_EQ(n2, records);
    ASSERT_EQ(n3, records);
    for (int i = 0; i < records; ++i) {
        for (unsigned int k = 0; k < Corners; ++k) {
            const int v = 100 * i + 10 * static_cast<int>(k);
            EXPECT_EQ(d2[i].LeftPoint[k].x, v + 1) << descText << " record " << i << " corner " << k;
            EXPECT_EQ(d2[i].LeftPoint[k].y, v + 2);
            EXPECT_EQ(d2[i].RightPoint[k].x, v + 3);
            EXPECT_EQ(d2[i].RightPoint[k].y, v + 4);
            EXPECT_EQ(d3[i].Point[k].x, v + 0.25);
            EXPECT_EQ(d3[i].Point[k].y, v + 0.5);
            EXPECT_EQ(d3[i].Point[k].z, v + 0.75);
        }
        for (unsigned int s = 0; s < Sides; ++s) {
            EXPECT_EQ(d2[i].SideValue[s], 1000.0 * (i + 1) + s) << descText;
            EXPECT_EQ(d3[i].SideValue[s], 1000.0 * (i + 1) + s);
        }
    }
    char desc[255] = {};
    r.GetDesc(desc);
    EXPECT_STREQ(desc, descText);
    EXPECT_EQ(r.GetType(), type);
    EXPECT_EQ(r.GetFrameIndex(), 0u);
}

TEST(ShapeResults, RectangleAndTriangleTakeEveryCornerFromItsOffsets)
{
    // RecordSize must equal 104 x Corners + 8 x Sides: 416 + 32 = 448 and 312 + 24 = 336. A line
    // cannot go through this helper, because its SideValue is a single number and the helper
    // indexes it.
    CheckCornerOrder<CKoDetectRectResult, 4, 448, 4>("Rect", 5);
    CheckCornerOrder<CKoDetectTriangleResult, 3, 336, 3>("Triangle", 6);
}

TEST(ShapeResults, BadOrTruncatedCountsAreRejectedAndLeaveTheResultEmpty)
{
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    // The two-record case needs 4 + 2 x 216 = 436 bytes and has 220; the cut one has 219 of 220.
    // In the last, 0x7fffffff x 216 does not fit 32 bits: its low 32 bits read as a signed number
    // are -216, which would pass a plain comparison with the payload size.
    const Case cases[] = {
        {"count 0", Bytes().i32(0).zeros(216).data()},
        {"count -1", Bytes().i32(-1).zeros(216).data()},
        {"three bytes", {1, 0, 0}},
        {"two announced, one present", Bytes().i32(2).zeros(216).data()},
        {"one announced, record cut by a byte", Bytes().i32(1).zeros(215).data()},
        {"count beyond any payload", Bytes().i32(0x7fffffff).zeros(216).data()},
    };
    Bytes good;
    good.i32(1).zeros(216);
    for (auto const& c : cases) {
        CKoDetectLineResult r;
        // A good frame goes in first, so the zero counts below show that a rejected payload drops
        // the old record rather than leaving it in place.
        ASSERT_EQ(r.SetResultData(good.ptr(), good.size(), nullptr), 0);
        std::vector<unsigned char> exact = c.bytes;  // exact heap size: ASan flags any over-read
        EXPECT_EQ(r.SetResultData(exact.data(), static_cast<unsigned int>(exact.size()), nullptr), c_nKoResultTruncated)
            << c.name;
        int n2 = -1, n3 = -1;
        r.Get2DResult(n2);
        r.Get3DResult(n3);
        EXPECT_EQ(n2, 0) << c.name;
        EXPECT_EQ(n3, 0) << c.name;
    }
    // The rectangle decoder bounds its 448-byte records the same way.
    CKoDetectRectResult rect;
    std::vector<unsigned char> shortRect = Bytes().i32(1).zeros(447).data();
    EXPECT_EQ(rect.SetResultData(shortRect.data(), static_cast<unsigned int>(shortRect.size()), nullptr),
              c_nKoResultTruncated);
}

TEST(ShapeResults, EmptyPayloadKeepsThePreviousFrame)
{
    Bytes good;
    good.i32(1).zeros(336);
    CKoDetectTriangleResult r;
    ASSERT_EQ(r.SetResultData(good.ptr(), good.size(), nullptr), 0);
    // No payload is a different answer from a damaged one. A zero length or a null pointer must be
    // turned away before the old records are cleared, and the null pointer must not be read
    // although its length is not zero.
    EXPECT_EQ(r.SetResultData(good.ptr(), 0, nullptr), c_nKoResultNoPayload);
    EXPECT_EQ(r.SetResultData(nullptr, good.size(), nullptr), c_nKoResultNoPayload);
    int n = 0;
    r.Get3DResult(n);
    EXPECT_EQ(n, 1);
}

TEST(ShapeResults, ClearResourceEmptiesRecordsButKeepsTimeStampAndValidFlag)
{
    Bytes good;
    good.i32(1).zeros(448);
    CKoDetectRectResult r;
    EXPECT_TRUE(r.IsValidResult());
    EXPECT_EQ(r.GetTimeStamp(), 0u);
    ASSERT_EQ(r.SetResultData(good.ptr(), good.size(), nullptr), 0);
    // The value has its top bit set in 32 bits but is compared as 64: passing through a signed int
    // on the way would widen it to 0xfffffffffffffff0 and fail.
    r.SetTimeStamp(0xfffffff0u);
    r.ValidResult(false);
    r.ClearResource();
    int n = -1;
    r.Get2DResult(n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(r.GetTimeStamp(), 0xfffffff0ull);
    EXPECT_FALSE(r.IsValidResult());
}

TEST(ShapeResults, ImageAfterTheRecordsIsDecodedAtTheOriginOnlyWithAPool)
{
    const std::vector<unsigned char> png = MakePng(6, 5, 77);
    Bytes p;
    p.i32(2).zeros(2 * 448).bytes(png);  // the image starts at 4 + 2 x 448 = 900
    SurfacePool pool;
    CKoDetectRectResult r;
    // The payload has no field that announces the image: what remains after the counted records is
    // taken as its encoded bytes.
    ASSERT_EQ(r.SetResultData(p.ptr(), p.size(), pool.pool), 0);
    int n = 0;
    r.Get2DResult(n);
    EXPECT_EQ(n, 2);
    {
        HeldSurface image;
        ASSERT_TRUE(r.GetSurface(&image.surface, nullptr));
        EXPECT_EQ(image.surface->GetWidth(), 6);
        EXPECT_EQ(image.surface->GetHeight(), 5);
        EXPECT_EQ(image.surface->GetData()[0], 77);
        EXPECT_EQ(image.surface->GetOrigin().x, 0);
        EXPECT_EQ(image.surface->GetOrigin().y, 0);
    }
    // A new frame drops the image; the same bytes without a pool give none.
    ASSERT_EQ(r.SetResultData(p.ptr(), p.size(), nullptr), 0);
    HeldSurface none;
    EXPECT_FALSE(r.GetSurface(&none.surface, nullptr));
    r.Get3DResult(n);
    EXPECT_EQ(n, 2);
}

TEST(ShapeResults, SetSurfaceReplacesTheImageWithItsOwnReference)
{
    SurfacePool pool;
    IKoSurface* a = nullptr;
    ASSERT_TRUE(pool.pool->AllocSurface(2, 2, KoPixelGray8, &a));
    CKoDetectLineResult r;
    r.SetSurface(a);
    KoSafeRelease(&a);  // the result keeps its own reference
    HeldSurface out;
    ASSERT_TRUE(r.GetSurface(&out.surface, nullptr));
    EXPECT_EQ(out.surface->GetWidth(), 2);
    r.ClearResource();
    HeldSurface none;
    EXPECT_FALSE(r.GetSurface(&none.surface, nullptr));
}

// The result holds the only reference to its image and is given that image
// again: it must still hold it (it used to release it first, freeing it).
template <class TResult>
void KeepsTheHeldImageGivenAgain()
{
    // The pool is declared first so that it is destroyed last, after the result and the holder
    // that refer to its surface.
    SurfacePool pool;
    IKoSurface* a = nullptr;
    ASSERT_TRUE(pool.pool->AllocSurface(3, 2, KoPixelGray8, &a));
    TResult r;
    r.SetSurface(a);
    KoSafeRelease(&a);
    // GetSurface adds a reference for its caller, which the Release below gives back. From there
    // on held is a bare pointer, valid only as long as the result keeps the image.
    IKoSurface* held = nullptr;
    ASSERT_TRUE(r.GetSurface(&held, nullptr));
    held->Release();  // the result's reference is the only one again
    r.SetSurface(held);
    HeldSurface out;
    ASSERT_TRUE(r.GetSurface(&out.surface, nullptr));
    EXPECT_EQ(out.surface, held);
    // A larger number would mean that SetSurface took a reference for the second call without
    // dropping the first. The Release after it balances this AddRef.
    EXPECT_EQ(out.surface->AddRef(), 2u);  // the result's and ours
    out.surface->Release();
    EXPECT_EQ(out.surface->GetWidth(), 3);
}

TEST(ShapeResults, SetSurfaceGivenTheHeldImageKeepsIt)
{
    KeepsTheHeldImageGivenAgain<CKoDetectLineResult>();
    KeepsTheHeldImageGivenAgain<CKoDetectRectResult>();
    KeepsTheHeldImageGivenAgain<CKoDetectTriangleResult>();
    KeepsTheHeldImageGivenAgain<CKoDetectWorkPieceSlotResult>();
    KeepsTheHeldImageGivenAgain<CKoDetectCowNippleResult>();
}

}  // namespace
