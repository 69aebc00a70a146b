// Circle and workpiece slot results decoded from hand-written payloads.
#include <gtest/gtest.h>

#include <cstring>

#include "detect/detect_circle_result.h"
#include "detect/detect_workpiece_slot_result.h"
#include "detect/image_fixture.h"
#include "support/payload_bytes.h"
#include "tarsa/status.h"

using detect_test::HeldSurface;
using detect_test::MakePng;
using detect_test::SurfacePool;
using tarsa_test::Bytes;

namespace {

// Q matrix with Q[3] = -320, Q[7] = -240, Q[11] = 100, Q[14] = 1, Q[15] = 0:
// a point (x, y, z) has disparity d = 100 / z and projects to
// left (x d + 320, y d + 240), right x = left x - d.
const double c_q[16] = {1, 0, 0, -320, 0, 1, 0, -240, 0, 0, 0, 100, 0, 0, 1, 0};
// The first and third values are the corner at which a decoded image is placed: the image test
// expects the left surface's origin at (11, 22) and the right one's at (33, 44).
const SKoNLROIRect c_leftROI{11, 100, 22, 50};
const SKoNLROIRect c_rightROI{33, 100, 44, 50};

// An object header: circle type, the two regions, the circle count.
Bytes& Object(Bytes& p, int32_t type, int32_t circles)
{
    // Ten 32-bit words, 40 bytes in all: the type, four words for the left region, four for the
    // right, then the circle count. The region words run from 1 to 8, so a swapped or shifted
    // field shows up as a wrong number. Returning p lets a test chain the circle data onto the
    // header.
    return p.i32(type).i32(1).i32(2).i32(3).i32(4).i32(5).i32(6).i32(7).i32(8).i32(circles);
}

// Decodes with a fixed time stamp and frame index that the tests later read back. Without a pool
// no image surface is asked for, which suits the tests that look at numbers alone.
int Decode(CKoDetectCircleResult& r, Bytes& p, IKoSurfacePool* pool = nullptr)
{
    return r.SetResultData(p.ptr(), p.size(), pool, c_leftROI, c_rightROI, 0x123456789ull, 42, c_q);
}

// The first word decides where the object count sits. 0x01000000 is followed by two more words
// before the count, 0x01000005 by the count itself, and a plain 5 already is the count.
TEST(CircleResult, OptionalPrefixIsSkippedByItsMarkerBits)
{
    struct Case {
        const char* name;
        std::vector<unsigned char> prefix;
        int32_t objects;
    };
    const Case cases[] = {
        {"marker with time words", Bytes().u32(0x01000000).u32(0xAAAAAAAA).u32(0xBBBBBBBB).data(), 1},
        {"marker alone", Bytes().u32(0x01000005).data(), 1},
        {"no marker: first word is the count", {}, 5},
    };
    for (auto const& c : cases) {
        Bytes p;
        p.bytes(c.prefix).i32(c.objects);
        // Objects without circles are bare 40-byte headers, so with five of them the last type
        // must read 100 + 4 = 104. A wrong step from one object to the next would miss that value.
        for (int i = 0; i < c.objects; ++i) {
            Object(p, 100 + i, 0);
        }
        CKoDetectCircleResult r;
        ASSERT_EQ(Decode(r, p), 0) << c.name;
        int n3 = -1, n2 = -1;
        SKoNL3DCircleObjectResult* o3 = r.GetCircle3DResult(n3);
        SKoNL2DCircleObjectResult* o2 = r.GetCircle2DResult(n2);
        ASSERT_EQ(n3, c.objects) << c.name;
        ASSERT_EQ(n2, c.objects) << c.name;
        EXPECT_EQ(r.GetCircleResultCnt(), c.objects);
        EXPECT_EQ(o3[c.objects - 1].CircleType, 100 + c.objects - 1) << c.name;
        EXPECT_EQ(o3[0].LeftRegion.nX, 1) << c.name;
        EXPECT_EQ(o3[0].RightRegion.nHeight, 8) << c.name;
        EXPECT_EQ(o2[0].CircleType, o3[0].CircleType);
        // Each region is four 32-bit words, so comparing 16 bytes checks the whole region in the
        // 2D result against its 3D counterpart.
        EXPECT_EQ(std::memcmp(&o2[0].LeftRegion, &o3[0].LeftRegion, 16), 0);
        EXPECT_EQ(std::memcmp(&o2[0].RightRegion, &o3[0].RightRegion, 16), 0);
        EXPECT_EQ(o3[0].CircleCount, 0u);
        EXPECT_EQ(r.GetTimeStamp(), 0x123456789ull);
        EXPECT_EQ(r.GetFrameIndex(), 42u);
        EXPECT_EQ(r.GetType(), 12u);
    }
}

// A circle record is a value and three points, 4 + 3 * 12 = 40 bytes, then a point count and 24
// bytes for each pair of points. The other tests rely on these sizes when they fill records with
// zeros.
TEST(CircleResult, CirclePointsAreKeptAndTheirImagePositionsProjected)
{
    Bytes p;
    p.i32(1);
    Object(p, 7, 1);
    p.f32(2.5f);                              // Value
    p.f32(1).f32(2).f32(10);                  // Point: d = 10 -> left (330, 260), right x 320
    p.f32(9).f32(8).f32(7);                   // Point2
    p.f32(6).f32(5).f32(4);                   // Point3
    p.u32(3);                                 // m
    // The first three floats of a pair go to Points and are projected; the last three go to
    // Points2 and are kept in the 3D result.
    p.f32(-1).f32(-2).f32(20).f32(0.5f).f32(0.5f).f32(0.5f);  // d = 5 -> (315, 230), right 310
    p.f32(4).f32(0).f32(50).f32(1).f32(1).f32(1);             // d = 2 -> (328, 240), right 326
    p.f32(0).f32(3).f32(100).f32(2).f32(2).f32(2);            // d = 1 -> (320, 243), right 319
    CKoDetectCircleResult r;
    ASSERT_EQ(Decode(r, p), 0);
    int n = 0;
    SKoNL3DCircleResult const& c3 = r.GetCircle3DResult(n)[0].Circles[0];
    SKoNL2DCircleResult const& c2 = r.GetCircle2DResult(n)[0].Circles[0];
    EXPECT_EQ(c3.Value, 2.5f);
    EXPECT_EQ(c2.Value, 2.5);
    EXPECT_EQ(c3.Point2.x, 9.0f);
    EXPECT_EQ(c3.Point3.z, 4.0f);
    EXPECT_EQ(c2.LeftPoint.x, 330);
    EXPECT_EQ(c2.LeftPoint.y, 260);
    EXPECT_EQ(c2.RightPoint.x, 320);
    EXPECT_EQ(c2.RightPoint.y, 260);
    ASSERT_EQ(c3.PointCount, 3u);
    ASSERT_EQ(c2.PointCount, 3u);
    EXPECT_EQ(c3.Points[0].z, 20.0f);
    EXPECT_EQ(c3.Points2[0].x, 0.5f);
    EXPECT_EQ(c3.Points[2].y, 3.0f);
    EXPECT_EQ(c3.Points2[2].z, 2.0f);
    // Each row is left x, shared y, right x. The two views differ in x alone, by the disparity:
    // for the last point, (0, 3, 100), d is 1, so left x is 0 * 1 + 320 = 320, y is 3 * 1 + 240 =
    // 243 and right x is 320 - 1 = 319.
    const int expected[3][3] = {{315, 230, 310}, {328, 240, 326}, {320, 243, 319}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(c2.LeftPoints[k].x, expected[k][0]) << k;
        EXPECT_EQ(c2.LeftPoints[k].y, expected[k][1]) << k;
        EXPECT_EQ(c2.RightPoints[k].x, expected[k][2]) << k;
        EXPECT_EQ(c2.RightPoints[k].y, expected[k][1]) << k;
    }
}

// After the last object come two blocks, left then right, each a 32-bit byte count followed by
// that many image bytes. A block's place depends on the sizes before it, so the three payloads
// vary what precedes the right image.
TEST(CircleResult, ImageBlocksFollowTheSectionAndArePlacedAtTheirRegions)
{
    const std::vector<unsigned char> leftPng = MakePng(4, 3, 1);
    const std::vector<unsigned char> rightPng = MakePng(5, 2, 2);
    SurfacePool pool;
    {
        // O = 0, an empty left block, then the right image.
        Bytes p;
        p.i32(0).u32(0).u32(static_cast<uint32_t>(rightPng.size())).bytes(rightPng);
        CKoDetectCircleResult r;
        ASSERT_EQ(Decode(r, p, pool.pool), 0);
        HeldSurface left, right;
        // The return value follows the left image: it is false here although the right surface is
        // handed out. A caller that holds on to the right one must release it even after false.
        EXPECT_FALSE(r.GetSurface(&left.surface, &right.surface));
        EXPECT_EQ(left.surface, nullptr);
        ASSERT_NE(right.surface, nullptr);
        EXPECT_EQ(right.surface->GetWidth(), 5);
        EXPECT_EQ(right.surface->GetOrigin().x, 33);
        EXPECT_EQ(right.surface->GetOrigin().y, 44);
    }
    {
        // Both images after one object with one circle without points.
        Bytes p;
        p.i32(1);
        // The 40 zero bytes are the circle's value and three points, and the zero word after them
        // is its point count. The left block must therefore start straight after that word.
        Object(p, 0, 1).zeros(40).u32(0);
        p.u32(static_cast<uint32_t>(leftPng.size())).bytes(leftPng);
        p.u32(static_cast<uint32_t>(rightPng.size())).bytes(rightPng);
        CKoDetectCircleResult r;
        ASSERT_EQ(Decode(r, p, pool.pool), 0);
        HeldSurface left, right;
        ASSERT_TRUE(r.GetSurface(&left.surface, &right.surface));
        EXPECT_EQ(left.surface->GetWidth(), 4);
        EXPECT_EQ(left.surface->GetOrigin().x, 11);
        EXPECT_EQ(left.surface->GetOrigin().y, 22);
        ASSERT_NE(right.surface, nullptr);
        // The third argument given to MakePng comes back as the first pixel byte, so 2 shows that
        // this is the right image and not the left one, made with 1.
        EXPECT_EQ(right.surface->GetData()[0], 2);
        // Only the left image is asked for: the second output is optional.
        HeldSurface onlyLeft;
        EXPECT_TRUE(r.GetSurface(&onlyLeft.surface, nullptr));
        EXPECT_FALSE(r.GetSurface(nullptr, nullptr));
    }
    {
        // A left block that claims more bytes than remain is not decoded, and
        // nothing after it is read.
        Bytes p;
        p.i32(0).u32(static_cast<uint32_t>(leftPng.size() + 1)).bytes(leftPng);
        // The copied block ends with the last image byte, so following the claimed length, one
        // byte too long, would read past the allocation.
        std::vector<unsigned char> exact = p.data();
        CKoDetectCircleResult r;
        // The decode still answers 0: a damaged image block costs the images, not the numeric
        // result.
        ASSERT_EQ(r.SetResultData(exact.data(), static_cast<unsigned int>(exact.size()), pool.pool, c_leftROI,
                                  c_rightROI, 0, 0, c_q),
                  0);
        HeldSurface left, right;
        EXPECT_FALSE(r.GetSurface(&left.surface, &right.surface));
        EXPECT_EQ(right.surface, nullptr);
    }
}

// Every case must return the truncated status and leave an empty, invalid result. Counts come
// straight from the payload, so each has to be checked against the bytes that remain before it
// sizes anything.
TEST(CircleResult, CountsThePayloadCannotHoldFailWithoutAllocating)
{
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    // Builds a payload with one object whose header claims the given number of circles; the cases
    // append as many bytes behind it as they need.
    auto oneObject = [](int32_t circles) {
        Bytes p;
        p.i32(1);
        Object(p, 0, circles);
        return p;
    };
    // The sizes sit just below what is needed or far beyond it. Two point pairs need 48 bytes and
    // get 47. A count of 0x7fffffff circles, at 44 bytes or more each, wraps to -44 in signed
    // 32-bit arithmetic, so a size check done that way would let it through.
    const Case cases[] = {
        {"fewer than 4 bytes", {1, 0}},
        {"marker but no time words", Bytes().u32(0x01000000).u32(0).data()},
        {"marker but no count", Bytes().u32(0x02000001).data()},
        {"object count beyond the bytes", Bytes().i32(0x00ffffff).zeros(40).data()},
        {"negative circle count", oneObject(-1).data()},
        {"circle count beyond the bytes", oneObject(0x7fffffff).zeros(44).data()},
        {"point count beyond the bytes", oneObject(1).zeros(40).u32(0xffffffffu).zeros(24).data()},
        {"second point pair cut short", oneObject(1).zeros(40).u32(2).zeros(24 + 23).data()},
        {"second object missing", Bytes().i32(2).zeros(36).i32(0).data()},
    };
    for (auto const& c : cases) {
        std::vector<unsigned char> exact = c.bytes;  // exact heap size: ASan flags any over-read
        CKoDetectCircleResult r;
        EXPECT_EQ(r.SetResultData(exact.data(), static_cast<unsigned int>(exact.size()), nullptr, c_leftROI,
                                  c_rightROI, 5, 6, c_q),
                  c_nKoResultTruncated)
            << c.name;
        // Starting from -1 shows that the getter itself writes the 0.
        int n = -1;
        r.GetCircle3DResult(n);
        EXPECT_EQ(n, 0) << c.name;
        r.GetCircle2DResult(n);
        EXPECT_EQ(n, 0) << c.name;
        EXPECT_FALSE(r.IsValidResult()) << c.name;
        // The call passed a time stamp of 5, so reading 0 shows that a failed decode does not keep
        // it.
        EXPECT_EQ(r.GetTimeStamp(), 0u) << c.name;
    }
}

// No payload is treated differently from a bad one: a null pointer, even with length 10, or a zero
// length returns its own status and keeps the earlier result, whereas a truncated payload empties
// it.
TEST(CircleResult, EmptyPayloadChangesNothingAndClearResourceResetsEverything)
{
    Bytes p;
    p.i32(1);
    Object(p, 3, 1).zeros(40).u32(1).zeros(24);
    CKoDetectCircleResult r;
    ASSERT_EQ(Decode(r, p), 0);
    EXPECT_EQ(r.SetResultData(nullptr, 10, nullptr, c_leftROI, c_rightROI, 1, 1, c_q), c_nKoResultNoPayload);
    EXPECT_EQ(r.SetResultData(p.ptr(), 0, nullptr, c_leftROI, c_rightROI, 1, 1, c_q), c_nKoResultNoPayload);
    EXPECT_EQ(r.GetCircleResultCnt(), 1);
    EXPECT_EQ(r.GetTimeStamp(), 0x123456789ull);

    // The flag is set to false first because ClearResource puts it back to true; without this step
    // the check below would pass on a flag that had not been touched.
    r.ValidResult(false);
    r.ClearResource();
    EXPECT_TRUE(r.IsValidResult());
    EXPECT_EQ(r.GetCircleResultCnt(), 0);
    EXPECT_EQ(r.GetTimeStamp(), 0u);
    EXPECT_EQ(r.GetFrameIndex(), 0u);

    // GetDesc writes nothing for this result type, so the marks in the first and last bytes must
    // survive. A caller has to fill the buffer beforehand if it wants readable text.
    char desc[255];
    std::memset(desc, 'q', sizeof(desc));
    r.GetDesc(desc);
    EXPECT_EQ(desc[0], 'q');
    EXPECT_EQ(desc[254], 'q');
}

// A 96-byte slot line record: value, end point 1 (X, Y, Z, image x, y), end
// point 2 (X, Y, Z, image x, y); the first 8 bytes are not read.
Bytes& SlotLine(Bytes& p, double value, double const (&e1)[5], double const (&e2)[5])
{
    // Twelve doubles make the 96 bytes, which puts end point 1 at offset 16 and end point 2 at 16
    // + 40 = 56. The value -777 stands in the unread bytes so that a read from the wrong offset is
    // noticed.
    p.f64(-777.0).f64(value);
    for (double v : e1) {
        p.f64(v);
    }
    for (double v : e2) {
        p.f64(v);
    }
    return p;
}

// The line count is at offset 4 and the lines start at 8. The corner count follows the last line
// and the corners, 40 bytes each, follow that count, so a wrong line size would also spoil the
// corners.
TEST(WorkpieceSlotResult, LinesAndCornersComeFromTheirOffsets)
{
    Bytes p;
    p.u32(0xCAFE).u32(1);
    SlotLine(p, 3.25, {1, 2, 3, 10.9, -3.7}, {4, 5, 6, 20.1, 30.8});
    p.u32(2);
    // A corner record puts its image position before X, Y, Z, the reverse of the order within a
    // line's end point.
    p.f64(7.9).f64(-8.9).f64(11).f64(12).f64(13);
    p.f64(0.5).f64(1.5).f64(21).f64(22).f64(23);
    ASSERT_EQ(p.size(), 12u + 96u + 80u);
    CKoDetectWorkPieceSlotResult r;
    ASSERT_EQ(r.SetResultData(p.ptr(), p.size(), nullptr), 0);

    int n = 0;
    SKoNL3DLineResult* l3 = r.Get3DLineResult(n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(l3[0].Point[0].x, 1.0);
    EXPECT_EQ(l3[0].Point[0].z, 3.0);
    EXPECT_EQ(l3[0].Point[1].x, 4.0);  // offsets 56, 64, 72
    EXPECT_EQ(l3[0].Point[1].y, 5.0);
    EXPECT_EQ(l3[0].Point[1].z, 6.0);
    EXPECT_EQ(l3[0].SideValue, 3.25);
    SKoNL2DLineResult* l2 = r.Get2DLineResult(n);
    ASSERT_EQ(n, 1);
    // Image positions are cut towards zero, not rounded or floored: 10.9 becomes 10 and -3.7
    // becomes -3, where rounding would give 11 and -4.
    EXPECT_EQ(l2[0].LeftPoint[0].x, 10);
    EXPECT_EQ(l2[0].LeftPoint[0].y, -3);
    EXPECT_EQ(l2[0].LeftPoint[1].x, 20);
    EXPECT_EQ(l2[0].LeftPoint[1].y, 30);
    // The record holds one image position for each end point, which goes to the left view; the
    // right view stays at zero.
    EXPECT_EQ(l2[0].RightPoint[0].x, 0);
    EXPECT_EQ(l2[0].RightPoint[1].y, 0);
    EXPECT_EQ(l2[0].SideValue, 3.25);

    SKoNL3DPosition* c3 = r.Get3DConnerPointResult(n);
    ASSERT_EQ(n, 2);
    // The index is the corner's place in the list, as the payload has no field for it.
    EXPECT_EQ(c3[0].nIndex, 0u);
    EXPECT_EQ(c3[1].nIndex, 1u);
    EXPECT_EQ(c3[0].x, 11.0);
    EXPECT_EQ(c3[1].z, 23.0);
    SKoNL2DPosition* c2 = r.Get2DConnerPointResult(n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(c2[1].nIndex, 1u);
    EXPECT_EQ(c2[0].left.x, 7);
    EXPECT_EQ(c2[0].left.y, -8);
    EXPECT_EQ(c2[1].left.x, 0);
    EXPECT_EQ(c2[1].right.x, 0);
    EXPECT_EQ(r.GetType(), 7u);
    char desc[255] = {};
    r.GetDesc(desc);
    EXPECT_STREQ(desc, "WorkPiece Slot");
}

TEST(WorkpieceSlotResult, NoLinesTwoCornersAndTheImageAfterThem)
{
    const std::vector<unsigned char> png = MakePng(3, 3, 9);
    Bytes p;
    // The image follows the corners directly, with no byte count in front of it, unlike the blocks
    // of the circle result.
    p.u32(0).u32(0).u32(2).zeros(80).bytes(png);  // image at 12 + 0 + 80
    SurfacePool pool;
    CKoDetectWorkPieceSlotResult r;
    ASSERT_EQ(r.SetResultData(p.ptr(), p.size(), pool.pool), 0);
    int n = -1;
    r.Get3DLineResult(n);
    EXPECT_EQ(n, 0);
    SKoNL2DPosition* c2 = r.Get2DConnerPointResult(n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(c2[0].nIndex, 0u);
    EXPECT_EQ(c2[1].nIndex, 1u);
    HeldSurface image;
    ASSERT_TRUE(r.GetSurface(&image.surface, nullptr));
    EXPECT_EQ(image.surface->GetData()[0], 9);
    // SetResultData takes no region for this result, so the image stays at the origin.
    EXPECT_EQ(image.surface->GetOrigin().x, 0);
    EXPECT_FALSE(r.GetSurface(nullptr, nullptr));
}

// Each case is decoded into an object that already holds a line and a corner, so the zero counts
// show that a failed decode drops the old data instead of leaving it readable.
TEST(WorkpieceSlotResult, PayloadsShorterThanTheirCountsAreRejectedEmpty)
{
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    // A line needs 96 bytes and a corner 40, so 95 and 39 miss by one. Even with no lines the
    // corner count has to be present.
    const Case cases[] = {
        {"no line count", Bytes().u32(0).data()},
        {"line cut short", Bytes().u32(0).u32(1).zeros(95).data()},
        {"no corner count", Bytes().u32(0).u32(1).zeros(96).data()},
        {"corner cut short", Bytes().u32(0).u32(0).u32(1).zeros(39).data()},
        {"huge line count", Bytes().u32(0).u32(0xffffffffu).zeros(100).data()},
    };
    Bytes good;
    good.u32(0).u32(1).zeros(96).u32(1).zeros(40);
    for (auto const& c : cases) {
        CKoDetectWorkPieceSlotResult r;
        ASSERT_EQ(r.SetResultData(good.ptr(), good.size(), nullptr), 0);
        std::vector<unsigned char> exact = c.bytes;
        EXPECT_EQ(r.SetResultData(exact.data(), static_cast<unsigned int>(exact.size()), nullptr), -1) << c.name;
        int lines = -1, corners = -1;
        r.Get2DLineResult(lines);
        r.Get3DConnerPointResult(corners);
        EXPECT_EQ(lines, 0) << c.name;
        EXPECT_EQ(corners, 0) << c.name;
    }
    // A null payload empties the result all the same; the valid flag is kept.
    CKoDetectWorkPieceSlotResult r;
    ASSERT_EQ(r.SetResultData(good.ptr(), good.size(), nullptr), 0);
    r.ValidResult(false);
    // Here a null payload answers -1 and empties the lists, while the circle result keeps its data
    // in the same situation. Code that handles both types cannot rely on one behaviour.
    EXPECT_EQ(r.SetResultData(nullptr, 0, nullptr), -1);
    int lines = -1;
    r.Get3DLineResult(lines);
    EXPECT_EQ(lines, 0);
    EXPECT_FALSE(r.IsValidResult());
}

}  // namespace
