// The laser result block: payload layout, lazy decoding, point formats,
// projection, after-processing and images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"
#include "results/laser_block.h"
#include "results/laser_payload.h"
#include "tarsa/status.h"

using namespace results_test;

namespace {

// The first and third numbers are the origin x and y that the image test expects on the decoded
// surfaces. The two regions use different origins, so a swap of left and right, or of x and y,
// shows up as a wrong value.
const SKoNLROIRect c_leftROI{11, 640, 22, 480};
const SKoNLROIRect c_rightROI{33, 640, 44, 480};

// Owns a surface pool and makes blocks over payloads.
class LaserBlockTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(KoCreateSurfacePool(&m_pSurfaces)); }
    void TearDown() override
    {
        // Blocks go first, because each was handed pointers to its holder's container and to the
        // surface pool. The holders follow, and the pool is released last.
        for (auto* block : m_blocks) {
            block->Release();
        }
        for (auto* holder : m_holders) {
            delete holder;
        }
        KoSafeRelease(&m_pSurfaces);
    }

    // Makes a block that is set up but not yet decoded; decoding starts with the first query. The
    // fixture keeps both the holder and the block until TearDown, so a test must not release what
    // it gets here. Passing false for withBlockPool hands the block a null pool.
    CKoTarsaDetectLaserBlock* Block(std::vector<unsigned char> const& payload, unsigned int fixDisparity = 7,
                                    bool withBlockPool = true)
    {
        auto* holder = new PayloadHolder(payload);
        m_holders.push_back(holder);
        CKoTarsaDetectLaserBlock* block = nullptr;
        // EXPECT is used because the ASSERT macros return without a value and do not compile in a
        // function that returns a pointer.
        EXPECT_TRUE(CKoTarsaDetectLaserBlock::CreateInstance(&block));
        double q[16];
        TestQMatrix(q);
        block->SetResultData(withBlockPool ? holder->pool() : nullptr, holder->container(), m_pSurfaces, c_leftROI,
                             c_rightROI, q, 1111, 2222, fixDisparity);
        m_blocks.push_back(block);
        return block;
    }

    // The result comes back untyped, so the cast holds only because the format requested here is
    // KoResultData3DPosition. Asking for a format other than the last one decodes the payload
    // again, so calling this is not a neutral read.
    static SKoNL3DPosition* Points(CKoTarsaDetectLaserBlock* block, int& count)
    {
        return static_cast<SKoNL3DPosition*>(block->Get3DResult(KoResultData3DPosition, count));
    }
    static SKoNL2DPosition* Pixels(CKoTarsaDetectLaserBlock* block, int& count)
    {
        return static_cast<SKoNL2DPosition*>(block->Get2DResult(KoResultData3DPosition, count));
    }

    IKoSurfacePool* m_pSurfaces = nullptr;
    std::vector<PayloadHolder*> m_holders;
    std::vector<CKoTarsaDetectLaserBlock*> m_blocks;
};

// One payload with what it must give: the code from Decode, the number of points and the x of the
// first point. firstX is compared only when count is above 0.
struct LayoutCase {
    const char* name;
    std::vector<unsigned char> payload;
    int code;
    int count;
    double firstX;
};

