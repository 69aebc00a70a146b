// The simulated device's 3D model and infrared mark payloads, decoded by the
// library's own result classes: layout, Q-matrix consistency and images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "objects3d/model_object_result.h"
#include "results/infrared_mark_result.h"
#include "foundation/laser_point_math.h"
#include "sim/model/objects3d_detect.h"
#include "tarsa/base/surface.h"

using tarsasim::DeviceState;
using tarsasim::MakeObjects3DResultPayload;

namespace {

// Stores the value low byte first, the same order in which ReadU32 below takes a word out of a
// payload.
void SetU32(DeviceState& state, char const* key, uint32_t v)
{
    state.values[key] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                         static_cast<uint8_t>(v >> 24)};
}

// Does not check the size: the caller must know that at + 3 lies inside the buffer. Each byte is
// widened to uint32_t before its shift, because a plain uint8_t would become a signed int and a
// shift by 24 could reach its sign bit.
uint32_t ReadU32(std::vector<uint8_t> const& b, size_t at)
{
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

class SimObjects3DTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SetResultData is handed this pool, so it has to exist before a test body runs. A failed
        // ASSERT in SetUp keeps the body from running at all.
        ASSERT_TRUE(KoCreateSurfacePool(&m_pPool, 0));
        m_state.identity.fixedDistance = 3;
        // The first two words are the start in x and the width, as the mark test confirms with an
        // origin of 100 and a width of 1000 on the left image. Left and right differ in both, so
        // mixing up the two regions would show.
        m_state.leftRegion.words = {100, 1000, 50, 900};
        m_state.rightRegion.words = {40, 1100, 50, 900};
    }
    void TearDown() override { KoSafeRelease(&m_pPool); }

    // The library's pixel of a 3D point.
    void Project(SKoNL3DPoint const& p, SKoNL2DPoint& left, SKoNL2DPoint& right)
    {
        // One call fills both the left and the right pixel. Matrix and distance come from the same
        // state the payload is made from, which is what makes the two comparable.
        KoMatrixUtils::Calc2DFrom3D(m_state.identity.qMatrix.data(), p, left, right,
                                    m_state.identity.fixedDistance);
    }

    DeviceState m_state;
    IKoSurfacePool* m_pPool = nullptr;
};

}  // namespace

