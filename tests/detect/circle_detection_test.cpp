// A circle detection through the whole path: the simulated device answers the
// detection command with a circle payload, the device hands it to its detect
// factory with its Q matrix and regions, and the host gets a circle result.
#include <gtest/gtest.h>

#include "detect/detector_fixture.h"
#include "detect/image_fixture.h"
#include "sim/model/shape_detect.h"
#include "tarsa/detect/circle_result.h"

using detect_test::DetectorSimTest;
using detect_test::HeldSurface;

namespace {

TEST_F(DetectorSimTest, CircleDetectionYieldsProjectedCirclesAndPlacedImages)
{
    m_sim.UpdateState([](tarsasim::DeviceState& state) {
        state.leftRegion.words = {{16, 640, 8, 480}};
        state.rightRegion.words = {{32, 640, 24, 480}};
        state.values[tarsasim::kShapeDetectImagesKey] = {1};
        // The host's switch to type 12 sends nothing: the simulated device is
        // told to answer (1, 7, 3) with circle frames (5, 3, 4).
        state.values[tarsasim::kShapeDetectTypeKey] = {12, 0, 0, 0};
    });
    auto* device = dynamic_cast<IKoTarsaDevice*>(m_pDevice);
    ASSERT_NE(device, nullptr);
    SKoNLROIRect left{}, right{};
    ASSERT_EQ(device->GetDetectROI(left, right), 0);  // the device learns the new regions
    ASSERT_EQ(device->SwitchDetectType(12, nullptr, 0), 0);

    IKoDetectResult* result = nullptr;
    ASSERT_EQ(device->Detect(nullptr, 0, &result), 0);
    ASSERT_NE(result, nullptr);
    auto* circles = dynamic_cast<IKoDetectCircleResult*>(result);
    ASSERT_NE(circles, nullptr);
    int n = 0;
    SKoNL2DCircleObjectResult* o2 = circles->GetCircle2DResult(n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(o2[0].LeftRegion.nX, 16);
    ASSERT_EQ(o2[0].CircleCount, 2u);
    // Centre (30, 0, 600) with the device's Q matrix: left (700, 512), right x 580.
    EXPECT_EQ(o2[0].Circles[1].LeftPoint.x, 700);
    EXPECT_EQ(o2[0].Circles[1].LeftPoint.y, 512);
    EXPECT_EQ(o2[0].Circles[1].RightPoint.x, 580);
    EXPECT_EQ(circles->GetFrameIndex(), 0u);
    HeldSurface leftImage, rightImage;
    ASSERT_TRUE(circles->GetSurface(&leftImage.surface, &rightImage.surface));
    ASSERT_NE(rightImage.surface, nullptr);
    EXPECT_EQ(leftImage.surface->GetOrigin().x, 16);
    EXPECT_EQ(leftImage.surface->GetOrigin().y, 8);
    EXPECT_EQ(rightImage.surface->GetOrigin().x, 32);
    EXPECT_EQ(rightImage.surface->GetOrigin().y, 24);
    KoSafeRelease(&result);
}

}  // namespace