TEST_F(LaserBlockTest, PayloadLayoutCases)
{
    // A payload starts either directly with the count or with a marker word. After 0x01000000 two
    // more words precede the count, while after 0x05000003 the count comes next. A count larger
    // than the data refuses the whole frame: five records of 32 bytes need 160 bytes, 96 are
    // there, and the result is 0 points, not 3. Fewer than the four bytes of the first word count
    // as no payload, which has a code of its own.
    const std::vector<LayoutCase> cases = {
        {"zero count", Bytes().u32(0).data(), 0, 0, 0.0},
        {"marker with time words",
         Bytes().u32(0x01000000u).u32(0xAAAAAAAAu).u32(0xBBBBBBBBu).u32(2).point(9, 0, 1.5, 0, 500).point(
                    9, 0, 2.5, 0, 500).data(),
         0, 2, 1.5},
        {"marker without time words", Bytes().u32(0x05000003u).u32(1).point(9, 0, 3.5, 0, 500).data(), 0, 1, 3.5},
        {"five announced, three sent",
         Bytes().u32(5).point(1, 0, 1, 0, 500).point(2, 0, 2, 0, 500).point(3, 0, 3, 0, 500).data(),
         c_nKoPointDataTruncated, 0, 0.0},
        {"three bytes", std::vector<unsigned char>{1, 0, 0}, c_nKoResultNoPayload, 0, 0.0},
        {"marker, time words cut short", Bytes().u32(0x01000000u).u32(0).data(), c_nKoPointDataTruncated, 0, 0.0},
        {"marker, no count", Bytes().u32(0x01000000u).u32(0).u32(0).data(), c_nKoPointDataTruncated, 0, 0.0},
        {"huge count", Bytes().u32(0x00FFFFFFu).point(1, 0, 1, 0, 500).data(), c_nKoPointDataTruncated, 0, 0.0},
        {"record cut by one byte",
         [] {
             // A count word and one record make 4 + 32 = 36 bytes. Taking one off leaves 35, the
             // smallest possible shortage.
             auto b = Bytes().u32(1).point(1, 0, 1, 0, 500).data();
             b.pop_back();
             return b;
         }(),
         c_nKoPointDataTruncated, 0, 0.0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        CKoTarsaDetectLaserBlock* block = Block(c.payload);
        EXPECT_EQ(block->Decode(KoResultData3DPosition), c.code);
        // Starting at -1 makes a call that leaves the count unwritten fail, since 0 is a valid
        // expectation here.
        int count = -1;
        SKoNL3DPosition* points = Points(block, count);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(block->GetOriPointCount(), static_cast<unsigned int>(c.count));
        // The zero count case takes neither branch: its code is 0 and it has no points, so whether
        // its pointer is null is left open.
        if (c.count > 0) {
            ASSERT_NE(points, nullptr);
            EXPECT_DOUBLE_EQ(points[0].x, c.firstX);
        } else if (c.code != 0) {
            EXPECT_EQ(points, nullptr);
        }
    }
}

// Detects a second decoding by writing into the block's own array: the written value survives as
// long as the cached result is handed out, and vanishes once the payload is read again.
TEST_F(LaserBlockTest, SameFormatAndEqualParametersDoNotDecodeAgain)
{
    CKoTarsaDetectLaserBlock* block = Block(LaserPayload({{1, 2, 500}, {3, 4, 500}}));
    int count = 0;
    SKoNL3DPosition* points = Points(block, count);
    ASSERT_EQ(count, 2);
    points[0].x = 12345.0;  // a second decoding would overwrite it

    EXPECT_EQ(Points(block, count), points);
    EXPECT_EQ(points[0].x, 12345.0);

    SKoLaserResultAfterProcParam equal;
    equal.XOffset = 5e-9;  // within the tolerance
    equal.Setting5 = 0;    // never compared
    block->ProcessData(equal);
    Points(block, count);
    EXPECT_EQ(points[0].x, 12345.0);

    // A real change of the offset has to start from the payload again. The results are 1 + 1 = 2
    // and 3 + 1 = 4; shifting the cached array instead would give 12346 for the first point.
    SKoLaserResultAfterProcParam shifted;
    shifted.XOffset = 1.0;
    block->ProcessData(shifted);
    points = Points(block, count);
    ASSERT_EQ(count, 2);
    EXPECT_DOUBLE_EQ(points[0].x, 2.0);
    EXPECT_DOUBLE_EQ(points[1].x, 4.0);
    // The second value starts at -1 so that the 0 expected below proves it was written.
    double xOffset = 0, secondOffset = -1;
    EXPECT_EQ(block->GetXOffset(xOffset, secondOffset), 0);
    EXPECT_EQ(xOffset, 1.0);
    EXPECT_EQ(secondOffset, 0.0);
}

// The block holds one decoded format at a time, so changing to another format and back must read
// the payload twice more.
TEST_F(LaserBlockTest, AnotherFormatDecodesAgainAndSoDoesTheWayBack)
{
    CKoTarsaDetectLaserBlock* block = Block(LaserPayload({{1.25, 2, 500}}));
    IKoSurface* left = nullptr;
    IKoSurface* right = nullptr;
    EXPECT_TRUE(block->QuerySurface(&left, &right));  // decodes format 0
    int count = 0;
    SKoNL3DPosition* points = Points(block, count);
    // This mark must be gone at the end. If the block kept the old array for format 0 across the
    // change of format, the last check would see 999 instead of 1.25.
    points[0].x = 999.0;

    auto* floats = static_cast<SKoNLPointXYZ*>(block->Get3DResult(KoResultDataPointXYZ, count));
    ASSERT_EQ(count, 1);
    EXPECT_FLOAT_EQ(floats[0].x, 1.25f);

    // Going back to format 0 through the surface query makes this call do the decoding, and Points
    // then finds the format already current. The pointer is fetched anew, because the earlier one
    // belongs to a replaced decoding.
    block->QuerySurface(&left, &right);
    points = Points(block, count);
    EXPECT_DOUBLE_EQ(points[0].x, 1.25);
}

// Each format: the 3D record at its stride with x, y, z at its precision and
// the further words 0; the 2D array right after the 3D records.
TEST_F(LaserBlockTest, EveryFormatCarriesTheSameCoordinatesAndPixels)
{
    // size3D is the expected stride in bytes; doubles says whether the three coordinates take 8
    // bytes each or 4.
    struct FormatCase {
        EKoResultDataType type;
        size_t size3D;
        bool doubles;
    };
    // These are the formats whose records begin with x. KoResultData3DPosition is left out because
    // its records begin with two 32-bit words, which would put x at byte 8; other tests check it.
    const FormatCase formats[] = {
        {KoResultData3DPointF, 12, false},     {KoResultDataPointXYZ, 16, false},
        {KoResultDataPointXYZRGBA, 16, false}, {KoResultDataPointXYZGray, 16, false},
        {KoResultDataPointXYZI, 32, false},    {KoResultDataPointRGBA_D, 32, true},
    };
    const std::vector<TestPoint> input = {{10, -20, 500}, {0.5, 0.25, 1000}, {-3, 7, 250}};
    for (auto const& f : formats) {
        SCOPED_TRACE(static_cast<int>(f.type));
        CKoTarsaDetectLaserBlock* block = Block(LaserPayload(input));
        int count = 0;
        auto* base3D = static_cast<unsigned char*>(block->Get3DResult(f.type, count));
        ASSERT_EQ(count, 3);
        int count2D = 0;
        auto* pixels = static_cast<SKoNL2DLRPoint*>(block->Get2DResult(f.type, count2D));
        ASSERT_EQ(count2D, 3);
        // Fixes the shared layout of both arrays. For the 12-byte format the pixels start 36 bytes
        // after the first point, with no gap. It also shows that asking for the pixels did not
        // move the points.
        EXPECT_EQ(reinterpret_cast<unsigned char*>(pixels), base3D + 3 * f.size3D);
        for (size_t i = 0; i < input.size(); ++i) {
            unsigned char const* record = base3D + i * f.size3D;
            double xyz[3];
            for (int k = 0; k < 3; ++k) {
                if (f.doubles) {
                    // Copying the bytes out reads a coordinate at any offset without treating the
                    // record as another type.
                    std::memcpy(&xyz[k], record + 8 * k, 8);
                } else {
                    float v;
                    std::memcpy(&v, record + 4 * k, 4);
                    xyz[k] = v;
                }
            }
            EXPECT_NEAR(xyz[0], input[i].x, 1e-6);
            EXPECT_NEAR(xyz[1], input[i].y, 1e-6);
            EXPECT_NEAR(xyz[2], input[i].z, 1e-6);
            // Coordinates fill the first 24 or 12 bytes and everything after them must be zero.
            // For the 12-byte format the loop has nothing to check.
            const size_t coords = f.doubles ? 24 : 12;
            for (size_t b = coords; b < f.size3D; ++b) {
                EXPECT_EQ(record[b], 0) << "further word byte " << b;
            }
        }
        // (10, -20, 500) projects to (340, 200) and (147, 200), see the
        // projection test.
        EXPECT_EQ(pixels[0].left.x, 340);
        EXPECT_EQ(pixels[0].left.y, 200);
        EXPECT_EQ(pixels[0].right.x, 147);
        EXPECT_EQ(pixels[0].right.y, 200);
    }
}

// Expected pixels worked out by hand from the test Q matrix: at z = 500 the
// disparity is 1000 / (500 * 0.01) = 200 and the scale 0.01 * 200 = 2, so
// u = 2x + 320, v = 2y + 240; the right x is u - 200 plus the fixed
// disparity; rounding adds 0.5 and truncates toward zero.
TEST_F(LaserBlockTest, ProjectionMatchesIndependentlyComputedPixels)
{
    struct ProjectionCase {
        TestPoint point;
        unsigned int fixDisparity;
        SKoNL2DPoint left;
        SKoNL2DPoint right;
    };
    // Take (-162, -121, 500): u = -324 + 320 = -4, plus 0.5 is -3.5, which truncates to -3, and v
    // = -2 gives -1.5 and then -1. On the right, -4 - 200 + 0.5 = -203.5 becomes -203, and adding
    // 7 gives -196. Negative pixels are therefore ordinary results. In the wrapping case 140 plus
    // 0xFFFFFFFF is 139 in 32 bits.
    const ProjectionCase cases[] = {
        {{10, -20, 500}, 7, {340, 200}, {147, 200}},
        {{10.3, 0.2, 500}, 7, {341, 240}, {148, 240}},        // 340.6 + 0.5 -> 341
        {{-162, -121, 500}, 7, {-3, -1}, {-196, -1}},         // -3.5 truncates to -3
        {{0, 0, 1000}, 0, {320, 240}, {220, 240}},            // disparity 100, scale 1
        {{10, -20, 500}, 0xFFFFFFFFu, {340, 200}, {139, 200}},  // fixed disparity wraps
        {{5, 5, 0}, 7, {-1, -1}, {-1, -1}},                   // z = 0: no image position
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.point.x);
        CKoTarsaDetectLaserBlock* block = Block(LaserPayload({c.point}), c.fixDisparity);
        int count = 0;
        SKoNL2DPosition* pixels = Pixels(block, count);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(pixels[0].left.x, c.left.x);
        EXPECT_EQ(pixels[0].left.y, c.left.y);
        EXPECT_EQ(pixels[0].right.x, c.right.x);
        EXPECT_EQ(pixels[0].right.y, c.right.y);
        EXPECT_EQ(pixels[0].nIndex, 0u);
    }
}