TEST_F(SimObjects3DTest, ModelPayloadLayoutAndProjection)
{
    // Asks for three objects. The image test below leaves this key unset and gets two.
    SetU32(m_state, tarsasim::kObjects3DObjectsKey, 3);
    std::vector<uint8_t> payload;
    ASSERT_TRUE(MakeObjects3DResultPayload(m_state, 11, payload));

    // Sizes of the wire format: header, 3 x 3D entry, M, 3 x 2D entry, lines.
    size_t const entry3D = 8 + 4 + 24 + 4 + 8 * 24 + 4 + 12 * 8 + 4 + 6 * (4 + 16);
    // A 3D entry comes to 456 bytes and a 2D entry to 528. Both count 8 corners, 12 edges of 8
    // bytes and 6 panels of 4 + 16 bytes; a corner takes 24 bytes in 3D and 32 in 2D.
    size_t const entry2D = 4 + 4 + 4 + 32 + 4 + 8 * 32 + 4 + 12 * 8 + 4 + 6 * (4 + 16);
    // With three objects this is 20 + 3 x 456 + 4 + 3 x 528 = 2976, the offset at which the line
    // results start.
    size_t const lineSection = 20 + 3 * entry3D + 4 + 3 * entry2D;
    // The line section is a 4-byte count and three records of 216 bytes, so the whole payload is
    // 2976 + 652 = 3628 bytes. Stopping here on a mismatch keeps the reads below inside the
    // buffer.
    ASSERT_EQ(payload.size(), lineSection + 4 + 3 * 216);
    EXPECT_EQ(ReadU32(payload, 12), lineSection);  // H
    EXPECT_EQ(ReadU32(payload, 16), 3u);           // C
    EXPECT_EQ(ReadU32(payload, lineSection), 3u);  // N

    CKoDetect3DModelObjectResult* result = new CKoDetect3DModelObjectResult();
    ASSERT_EQ(result->SetResultData(payload.data(), static_cast<unsigned int>(payload.size()), m_pPool), 0);
    ASSERT_EQ(result->Get3DObjectResultCnt(), 3);
    for (int j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(result->Get3DObjectType(j), static_cast<unsigned int>(j + 1));
        SKo3DObject3DInfo* info3D = result->Get3DObjectResult(j);
        SKo3DObject2DInfo* info2D = result->Get2DObjectResult(j);
        ASSERT_EQ(info3D->Points.size(), 8u);
        ASSERT_EQ(info2D->LeftPoints.size(), 8u);
        EXPECT_EQ(info3D->Lines.size(), 12u);
        EXPECT_EQ(info3D->Panels.size(), 6u);
        EXPECT_EQ(info2D->Panels.size(), 6u);
        // The objects stand 100 apart in x, at -100, 0 and 100, all at the same z.
        EXPECT_DOUBLE_EQ(info3D->GrabPoint.x, 100.0 * j - 100.0);
        EXPECT_DOUBLE_EQ(info3D->GrabPoint.z, 580.0);
        // The 2D section holds the projections (truncated; the library rounds).
        for (size_t k = 0; k < 8; ++k) {
            SKoNL2DPoint left{};
            SKoNL2DPoint right{};
            Project(info3D->Points[k], left, right);
            // One pixel of difference is allowed because one side cuts the fraction and the other
            // rounds: 412.7 is 412 in the payload and 413 from the library.
            EXPECT_LE(std::abs(info2D->LeftPoints[k].x - left.x), 1);
            EXPECT_LE(std::abs(info2D->LeftPoints[k].y - left.y), 1);
            EXPECT_LE(std::abs(info2D->RightPoints[k].x - right.x), 1);
        }
        // Every edge joins two corners that differ along one axis only.
        for (SKoNL3DObjectLine const& edge : info3D->Lines) {
            ASSERT_LT(edge.Value[0], 8u);
            ASSERT_LT(edge.Value[1], 8u);
            // Corner numbers 0 to 7 are read as three bits, one for each axis. Corners 5 and 7
            // give 101 ^ 111 = 010, a true edge; corners 0 and 3 give 3, a diagonal across a face,
            // which fails.
            uint32_t const diff = edge.Value[0] ^ edge.Value[1];
            EXPECT_TRUE(diff == 1 || diff == 2 || diff == 4);
        }
    }
    int n = 0;
    SKoNL2DLineResult* lines2D = result->Get2DLineResult(n);
    ASSERT_EQ(n, 3);
    SKoNL3DLineResult* lines3D = result->Get3DLineResult(n);
    SKoNL2DPoint left{};
    SKoNL2DPoint right{};
    // Projects the first end of the second 3D line, to be compared with the same end in the 2D
    // list. That ties the two lists together by index.
    Project(lines3D[1].Point[0], left, right);
    EXPECT_LE(std::abs(lines2D[1].LeftPoint[0].x - left.x), 1);
    EXPECT_DOUBLE_EQ(lines3D[1].SideValue, 40.0);
    IKoSurface* image = nullptr;
    // The images key was not set in this test, so the result has no picture to hand out.
    EXPECT_FALSE(result->GetSurface(&image, nullptr));
    KoSafeRelease(&result);
}

TEST_F(SimObjects3DTest, ModelPayloadCarriesAnImageOnRequest)
{
    m_state.values[tarsasim::kObjects3DImagesKey] = {1};
    std::vector<uint8_t> payload;
    ASSERT_TRUE(MakeObjects3DResultPayload(m_state, 11, payload));
    CKoDetect3DModelObjectResult* result = new CKoDetect3DModelObjectResult();
    ASSERT_EQ(result->SetResultData(payload.data(), static_cast<unsigned int>(payload.size()), m_pPool), 0);
    // Two is the number of objects when the state does not name one.
    EXPECT_EQ(result->Get3DObjectResultCnt(), 2);
    IKoSurface* image = nullptr;
    ASSERT_TRUE(result->GetSurface(&image, nullptr));
    EXPECT_EQ(image->GetWidth(), 160);
    // Row 60, column 80, the middle column of the 160 pixels. Rows are stepped by the stride,
    // which may be larger than the width.
    EXPECT_EQ(image->GetData()[60 * image->GetStride() + 80], 255);
    KoSafeRelease(&image);
    KoSafeRelease(&result);
}

