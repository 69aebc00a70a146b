// The pooled laser result: fast and slow paths, images, lazy decoding,
// format 1 and the fixed answers.
#include <gtest/gtest.h>

#include <vector>

#include "fixtures.h"
#include "results/laser_payload.h"
#include "results/laser_result.h"
#include "tarsa/status.h"

using namespace results_test;

namespace {

// Feeds hand-built payloads to laser results and reads back points, pixels and images.
// SetResultData accepts even a truncated payload, because the points are decoded only at the first
// Decode, Get2DResult or Get3DResult call. They are then kept until ProcessResult brings different
// parameters or ClearResource drops the payload. With default parameters the decoding takes a fast
// path; a flip or a filter sends it down a slow one, which has its own error code and point
// numbering. Two of the tests run one payload through both paths.
const SKoNLROIRect c_leftROI{5, 100, 6, 100};
// The first and third numbers come back as the origin of that side's surface. All four origin
// values differ, so mixed-up sides or axes would show.
const SKoNLROIRect c_rightROI{7, 100, 8, 100};

class LaserResultTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(KoCreateSurfacePool(&m_pSurfaces)); }
    void TearDown() override
    {
        // The results go first because they were given containers from the holders and the surface
        // pool, which are let go after them.
        for (auto* result : m_results) {
            result->Release();
        }
        for (auto* holder : m_holders) {
            delete holder;
        }
        KoSafeRelease(&m_pSurfaces);
    }

    CKoDetectLaserResult* Result(std::vector<unsigned char> const& payload)
    {
        // The payload is read only when a test asks for points, after this method has returned, so
        // the holder is kept until TearDown.
        auto* holder = new PayloadHolder(payload);
        m_holders.push_back(holder);
        auto* result = new CKoDetectLaserResult();
        double q[16];
        TestQMatrix(q);
        // The 10 and 20 are the time stamp and the frame index that FixedAnswers reads back.
        EXPECT_EQ(result->SetResultData(holder->container(), m_pSurfaces, c_leftROI, c_rightROI, q, 10, 20, 7), 0);
        m_results.push_back(result);
        return result;
    }

    static SKoNL3DPosition* Points(CKoDetectLaserResult* result, int& count,
                                   EKoResultDataType type = KoResultData3DPosition)
    {
        return static_cast<SKoNL3DPosition*>(result->Get3DResult(type, count));
    }
    static SKoNL2DPosition* Pixels(CKoDetectLaserResult* result, int& count,
                                   EKoResultDataType type = KoResultData3DPosition)
    {
        return static_cast<SKoNL2DPosition*>(result->Get2DResult(type, count));
    }

    IKoSurfacePool* m_pSurfaces = nullptr;
    std::vector<PayloadHolder*> m_holders;
    std::vector<CKoDetectLaserResult*> m_results;
};