// Calls the projection directly, without a block, to reach a matrix that the fixture never passes.
TEST(LaserProjection, NoFiniteDisparityGivesTheNoPixelMarker)
{
    double q[16];
    TestQMatrix(q);
    // The disparity is divided by z times this element, so a zero here leaves no finite disparity
    // at any z.
    q[14] = 0.0;
    SKoNL3DPosition point{0, 0, 1.0, 2.0, 500.0};
    // Both points start at 5, so the -1 checked below must have been written by the failing call.
    SKoNL2DPoint left{5, 5};
    SKoNL2DPoint right{5, 5};
    EXPECT_FALSE(KoMatrixUtils::Calc2DFrom3D(q, point, left, right, 3));
    EXPECT_EQ(left.x, -1);
    EXPECT_EQ(right.y, -1);
    // The matrix is restored first, because the saturation case needs a finite disparity. At z =
    // 500 the scale is 2, so u is about 2e30: finite, but far above the 32-bit range.
    TestQMatrix(q);
    SKoNL3DPointF huge{1e30f, 0.0f, 500.0f};  // beyond 32 bits: saturates
    EXPECT_TRUE(KoMatrixUtils::Calc2DFrom3D(q, huge, left, right, 0));
    EXPECT_EQ(left.x, INT32_MAX);
}