TEST_F(SimObjects3DTest, MarkPayloadSortsAndLandsOnTheImages)
{
    SetU32(m_state, tarsasim::kObjects3DMarksKey, 7);
    m_state.values[tarsasim::kObjects3DImagesKey] = {1};
    // Both detection types carry infrared marks and must pass the same checks.
    for (uint32_t type : {18u, 19u}) {
        SCOPED_TRACE(type);
        std::vector<uint8_t> payload;
        ASSERT_TRUE(MakeObjects3DResultPayload(m_state, type, payload));
        EXPECT_EQ(ReadU32(payload, 0), 35u);  // K = 5 x 7
        // The first record on the wire is the last mark.
        EXPECT_EQ(ReadU32(payload, 4), 6u);

        CKoDetectInfraredMarkResult* result = new CKoDetectInfraredMarkResult();
        // The library gets the same regions the payload was made from; other values would shift
        // the images against the marks.
        SKoNLROIRect const leftROI{m_state.leftRegion.words[0], m_state.leftRegion.words[1],
                                   m_state.leftRegion.words[2], m_state.leftRegion.words[3]};
        SKoNLROIRect const rightROI{m_state.rightRegion.words[0], m_state.rightRegion.words[1],
                                    m_state.rightRegion.words[2], m_state.rightRegion.words[3]};
        ASSERT_EQ(result->SetResultData(payload.data(), static_cast<unsigned int>(payload.size()), m_pPool, leftROI,
                                        rightROI, 1, 2),
                  0);
        int n = 0;
        SKoCircleMarkPosInfo* marks = result->GetMarkPos(n);
        ASSERT_EQ(n, 7);
        for (int i = 1; i < n; ++i) {
            // Marks are ordered by Y, and by X where Y is equal: Y 10, X 5 comes before Y 20, X 3.
            // Since the wire starts with the last mark, this order has to come from the library's
            // own sorting.
            bool const ordered = marks[i - 1].Y < marks[i].Y || (marks[i - 1].Y == marks[i].Y && marks[i - 1].X <= marks[i].X);
            EXPECT_TRUE(ordered) << i;
        }
        IKoSurface* left = nullptr;
        IKoSurface* right = nullptr;
        ASSERT_TRUE(result->GetSurface(&left, &right));
        ASSERT_NE(right, nullptr);
        EXPECT_EQ(left->GetOrigin().x, 100);
        EXPECT_EQ(left->GetWidth(), 1000);
        for (int i = 0; i < n; ++i) {
            SKoNL2DPoint lp{};
            SKoNL2DPoint rp{};
            Project(SKoNL3DPoint{marks[i].X, marks[i].Y, marks[i].Z}, lp, rp);
            // Projection gives pixels of the full picture, while the surface begins at its
            // region's origin. A projected x of 640 is column 540 of the left image, whose origin
            // is 100.
            int32_t const lx = lp.x - left->GetOrigin().x;
            int32_t const ly = lp.y - left->GetOrigin().y;
            int32_t const rx = rp.x - right->GetOrigin().x;
            // Must come before the pixel reads below, since GetData is indexed without a check of
            // its own.
            ASSERT_TRUE(lx >= 0 && ly >= 0 && lx < left->GetWidth() && ly < left->GetHeight());
            EXPECT_EQ(left->GetData()[ly * left->GetStride() + lx], 255) << "mark " << i;
            EXPECT_EQ(right->GetData()[ly * right->GetStride() + rx], 255) << "mark " << i;
        }
        // A dark corner shows that the marks are drawn on a black background and the image is not
        // simply filled with 255.
        EXPECT_EQ(left->GetData()[0], 0);
        KoSafeRelease(&left);
        KoSafeRelease(&right);
        KoSafeRelease(&result);
    }
}

TEST_F(SimObjects3DTest, OtherDetectTypesHaveNoPayloadHere)
{
    std::vector<uint8_t> payload{1, 2, 3};
    // The list includes the direct neighbours of the types handled here: 10 and 12 around 11, 17
    // and 20 around 18 and 19.
    for (uint32_t type : {0u, 4u, 10u, 12u, 17u, 20u}) {
        EXPECT_FALSE(MakeObjects3DResultPayload(m_state, type, payload));
    }
}
