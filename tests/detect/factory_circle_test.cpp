// The detect factory makes circle results (code 12) from a frame's payload
// window with the frame's regions, time stamp, index and Q matrix.
#include <gtest/gtest.h>

#include <cstring>

#include "detect/detect_circle_result.h"
#include "detect/image_fixture.h"
#include "sim/model/shape_detect.h"
#include "sim/model/device_state.h"
#include "support/payload_bytes.h"
#include "tarsa/base/mem_block.h"
#include "tarsa/results/detect_factory.h"

using detect_test::HeldSurface;
using detect_test::MakePng;
using detect_test::SurfacePool;
using tarsa_test::Bytes;

namespace {

class FactoryCircleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KoCreateDetectFactory(&m_pFactory));
        ASSERT_TRUE(KoCreateRandomMemBlockPool(&m_pMemPool));
        const double q[16] = {1, 0, 0, -320, 0, 1, 0, -240, 0, 0, 0, 100, 0, 0, 1, 0};
        std::memcpy(m_param.QMatrix, q, sizeof(q));
        m_param.TimeStamp = 0x1122334455ull;
        m_param.FrameIndex = 77;
        m_param.LeftROI = SKoNLROIRect{5, 10, 6, 10};
        m_param.RightROI = SKoNLROIRect{7, 10, 8, 10};
        m_param.FixDisparity = 3;  // not used by circles
    }
    void TearDown() override
    {
        KoSafeRelease(&m_pFactory);
        KoSafeRelease(&m_pMemPool);
    }

    // A payload container over `payload`, placed after 20 bytes of a frame
    // header in its memory block.
    IKoTarsaResultDataMemBlock* Container(std::vector<unsigned char> const& payload)
    {
        IKoMemBlock* block = nullptr;
        EXPECT_TRUE(m_pMemPool->Allocate(static_cast<unsigned int>(payload.size() + 24), &block));
        IKoMemBlock::SKoLockMemory lock{};
        EXPECT_TRUE(block->LockMemory(lock));
        std::memset(lock.pData, 0xEE, 20);
        std::memcpy(lock.pData + 20, payload.data(), payload.size());
        block->UnLockMemory();
        IKoTarsaResultDataMemBlock* container = nullptr;
        EXPECT_TRUE(KoCreateTarsaDataMemBlock(block, 20, static_cast<unsigned int>(payload.size()), &container));
        KoSafeRelease(&block);
        return container;
    }

    IKoDetectFactory* m_pFactory = nullptr;
    IKoRandomMemBlockPool* m_pMemPool = nullptr;
    IKoDetectFactory::SKoCreateDetectResultParam m_param{};
};

TEST_F(FactoryCircleTest, CircleResultTakesTheFramesDataAndGoesBackToItsPool)
{
    const std::vector<unsigned char> png = MakePng(3, 2, 44);
    Bytes p;
    p.u32(0x01000000).u32(9).u32(9);  // marker and time words
    p.i32(1).i32(2).zeros(32).i32(1);  // one object, type 2, one circle
    p.f32(1.5f).f32(1).f32(2).f32(10).zeros(24).u32(0);  // centre (1, 2, 10): d = 10 -> (330, 260)
    p.u32(static_cast<uint32_t>(png.size())).bytes(png);
    IKoTarsaResultDataMemBlock* container = Container(p.data());
    SurfacePool pool;

    IKoDetectResult* result = nullptr;
    ASSERT_TRUE(m_pFactory->CreateDetectResult(12, container, pool.pool, m_param, &result));
    KoSafeRelease(&container);  // the result holds what it needs
    auto* circle = dynamic_cast<IKoDetectCircleResult*>(result);
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->GetType(), 12u);
    EXPECT_EQ(circle->GetTimeStamp(), 0x1122334455ull);
    EXPECT_EQ(circle->GetFrameIndex(), 77u);
    int n = 0;
    SKoNL2DCircleObjectResult* o2 = circle->GetCircle2DResult(n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(o2[0].CircleType, 2);
    EXPECT_EQ(o2[0].Circles[0].LeftPoint.x, 330);
    EXPECT_EQ(o2[0].Circles[0].LeftPoint.y, 260);
    EXPECT_EQ(o2[0].Circles[0].RightPoint.x, 320);  // no fixed disparity for circles
    {
        HeldSurface left;
        ASSERT_TRUE(circle->GetSurface(&left.surface, nullptr));
        EXPECT_EQ(left.surface->GetOrigin().x, 5);
        EXPECT_EQ(left.surface->GetOrigin().y, 6);
    }

    // Back in the pool it is emptied, and the next frame draws the same object.
    IKoDetectResult* held = result;
    KoSafeRelease(&result);
    Bytes empty;
    empty.i32(0);
    container = Container(empty.data());
    ASSERT_TRUE(m_pFactory->CreateDetectResult(12, container, nullptr, m_param, &result));
    KoSafeRelease(&container);
    EXPECT_EQ(result, held);
    circle = dynamic_cast<IKoDetectCircleResult*>(result);
    EXPECT_EQ(circle->GetCircleResultCnt(), 0);
    HeldSurface none;
    EXPECT_FALSE(circle->GetSurface(&none.surface, nullptr));
    KoSafeRelease(&result);
}

