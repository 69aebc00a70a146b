// The simulated device's shape and produce answers: their bytes, what the
// library's results make of them, and the parameters that shape them.
#include <gtest/gtest.h>

#include <cstring>

#include "detect/detect_circle_result.h"
#include "detect/detect_line_result.h"
#include "detect/detect_produce_results.h"
#include "detect/detect_rect_result.h"
#include "detect/detect_triangle_result.h"
#include "detect/detect_workpiece_slot_result.h"
#include "detect/detector_fixture.h"
#include "detect/image_fixture.h"
#include "sim/model/shape_detect.h"
#include "support/payload_bytes.h"

using detect_test::DetectorSimTest;
using detect_test::HeldSurface;
using detect_test::SurfacePool;
using tarsa_test::Bytes;

namespace {

// The payload comes straight from the simulator's function, with no link between. A failure is
// reported with EXPECT because GoogleTest's ASSERT macros cannot be used in a function that
// returns a value; the caller then goes on with whatever payload holds.
std::vector<uint8_t> Answer(uint32_t type, tarsasim::DeviceState const& state = tarsasim::DeviceState(),
                            std::vector<uint8_t> const& request = {})
{
    std::vector<uint8_t> payload;
    EXPECT_TRUE(tarsasim::MakeShapeResultPayload(state, type, request, payload)) << type;
    return payload;
}

// The copy through memcpy is needed because fields such as the one at 4 + 8 = 12 are not aligned
// for a double. The offset is not checked, so the caller must know that b holds at least offset +
// 8 bytes.
double F64At(std::vector<uint8_t> const& b, size_t offset)
{
    double v = 0;
    std::memcpy(&v, b.data() + offset, 8);
    return v;
}

// With the simulator's Q matrix a point at z = 600 has disparity 120 and
// appears at left (2x + 640, 2y + 512), right x = left x - 120.
TEST(SimShapePayloads, LinesAreProjectedWithTheDevicesQMatrix)
{
    std::vector<uint8_t> p = Answer(4);
    ASSERT_EQ(p.size(), 4u + 2 * 216);
    EXPECT_EQ(p[0], 2);  // two lines
    // The first end is (-50, -20, 600): 2 x -50 + 640 = 540, 2 x -20 + 512 = 472, and 540 - 120 =
    // 420 in the right eye. The 4 in each offset steps over the count.
    EXPECT_EQ(F64At(p, 4 + 8), 540.0);
    EXPECT_EQ(F64At(p, 4 + 16), 472.0);
    EXPECT_EQ(F64At(p, 4 + 32), 420.0);
    EXPECT_EQ(F64At(p, 4 + 72), 600.0);
    EXPECT_EQ(F64At(p, 4 + 208), 100.0);  // side value: the line's length

    CKoDetectLineResult r;
    ASSERT_EQ(r.SetResultData(p.data(), static_cast<unsigned int>(p.size()), nullptr), 0);
    int n = 0;
    SKoNL2DLineResult* l2 = r.Get2DResult(n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(l2[1].LeftPoint[1].x, 740);  // (50, 20, 600)
    EXPECT_EQ(l2[1].LeftPoint[1].y, 552);
    EXPECT_EQ(l2[1].RightPoint[1].x, 620);
}

TEST(SimShapePayloads, RectanglesAndTrianglesFollowTheRequestedTargets)
{
    // In this request and the triangle's below, the first word equals the number of doubles that
    // follow and the third the number of records expected back. The third and fourth doubles, 30
    // and 40, return as sides 0 and 1.
    const std::vector<uint8_t> request = Bytes().i32(4).i32(1).i32(2).f64(10).f64(20).f64(30).f64(40).data();
    std::vector<uint8_t> p = Answer(5, tarsasim::DeviceState(), request);
    ASSERT_EQ(p.size(), 4u + 2 * 448);
    CKoDetectRectResult rect;
    ASSERT_EQ(rect.SetResultData(p.data(), static_cast<unsigned int>(p.size()), nullptr), 0);
    int n = 0;
    SKoNL3DRectResult* r3 = rect.Get3DResult(n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(r3[1].SideValue[0], 30.0);
    EXPECT_EQ(r3[1].SideValue[1], 40.0);
    EXPECT_EQ(r3[1].Point[2].x - r3[1].Point[0].x, 30.0);
    EXPECT_EQ(Answer(5).size(), 4u + 448);  // no targets: one rectangle

    // The request gives a = 3, b = 4, c = 5, but sides are reported in the order AB, BC, CA, so
    // they come back as 5, 3, 4. The tolerance leaves room for rounding in the lengths.
    const std::vector<uint8_t> tri = Bytes().i32(3).i32(1).i32(1).f64(3).f64(4).f64(5).data();
    p = Answer(6, tarsasim::DeviceState(), tri);
    ASSERT_EQ(p.size(), 4u + 336);
    CKoDetectTriangleResult triangle;
    ASSERT_EQ(triangle.SetResultData(p.data(), static_cast<unsigned int>(p.size()), nullptr), 0);
    SKoNL3DTriangleResult* t3 = triangle.Get3DResult(n);
    ASSERT_EQ(n, 1);
    EXPECT_NEAR(t3[0].SideValue[0], 5.0, 1e-9);  // AB = c
    EXPECT_NEAR(t3[0].SideValue[1], 3.0, 1e-9);  // BC = a
    EXPECT_NEAR(t3[0].SideValue[2], 4.0, 1e-9);  // CA = b
}

TEST(SimShapePayloads, SlotCowAndProduceAnswersDecode)
{
    // The slot answer holds two lists, four corners of 96 bytes and four lines of 40, so the
    // decoder has to step over the first to reach the second.
    std::vector<uint8_t> p = Answer(7);
    ASSERT_EQ(p.size(), 12u + 4 * 96 + 4 * 40);
    CKoDetectWorkPieceSlotResult slot;
    ASSERT_EQ(slot.SetResultData(p.data(), static_cast<unsigned int>(p.size()), nullptr), 0);
    int n = 0;
    SKoNL2DPosition* c2 = slot.Get2DConnerPointResult(n);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(c2[0].left.x, 520);  // (-60, -30, 600)
    EXPECT_EQ(c2[0].left.y, 452);
    slot.Get3DLineResult(n);
    EXPECT_EQ(n, 4);

    p = Answer(8);
    ASSERT_EQ(p.size(), 8u + 4 * 128);
    CKoDetectCowNippleResult cow;
    ASSERT_EQ(cow.SetResultData(p.data(), static_cast<unsigned int>(p.size()), nullptr), 0);
    SKoNL2DPosition* t2 = cow.Get2DResult(n);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(t2[0].nIndex, 1u);
    EXPECT_EQ(t2[0].left.x, 560);
    EXPECT_EQ(t2[0].right.x, 440);

    p = Answer(9);
    ASSERT_EQ(p.size(), 104u);
    CKoDetectRedDatesResult dates;
    ASSERT_EQ(dates.SetResultData(p.data(), static_cast<unsigned int>(p.size()), nullptr), 0);
    EXPECT_EQ(dates.GetRedDatesAcreage(), 1234.5);
    SKoNLROIRect box{};
    dates.GetRedDateObjBox(box);
    // The box is given by its corner and size: 610 + 60 / 2 = 640 and 490 + 44 / 2 = 512, so its
    // middle is the image point of x = 0, y = 0.
    EXPECT_EQ(box.nX, 610);
    EXPECT_EQ(box.nWidth, 60);
    EXPECT_EQ(box.nY, 490);
    EXPECT_EQ(box.nHeight, 44);

    p = Answer(10);
    ASSERT_EQ(p.size(), 104u);
    CKoDetectAsparagusResult spear;
    ASSERT_EQ(spear.SetResultData(p.data(), static_cast<unsigned int>(p.size()), nullptr), 0);
    int x = 0, y = 0;
    spear.GetObjectPos(x, y);
    EXPECT_EQ(x, 660);
    EXPECT_EQ(y, 562);
    EXPECT_EQ(spear.GetObjectLength(), 180.5);
}

TEST(SimShapePayloads, CirclesCarryBothEyeImagesWhenAskedFor)
{
    tarsasim::DeviceState state;
    // The words run x, width, y, height, the order the same region takes in the SetResultData call
    // below; the image origin checked at the end is words 0 and 2, (16, 8).
    state.leftRegion.words = {{16, 64, 8, 48}};
    state.values[tarsasim::kShapeDetectImagesKey] = {1};
    std::vector<uint8_t> p = Answer(12, state);
    // This Q gives W = d / 60 and z = 1200 / W, so a disparity of 120 means W = 2 and z = 600, and
    // left x = 700 leads back to (700 - 640) / 2 = 30.
    const double q[16] = {1, 0, 0, -640, 0, 1, 0, -512, 0, 0, 0, 1200, 0, 0, 1.0 / 60.0, 0};
    SurfacePool pool;
    CKoDetectCircleResult circle;
    ASSERT_EQ(circle.SetResultData(p.data(), static_cast<unsigned int>(p.size()), pool.pool, {16, 64, 8, 48},
                                   {0, 64, 0, 48}, 0, 0, q),
              0);
    int n = 0;
    SKoNL2DCircleObjectResult* o2 = circle.GetCircle2DResult(n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(o2[0].LeftRegion.nX, 16);
    ASSERT_EQ(o2[0].CircleCount, 2u);
    EXPECT_EQ(o2[0].Circles[1].LeftPoint.x, 700);  // centre (30, 0, 600)
    EXPECT_EQ(o2[0].Circles[1].LeftPoint.y, 512);
    EXPECT_EQ(o2[0].Circles[1].PointCount, 8u);
    EXPECT_EQ(o2[0].Circles[1].LeftPoints[0].x, 725);  // (42.5, 0, 600)
    HeldSurface left, right;
    ASSERT_TRUE(circle.GetSurface(&left.surface, &right.surface));
    ASSERT_NE(right.surface, nullptr);
    // The two eyes are filled with different values, 12 and 13, so swapped images would show.
    EXPECT_EQ(left.surface->GetData()[0], 12);
    EXPECT_EQ(left.surface->GetOrigin().x, 16);
    EXPECT_EQ(left.surface->GetOrigin().y, 8);
    EXPECT_EQ(right.surface->GetData()[0], 13);
}

TEST(SimShapePayloads, ShapeFramesCarryAnImageAfterTheirRecordsWhenAskedFor)
{
    tarsasim::DeviceState state;
    state.values[tarsasim::kShapeDetectImagesKey] = {1};
    SurfacePool pool;
    for (uint32_t type : {4u, 9u}) {
        std::vector<uint8_t> p = Answer(type, state);
        HeldSurface image;
        if (type == 4) {
            CKoDetectLineResult r;
            ASSERT_EQ(r.SetResultData(p.data(), static_cast<unsigned int>(p.size()), pool.pool), 0);
            ASSERT_TRUE(r.GetSurface(&image.surface, nullptr));
        } else {
            CKoDetectRedDatesResult r;
            ASSERT_EQ(r.SetResultData(p.data(), static_cast<unsigned int>(p.size()), pool.pool), 0);
            ASSERT_TRUE(r.GetSurface(&image.surface, nullptr));
        }
        EXPECT_EQ(image.surface->GetData()[0], type);
        EXPECT_EQ(image.surface->GetWidth(), 64);
    }
    std::vector<uint8_t> unused;
    // Type 11 lies between types that are answered, 10 and 12, so an upper bound alone cannot tell
    // an unknown type.
    EXPECT_FALSE(tarsasim::MakeShapeResultPayload(state, 0, {}, unused));
    EXPECT_FALSE(tarsasim::MakeShapeResultPayload(state, 11, {}, unused));
}

// The parameters the detectors send shape the next answers: a line range of
// 200 to 400 puts the lines at z = 300 (disparity 240, scale 4).
TEST_F(DetectorSimTest, SimulatorKeepsTheDetectorParametersAndPlacesTheSceneByThem)
{
    // The detectors serve here only to send parameters; the answers are then built from a copy of
    // the simulator's state, which has to be taken after the last setter has returned.
    auto* line = MakeAttached<CKoDetectLine>(4);
    auto* slot = MakeAttached<CKoDetectWorkpieceSlot>(7);
    auto* cow = MakeAttached<CKoDetectCowNipple>(8);
    ASSERT_EQ(line->SetDetectDistance(200, 400), 0);
    ASSERT_EQ(slot->SetDetectDistance(100, 300), 0);
    ASSERT_EQ(slot->SetCatchDirect(1), 0);
    ASSERT_EQ(cow->SetDetectCowNippleParam(390, 410), 0);
    tarsasim::DeviceState state = m_sim.State();
    // The bytes are little-endian 32-bit words: 1, 0, 200 and 0x190 = 400. The slot's 100 and 300,
    // set later, must not land under this key.
    EXPECT_EQ(state.values["detect.param.1"],
              (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 200, 0, 0, 0, 0x90, 1, 0, 0}));
    EXPECT_EQ(state.values["detect.catchDirect"], (std::vector<uint8_t>{1}));
    EXPECT_EQ(state.values["detect.param.0"], (std::vector<uint8_t>{0, 0, 0, 0, 0x86, 1, 0, 0, 0x9A, 1, 0, 0}));

    // The lines lie midway between 200 and 400. As z x disparity is 72000 with this Q, z = 300
    // gives 240, and the scale is 240 / 60 = 4.
    std::vector<uint8_t> p = Answer(4, state);
    EXPECT_EQ(F64At(p, 4 + 72), 300.0);
    EXPECT_EQ(F64At(p, 4 + 8), 440.0);   // -50 x 4 + 640
    EXPECT_EQ(F64At(p, 4 + 32), 200.0);  // 440 - 240
    p = Answer(7, state);
    EXPECT_EQ(F64At(p, 8 + 32), 200.0);  // the slot at the middle of 100 and 300
    p = Answer(8, state);
    // Midway again, (390 + 410) / 2 = 400. In these 128-byte records z sits at offset 72, where
    // the slot's 96-byte corners have it at 32.
    EXPECT_EQ(F64At(p, 8 + 72), 400.0);
}

}  // namespace