// low and high go to all three axes, and flags decide which axis is tested. kept speaks of the
// point given here, secondKept of the fixed second record.
struct FilterCase {
    const char* name;
    uint32_t flags;
    double low;
    double high;
    TestPoint point;
    uint32_t flipY;
    double xOffset;
    bool kept;
    bool secondKept;
};

// Keep removes values on a bound, while drop removes them together with the inside. With range 4
// to 6, y = 4 is lost under either flag. When both are set drop wins: the second record with y =
// 100 stays, though keep alone would remove it. The offset comes before the x test: 0 + 5 = 5 is
// inside and 1 + 5 = 6 is on the bound, so both go. The flip comes after the y test, so y = -5 is
// judged as -5 and not as 5.
TEST_F(LaserBlockTest, RangeFiltersAndFlip)
{
    // The second record (1, 100, 100) shows that a dropped slot is
    // overwritten by the next kept point.
    const FilterCase cases[] = {
        {"y keep+drop, y on the low bound", 0x03, 4, 6, {0, 4, 500}, 0, 0, false, true},
        {"y drop, y on the high bound", 0x02, 4, 6, {0, 6, 500}, 0, 0, false, true},
        {"y drop, y outside", 0x02, 4, 6, {0, 7, 500}, 0, 0, true, true},
        {"y keep, y on the low bound", 0x01, 4, 6, {0, 4, 500}, 0, 0, false, false},
        {"y keep, y inside", 0x01, 4, 6, {0, 5, 500}, 0, 0, true, false},
        {"z drop, z on the low bound", 0x20, 400, 600, {0, 0, 400}, 0, 0, false, true},
        {"z keep, z inside", 0x10, 400, 600, {0, 0, 500}, 0, 0, true, false},
        {"z keep, z outside", 0x10, 400, 450, {0, 0, 500}, 0, 0, false, false},
        {"x keep, x outside", 0x100, 4, 6, {7, 0, 500}, 0, 0, false, false},
        {"x drop, x inside", 0x200, 4, 6, {5, 0, 500}, 0, 0, false, true},
        {"x drop sees the shifted x", 0x200, 4, 6, {0, 0, 500}, 0, 5, false, false},
        {"meaningless bit", 0x04, 4, 6, {0, 5, 500}, 0, 0, true, true},
        {"flip: y keep tests the unflipped y", 0x01, 4, 6, {0, 5, 500}, 1, 0, true, false},
        {"flip: negative y outside the range", 0x01, 4, 6, {0, -5, 500}, 1, 0, false, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        CKoTarsaDetectLaserBlock* block = Block(LaserPayload({c.point, {1, 100, 100}}));
        SKoLaserResultAfterProcParam param;
        param.FilterFlags = c.flags;
        // All axes get the same bounds, so a flag that acted on the wrong axis would change which
        // points remain.
        param.YRange[0] = param.ZRange[0] = param.XRange[0] = c.low;
        param.YRange[1] = param.ZRange[1] = param.XRange[1] = c.high;
        param.FlipY = c.flipY;
        param.XOffset = c.xOffset;
        block->ProcessData(param);
        int count = 0;
        SKoNL3DPosition* points = Points(block, count);
        const bool secondKept = c.secondKept;
        const int expected = (c.kept ? 1 : 0) + (secondKept ? 1 : 0);
        ASSERT_EQ(count, expected);
        if (c.kept) {
            // The sign changes only after the filter has decided, so a kept point with y = 5 comes
            // out as -5.
            EXPECT_DOUBLE_EQ(points[0].y, c.flipY == 1 ? -c.point.y : c.point.y);
            EXPECT_EQ(points[0].nIndex, 0u);
        } else if (secondKept) {
            EXPECT_DOUBLE_EQ(points[0].z, 100.0);  // the second record took the first slot
            EXPECT_EQ(points[0].nIndex, 0u);
        }
    }
}

TEST_F(LaserBlockTest, ReferenceLineCorrectsAfterProjectingAndDropsOutsideItsBand)
{
    // Swaps x and y; z' = (100 - z) * 2; band |x'| <= 1.5 around 0.
    SKoLaserResultAfterProcParam param;
    param.EnableRefLine = true;
    // The rows are applied one by one to (10, 1, 500): x' = 1, y' = 10, and the third row passes
    // 500 on to the height formula, which gives (100 - 500) * 2 = -800. The second point gets x' =
    // 2 and falls outside the band of 1.5.
    const double rotation[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(param.RefLine.Rotation, rotation, sizeof(rotation));
    param.RefLine.BaseHeight = 100;
    param.RefLine.HeightScale = 2;
    param.RefLine.FakeFilterCenter = 0;
    param.RefLine.FakeFilterRange = 1.5;

    CKoTarsaDetectLaserBlock* block = Block(LaserPayload({{10, 1, 500}, {1, 2, 30}}));
    block->ProcessData(param);
    int count = 0;
    SKoNL3DPosition* points = Points(block, count);
    ASSERT_EQ(count, 1);  // the first point corrects to x' = 1, the second to x' = 2
    EXPECT_DOUBLE_EQ(points[0].x, 1.0);
    EXPECT_DOUBLE_EQ(points[0].y, 10.0);
    EXPECT_DOUBLE_EQ(points[0].z, (100.0 - 500.0) * 2.0);
    SKoNL2DPosition* pixels = Pixels(block, count);
    EXPECT_EQ(pixels[0].left.x, 340);  // projected from the uncorrected (10, 1, 500)
    // The y pixel is 2 * 1 + 240 = 242, from the y before the axes were swapped. Pixels must keep
    // pointing at the place in the camera image, whatever the correction does to the point.
    EXPECT_EQ(pixels[0].left.y, 242);
}

TEST_F(LaserBlockTest, FormatZeroCarriesTheSecondWordAndNumbersKeptPoints)
{
    // Only the middle record, y = 5, lies within 4 to 6 and is dropped. That opens a gap between
    // the record numbers and the numbers of the kept points.
    CKoTarsaDetectLaserBlock* block = Block(LaserPayload({{0, 10, 500}, {0, 5, 500}, {0, 11, 500}}));
    SKoLaserResultAfterProcParam param;
    param.FilterFlags = 0x02;
    param.YRange[0] = 4;
    param.YRange[1] = 6;
    block->ProcessData(param);
    int count = 0;
    SKoNL3DPosition* points = Points(block, count);
    SKoNL2DPosition* pixels = Pixels(block, count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(points[0].nIndex, 0u);
    EXPECT_EQ(points[1].nIndex, 1u);
    EXPECT_EQ(pixels[1].nIndex, 1u);
    // The second word is copied from the record unchanged, so it still tells which record a point
    // came from, while nIndex counts the kept points without gaps.
    EXPECT_EQ(points[0].nReserved, 0xC0DE0000u);
    EXPECT_EQ(points[1].nReserved, 0xC0DE0002u);  // the third record, second kept
}

TEST_F(LaserBlockTest, ProfileLongerThan2048PointsIsKeptWhole)
{
    // x runs from 0 to 2999, so a point's value equals its position and the last element shows
    // whether the tail of a long profile was lost or moved.
    std::vector<TestPoint> input;
    for (int i = 0; i < 3000; ++i) {
        input.push_back({static_cast<double>(i), 0, 500});
    }
    for (EKoResultDataType type : {KoResultData3DPosition, KoResultData3DPointF, KoResultDataPointRGBA_D}) {
        CKoTarsaDetectLaserBlock* block = Block(LaserPayload(input));
        int count = 0;
        void* points = block->Get3DResult(type, count);
        ASSERT_EQ(count, 3000);
        // The pointer type is only a carrier and is cast again for each format: format 0 pixels
        // have an index in front of the two positions, the other formats do not.
        auto* pixels = static_cast<SKoNL2DPoint*>(block->Get2DResult(type, count));
        if (type == KoResultData3DPosition) {
            EXPECT_DOUBLE_EQ(static_cast<SKoNL3DPosition*>(points)[2999].x, 2999.0);
            EXPECT_EQ(reinterpret_cast<SKoNL2DPosition*>(pixels)[2999].left.x, 2 * 2999 + 320);
        } else if (type == KoResultData3DPointF) {
            EXPECT_FLOAT_EQ(static_cast<SKoNL3DPointF*>(points)[2999].x, 2999.0f);
            EXPECT_EQ(reinterpret_cast<SKoNL2DLRPoint*>(pixels)[2999].left.x, 2 * 2999 + 320);
        } else {
            EXPECT_DOUBLE_EQ(static_cast<SKoNLPointRGBA_D*>(points)[2999].x, 2999.0);
            // Left is 2 * 2999 + 320 = 6318, so right is 6318 - 200 + 7 = 6125.
            EXPECT_EQ(reinterpret_cast<SKoNL2DLRPoint*>(pixels)[2999].right.x, 2 * 2999 + 320 - 200 + 7);
        }
    }
}

TEST_F(LaserBlockTest, WithoutAWorkBufferNoPointsAreReported)
{
    // The last argument leaves the block pool null, so the block has nowhere to put decoded points
    // although the payload itself is complete. The caller must see null and 0.
    CKoTarsaDetectLaserBlock* block = Block(LaserPayload({{1, 2, 500}}), 7, false);
    int count = -1;
    EXPECT_EQ(block->Get3DResult(KoResultData3DPosition, count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(LaserBlockTest, ImagesArePlacedAtTheRegionOrigins)
{
    const auto png = GreyPng(m_pSurfaces, 8, 4, 77);
    ASSERT_FALSE(png.empty());
    Bytes tail;
    // The left image comes first and the right one directly after it. They differ in size and grey
    // value, so a swap would be noticed.
    tail.bytes(ImageBlock(png)).bytes(ImageBlock(GreyPng(m_pSurfaces, 6, 3, 88)));
    CKoTarsaDetectLaserBlock* block = Block(LaserPayload({{1, 2, 500}}, tail.data()));
    IKoSurface* left = nullptr;
    IKoSurface* right = nullptr;
    EXPECT_TRUE(block->QuerySurface(&left, &right));
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    // The width is that of the encoded image, 8, not the 640 of the region; the region supplies
    // only the origin here.
    EXPECT_EQ(left->GetWidth(), 8);
    EXPECT_EQ(left->GetOrigin().x, 11);
    EXPECT_EQ(left->GetOrigin().y, 22);
    EXPECT_EQ(right->GetWidth(), 6);
    EXPECT_EQ(right->GetOrigin().x, 33);
    EXPECT_EQ(right->GetOrigin().y, 44);
    EXPECT_EQ(right->GetData()[0], 88);
    // QuerySurface hands out references that the caller owns. They are given back here, before
    // TearDown releases the surface pool.
    KoSafeRelease(&left);
    KoSafeRelease(&right);
}

TEST_F(LaserBlockTest, ImageBlocksThatDoNotFitStopDecoding)
{
    const auto png = GreyPng(m_pSurfaces, 8, 4, 77);
    struct ImageCase {
        const char* name;
        std::vector<unsigned char> tail;
        bool left;
        bool right;
    };
    // Each image is preceded by its length. A length beyond the remaining bytes ends the image
    // decoding, but a left image already decoded stays. A length of 0 only skips that image, so
    // the right one is still read. 0xFFFFFFFF matters because adding it to a 32-bit offset would
    // wrap around and look small.
    const std::vector<ImageCase> cases = {
        {"left length beyond the payload", Bytes().u32(static_cast<uint32_t>(png.size()) + 1).bytes(png).data(),
         false, false},
        {"right length beyond the payload",
         Bytes().bytes(ImageBlock(png)).u32(0xFFFFFFFFu).bytes(png).data(), true, false},
        {"empty left, right present", Bytes().u32(0).bytes(ImageBlock(png)).data(), false, true},
        {"only four bytes left", Bytes().u32(static_cast<uint32_t>(png.size())).data(), false, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        CKoTarsaDetectLaserBlock* block = Block(LaserPayload({{1, 2, 500}}, c.tail));
        IKoSurface* left = nullptr;
        IKoSurface* right = nullptr;
        // The return value is not checked, since the two pointers alone tell which images were
        // decoded.
        block->QuerySurface(&left, &right);
        EXPECT_EQ(left != nullptr, c.left);
        EXPECT_EQ(right != nullptr, c.right);
        KoSafeRelease(&left);
        KoSafeRelease(&right);
    }
}

TEST_F(LaserBlockTest, FrameWithoutPointsDecodesNoImages)
{
    const auto png = GreyPng(m_pSurfaces, 8, 4, 77);
    // The count is 0 but a valid image block follows it, so the null surfaces below come from the
    // missing points and not from missing data.
    CKoTarsaDetectLaserBlock* block = Block(LaserPayload({}, Bytes().bytes(ImageBlock(png)).data()));
    IKoSurface* left = nullptr;
    IKoSurface* right = nullptr;
    // The query still succeeds, so a caller has to test the pointers and not rely on the return
    // value.
    EXPECT_TRUE(block->QuerySurface(&left, &right));
    EXPECT_EQ(left, nullptr);
    EXPECT_EQ(right, nullptr);
}

TEST_F(LaserBlockTest, ClearedBlockYieldsNoPoints)
{
    CKoTarsaDetectLaserBlock* block = Block(LaserPayload({{1, 2, 500}}));
    int count = 0;
    // Decoding before the clear matters: the next query asks for the same format with the same
    // parameters, so a leftover cached result would be returned as 1 point.
    Points(block, count);
    ASSERT_EQ(count, 1);
    block->ClearResource();
    Points(block, count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(block->GetTimeStamp(), 0u);
    // count serves only as storage for the output argument, and the language allows an int to be
    // accessed as its unsigned counterpart. The returned value is what is checked.
    EXPECT_EQ(block->GetDValue(*reinterpret_cast<unsigned int*>(&count)), 0xFFFFFFFFu);
    // The frame index is wider than 32 bits but holds the 32-bit all-ones value, not the 64-bit
    // one.
    EXPECT_EQ(block->GetFrameIdx(), 4294967295ull);
    // GetDesc is given no size, so the buffer has to be large enough for whatever text it writes.
    char desc[255];
    block->GetDesc(desc);
    EXPECT_STREQ(desc, "Laser");
}

}  // namespace