TEST_F(LaserResultTest, FrameWithoutPointsStillCarriesBothImages)
{
    // The images have different sizes, so the width of 5 checked below proves that the second
    // block became the right surface.
    const auto left = GreyPng(m_pSurfaces, 4, 4, 1);
    const auto right = GreyPng(m_pSurfaces, 5, 5, 2);
    CKoDetectLaserResult* result = Result(LaserPayload({}, Bytes().bytes(ImageBlock(left)).bytes(ImageBlock(right)).data()));
    int count = -1;
    Points(result, count);
    EXPECT_EQ(count, 0);
    IKoSurface* l = nullptr;
    IKoSurface* r = nullptr;
    EXPECT_TRUE(result->GetSurface(&l, &r));
    ASSERT_NE(l, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(l->GetOrigin().x, 5);
    EXPECT_EQ(l->GetOrigin().y, 6);
    EXPECT_EQ(r->GetWidth(), 5);
    EXPECT_EQ(r->GetOrigin().y, 8);
    KoSafeRelease(&l);
    KoSafeRelease(&r);
}

// Without after-processing the fast path keeps the payload's point numbers;
// the slow path (forced by FlipY on a profile at y = 0) numbers kept points.
TEST_F(LaserResultTest, FastAndSlowPathGiveIdenticalCoordinates)
{
    std::vector<TestPoint> input;
    for (int i = 0; i < 50; ++i) {
        // With y at 0 the flip changes nothing but the sign of zero, so the slow path can be
        // forced and its coordinates still compared for exact equality.
        input.push_back({i * 0.75 - 10, 0.0, 400.0 + i});
    }
    CKoDetectLaserResult* fast = Result(LaserPayload(input));
    CKoDetectLaserResult* slow = Result(LaserPayload(input));
    SKoLaserResultAfterProcParam flip;
    flip.FlipY = 1;
    EXPECT_EQ(slow->ProcessResult(flip), 0);

    int fastCount = 0;
    int slowCount = 0;
    SKoNL3DPosition* fastPoints = Points(fast, fastCount);
    SKoNL3DPosition* slowPoints = Points(slow, slowCount);
    // The pixel calls overwrite both counts, so the assertions below check the number of pixels,
    // which also bounds the loop over the points.
    SKoNL2DPosition* fastPixels = Pixels(fast, fastCount);
    SKoNL2DPosition* slowPixels = Pixels(slow, slowCount);
    ASSERT_EQ(fastCount, 50);
    ASSERT_EQ(slowCount, 50);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(fastPoints[i].x, slowPoints[i].x);
        EXPECT_EQ(fastPoints[i].y, slowPoints[i].y);  // -0.0 == 0.0
        EXPECT_EQ(fastPoints[i].z, slowPoints[i].z);
        EXPECT_EQ(fastPixels[i].left.x, slowPixels[i].left.x);
        EXPECT_EQ(fastPixels[i].left.y, slowPixels[i].left.y);
        EXPECT_EQ(fastPixels[i].right.x, slowPixels[i].right.x);
        EXPECT_EQ(fastPixels[i].right.y, slowPixels[i].right.y);
        // The payload numbers its points from 100. Point 3 is thus 103 on the fast path and 3 on
        // the slow one, while the fast path leaves the number in its pixels at 0. Code that
        // matches pixels to points must go by array position, not by nIndex.
        EXPECT_EQ(fastPoints[i].nIndex, 100u + static_cast<unsigned>(i));
        EXPECT_EQ(slowPoints[i].nIndex, static_cast<unsigned>(i));
        EXPECT_EQ(fastPixels[i].nIndex, 0u);
        EXPECT_EQ(slowPixels[i].nIndex, static_cast<unsigned>(i));
    }
}

TEST_F(LaserResultTest, EqualParametersKeepTheDecodingAndAnXOffsetShiftsEveryPoint)
{
    CKoDetectLaserResult* result = Result(LaserPayload({{1, 2, 500}, {3, 4, 500}, {5, 6, 500}}));
    int count = 0;
    SKoNL3DPosition* points = Points(result, count);
    ASSERT_EQ(count, 3);
    // Copied by value, because the next decoding may write into the same array.
    const double before[3] = {points[0].x, points[1].x, points[2].x};
    points[1].y = -777.0;  // a new decoding would overwrite it

    SKoLaserResultAfterProcParam equal;
    EXPECT_EQ(result->ProcessResult(equal), 0);
    points = Points(result, count);
    EXPECT_EQ(points[1].y, -777.0);

    SKoLaserResultAfterProcParam shifted;
    shifted.XOffset = 1.0;
    shifted.SecondOffset = 0.5;
    result->ProcessResult(shifted);
    points = Points(result, count);
    ASSERT_EQ(count, 3);
    // The shift is 1.0 and not 1.5: SecondOffset does not move x here and is only seen again
    // through GetOffsetValue. The planted -777 has turned back into 4, which proves that the
    // points were decoded anew.
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(points[i].x, before[i] + 1.0);
    }
    EXPECT_EQ(points[1].y, 4.0);
    double xOffset = 0, secondOffset = 0;
    result->GetOffsetValue(xOffset, secondOffset);
    EXPECT_EQ(xOffset, 1.0);
    EXPECT_EQ(secondOffset, 0.5);
}

TEST_F(LaserResultTest, TruncatedPayloadIsNotRetriedAndReportsTheSameCount)
{
    // The count announces five points but only two records follow. Neither path hands out those
    // two; both report a count of 0.
    const auto truncated = Bytes().u32(5).point(1, 0, 1, 0, 500).point(2, 0, 2, 0, 500).data();
    CKoDetectLaserResult* fast = Result(truncated);
    // The error is returned once. A later call gives 0 although there are no points, so a caller
    // that missed the first return value has only the count to go by.
    EXPECT_EQ(fast->Decode(KoResultData3DPosition), c_nKoResultTruncated);
    EXPECT_EQ(fast->Decode(KoResultData3DPosition), 0);  // not tried again
    int count = -1;
    Points(fast, count);
    EXPECT_EQ(count, 0);

    CKoDetectLaserResult* slow = Result(truncated);
    SKoLaserResultAfterProcParam filtered;
    // The filter forces the slow path, which reports the same truncation with a different code.
    filtered.FilterFlags = 0x02;
    slow->ProcessResult(filtered);
    EXPECT_EQ(slow->Decode(KoResultData3DPosition), c_nKoPointDataTruncated);
    count = -1;
    Points(slow, count);
    EXPECT_EQ(count, 0);

    CKoDetectLaserResult* unreadable = Result(Bytes().u32(0).data());
    unreadable->ClearResource();  // drops the container
    EXPECT_EQ(unreadable->Decode(KoResultData3DPosition), c_nKoResultNoPayload);
}