TEST_F(FactoryCircleTest, AnUndecodableCirclePayloadStillYieldsAnEmptyInvalidResult)
{
    Bytes p;
    p.i32(1).i32(0).zeros(32).i32(-4);  // negative circle count
    IKoTarsaResultDataMemBlock* container = Container(p.data());
    IKoDetectResult* result = nullptr;
    ASSERT_TRUE(m_pFactory->CreateDetectResult(12, container, nullptr, m_param, &result));
    KoSafeRelease(&container);
    auto* circle = dynamic_cast<CKoDetectCircleResult*>(result);
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->GetCircleResultCnt(), 0);
    EXPECT_FALSE(circle->IsValidResult());
    KoSafeRelease(&result);
}

// Each detect type whose result class exists is drawn from its pool when its
// frame comes (these codes used to make nothing). The payloads are what the
// simulated device sends; the peak/valley one is built here (one peak at
// z = 42, no valley). A payload the kind cannot decode makes no result.
TEST_F(FactoryCircleTest, EveryKindWithAClassIsDrawnByItsCode)
{
    Bytes peaks;
    peaks.u32(1).u32(9).zeros(52).f64(1).f64(2).f64(42).zeros(24).u32(0);
    for (unsigned int type : {3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u}) {
        SCOPED_TRACE(type);
        std::vector<uint8_t> p;
        if (type == 3) {
            p = peaks.data();
        } else {
            ASSERT_TRUE(tarsasim::MakeShapeResultPayload(tarsasim::DeviceState(), type, {}, p));
        }
        IKoTarsaResultDataMemBlock* container = Container(p);
        IKoDetectResult* result = nullptr;
        EXPECT_TRUE(m_pFactory->CreateDetectResult(type, container, nullptr, m_param, &result));
        KoSafeRelease(&container);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->GetType(), type);
        EXPECT_EQ(result->GetTimeStamp(), 0x22334455u);  // these kinds keep 32 bits of it
        KoSafeRelease(&result);

        // The same code with a payload too short for its counts: no result.
        Bytes junk;
        junk.u32(1000);
        container = Container(junk.data());
        result = nullptr;
        EXPECT_FALSE(m_pFactory->CreateDetectResult(type, container, nullptr, m_param, &result));
        EXPECT_EQ(result, nullptr);
        KoSafeRelease(&container);
    }
}

// Codes with no result class drawn from a frame still make nothing: the laser
// object (built by the host from laser results) and the codes without a kind.
TEST_F(FactoryCircleTest, CodesWithoutAFrameKindMakeNothing)
{
    Bytes p;
    p.u32(1).zeros(216);
    for (unsigned int type : {2u, 13u, 14u, 15u, 16u, 22u}) {
        IKoTarsaResultDataMemBlock* container = Container(p.data());
        IKoDetectResult* result = nullptr;
        EXPECT_FALSE(m_pFactory->CreateDetectResult(type, container, nullptr, m_param, &result)) << type;
        EXPECT_EQ(result, nullptr);
        KoSafeRelease(&container);
    }
}

}  // namespace
