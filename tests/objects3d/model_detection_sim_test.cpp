// 3D model and infrared mark detections through the whole path: the
// simulated device answers a single detection with its payload, the device's
// factory makes the result of the current detect type, the host reads it.
#include <gtest/gtest.h>

#include <string>

#include "sim/model/objects3d_detect.h"
#include "sim/model/shape_detect.h"
#include "sim/sim.h"
#include "support/sim_device_info.h"
#include "tarsa/base/mem_block.h"
#include "tarsa/base/surface.h"
#include "tarsa/device/tarsa_device.h"
#include "tarsa/objects3d/model_object_result.h"
#include "tarsa/results/infrared_mark_result.h"

namespace {

// Fixture for tests that detect through a running simulator. SetUp starts the simulator, fills its
// state, creates the pools and opens the device, in that order, because the device takes its
// address from the running simulator and is created with both pools. TearDown undoes this in
// reverse, starting with the result the test got.
class Objects3DDetectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(m_sim.Start(&error)) << error;
        m_sim.UpdateState([](tarsasim::DeviceState& state) {
            // Words 0 and 2 of each region come back as the surface origin: the left image is
            // expected at (16, 8) and the right at (32, 24).
            state.leftRegion.words = {{16, 640, 8, 480}};
            state.rightRegion.words = {{32, 640, 24, 480}};
            state.values[tarsasim::kObjects3DImagesKey] = {1};
        });
        ASSERT_TRUE(KoCreateRandomMemBlockPool(&m_pMemPool));
        ASSERT_TRUE(KoCreateSurfacePool(&m_pSurfacePool));
        const SKoNLTarsaDeviceInfoEx info = tarsa_test::SimDeviceInfo(m_sim.Address());
        IKoDevice* device = nullptr;
        ASSERT_TRUE(KoCreateTarsaDevice(info, m_pSurfacePool, m_pMemPool, &device));
        // The factory hands out the base interface, while SwitchDetectType and Detect are called
        // through the derived one, hence the cast and the null check before Open.
        m_pDevice = dynamic_cast<IKoTarsaDevice*>(device);
        ASSERT_NE(m_pDevice, nullptr);
        uint32_t openParam[4] = {1280, 1024, 0, 5};
        ASSERT_EQ(m_pDevice->Open(openParam), 0);
    }
    void TearDown() override
    {
        KoSafeRelease(&m_pResult);
        // TearDown also runs after a fatal failure in SetUp, when there may be no device yet.
        if (m_pDevice != nullptr) {
            m_pDevice->Close();
        }
        KoSafeRelease(&m_pDevice);
        KoSafeRelease(&m_pSurfacePool);
        KoSafeRelease(&m_pMemPool);
        m_sim.Stop();
    }

    tarsasim::Simulator m_sim;
    IKoRandomMemBlockPool* m_pMemPool = nullptr;
    IKoSurfacePool* m_pSurfacePool = nullptr;
    IKoTarsaDevice* m_pDevice = nullptr;
    IKoDetectResult* m_pResult = nullptr;
};

}  // namespace

TEST_F(Objects3DDetectionTest, ModelDetectionYieldsObjectsLinesAndImage)
{
    // Type 11 is not sent to the device: the simulated device is told.
    m_sim.UpdateState([](tarsasim::DeviceState& state) {
        state.values[tarsasim::kShapeDetectTypeKey] = {11, 0, 0, 0};
        state.values[tarsasim::kObjects3DObjectsKey] = {3, 0, 0, 0};
    });
    // The simulated state must be set before Detect, since that call fetches the payload.
    ASSERT_EQ(m_pDevice->SwitchDetectType(11, nullptr, 0), 0);
    ASSERT_EQ(m_pDevice->Detect(nullptr, 0, &m_pResult), 0);
    ASSERT_NE(m_pResult, nullptr);
    EXPECT_EQ(m_pResult->GetType(), 11u);
    auto* model = dynamic_cast<IKoDetect3DObjectResult*>(m_pResult);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->Get3DObjectResultCnt(), 3);
    // Indexes start at 0, so 2 is the last of the three objects announced above.
    EXPECT_EQ(model->Get3DObjectType(2), 3u);
    EXPECT_DOUBLE_EQ(model->Get3DObjectGrabPoint(0)->x, -100.0);
    EXPECT_EQ(model->Get2DObjectResult(1)->LeftPoints.size(), 8u);
    int n = 0;
    // The getter writes the line count through n and returns the first record.
    ASSERT_NE(model->Get3DLineResult(n), nullptr);
    EXPECT_EQ(n, 3);
    IKoSurface* image = nullptr;
    ASSERT_TRUE(model->GetSurface(&image, nullptr));
    EXPECT_EQ(image->GetWidth(), 160);
    // GetSurface gives the caller a reference of its own, to be released apart from the result.
    KoSafeRelease(&image);
}

TEST_F(Objects3DDetectionTest, InfraredMarkDetectionYieldsSortedMarksAndPlacedImages)
{
    // Both switch codes lead to a result that reports type 18.
    for (unsigned int type : {18u, 19u}) {
        SCOPED_TRACE(type);
        // Detect overwrites the pointer, so the result of the previous pass is released first.
        KoSafeRelease(&m_pResult);
        uint32_t markWord = 7;
        ASSERT_EQ(m_pDevice->SwitchDetectType(type, reinterpret_cast<unsigned char*>(&markWord), 4), 0);
        ASSERT_EQ(m_pDevice->Detect(nullptr, 0, &m_pResult), 0);
        ASSERT_NE(m_pResult, nullptr);
        EXPECT_EQ(m_pResult->GetType(), 18u);
        auto* marks = dynamic_cast<IKoDetectInfraredMarkResult*>(m_pResult);
        ASSERT_NE(marks, nullptr);
        int n = 0;
        SKoCircleMarkPosInfo* first = marks->GetMarkPos(n);
        // Fatal on mismatch, because first[5] is read below.
        ASSERT_EQ(n, 6);
        // The first mark has the lowest Y and X, the last the highest.
        EXPECT_DOUBLE_EQ(first[0].Y, -40.0);
        EXPECT_DOUBLE_EQ(first[0].X, -60.0);
        EXPECT_DOUBLE_EQ(first[5].Y, 40.0);
        EXPECT_DOUBLE_EQ(first[5].X, 60.0);
        IKoSurface* left = nullptr;
        IKoSurface* right = nullptr;
        ASSERT_TRUE(marks->GetSurface(&left, &right));
        ASSERT_NE(right, nullptr);
        EXPECT_EQ(left->GetOrigin().x, 16);
        EXPECT_EQ(left->GetOrigin().y, 8);
        EXPECT_EQ(right->GetOrigin().x, 32);
        EXPECT_EQ(right->GetOrigin().y, 24);
        KoSafeRelease(&left);
        KoSafeRelease(&right);
    }
}