// A format-1 request yields the arrays the result hands out, decoded with
// both pixels and the after-processing.
TEST_F(LaserResultTest, FormatOneYieldsTheFormatZeroArraysFullyDecoded)
{
    CKoDetectLaserResult* result = Result(LaserPayload({{10, -20, 500}, {0, 50, 500}}));
    SKoLaserResultAfterProcParam param;
    // The filter removes what lies inside the range: with 40 to 60 the point at y = 50 is dropped
    // and the one at y = -20 stays, so x = 10 is the only point left.
    param.FilterFlags = 0x02;
    param.YRange[0] = 40;
    param.YRange[1] = 60;
    result->ProcessResult(param);
    int count = 0;
    SKoNL3DPosition* points = Points(result, count, KoResultData3DPointF);
    SKoNL2DPosition* pixels = Pixels(result, count, KoResultData3DPointF);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(points[0].x, 10.0);
    EXPECT_EQ(pixels[0].left.x, 340);
    EXPECT_EQ(pixels[0].left.y, 200);
    EXPECT_EQ(pixels[0].right.x, 147);
}

TEST_F(LaserResultTest, OtherFormatsDecodeNothing)
{
    CKoDetectLaserResult* result = Result(LaserPayload({{1, 2, 500}}));
    // A refused format returns -1 and a null array, and the count is set to 0, not left at -1. It
    // does not mark the payload as decoded, so the format 0 request that follows still finds its
    // point.
    EXPECT_EQ(result->Decode(KoResultDataPointXYZ), -1);
    int count = -1;
    EXPECT_EQ(result->Get3DResult(KoResultDataPointXYZ, count), nullptr);
    EXPECT_EQ(count, 0);
    Points(result, count);
    EXPECT_EQ(count, 1);
}

TEST_F(LaserResultTest, ClearingDropsThePayloadButKeepsTheStorage)
{
    std::vector<TestPoint> input(100, TestPoint{1, 2, 500});
    CKoDetectLaserResult* result = Result(LaserPayload(input));
    int count = 0;
    SKoNL3DPosition* before = Points(result, count);
    ASSERT_EQ(count, 100);
    result->ClearResource();
    EXPECT_EQ(result->GetTimeStamp(), 0u);
    EXPECT_EQ(result->GetFrameIndex(), 0u);
    Points(result, count);
    EXPECT_EQ(count, 0);

    // Refilled with a frame of the same size, the arrays are reused.
    PayloadHolder again(LaserPayload(input));
    double q[16];
    TestQMatrix(q);
    result->SetResultData(again.container(), m_pSurfaces, c_leftROI, c_rightROI, q, 1, 2, 0);
    // The same address means that the storage was reused. A pointer kept from before ClearResource
    // would therefore show the new frame's points.
    EXPECT_EQ(Points(result, count), before);
    EXPECT_EQ(count, 100);
}

TEST_F(LaserResultTest, FixedAnswers)
{
    CKoDetectLaserResult* result = Result(LaserPayload({}));
    unsigned int untouched = 1234;
    EXPECT_EQ(result->GetDValue(untouched), 0xFFFFFFFFu);
    EXPECT_EQ(untouched, 1234u);
    // GetFrameIdx gives this fixed value whatever was passed in, while GetFrameIndex gives the 20
    // from SetResultData.
    EXPECT_EQ(result->GetFrameIdx(), 4294967295ull);
    EXPECT_EQ(result->GetType(), 0u);
    EXPECT_EQ(result->GetTimeStamp(), 10u);
    EXPECT_EQ(result->GetFrameIndex(), 20u);
    // Starts as true so that the false below can only come from GetSwingAngle writing it.
    bool valid = true;
    EXPECT_EQ(result->GetSwingAngle(valid), 0.0f);
    EXPECT_FALSE(valid);
    EXPECT_TRUE(result->IsFinish());
    EXPECT_TRUE(result->IsValidResult());
    IKoUnknown* extra = nullptr;
    EXPECT_FALSE(result->QueryAdditionData(&extra));
    EXPECT_EQ(result->QuerySaveDataTotleSize(), 0u);
    char desc[255];
    result->GetDesc(desc);
    EXPECT_STREQ(desc, "Laser");
}

}  // namespace
