// The idle budget of a result pool: released laser results keep their
// arrays while the idle ones fit in it, those beyond it give them back, and
// a trimmed result decodes its next frame as well as a warm one.
#include <gtest/gtest.h>

#include <vector>

#include "fixtures.h"
#include "results/element_alloc.h"
#include "results/laser_result.h"
#include "results/result_pool.h"

using namespace results_test;

namespace {

class PoolBudgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_nBudgetBefore = KoGetResultPoolIdleBudget();
        ASSERT_TRUE(KoCreateSurfacePool(&m_pSurfaces));
        IKoElementAlloc* alloc = nullptr;
        ASSERT_TRUE(CKoElementAlloc<CKoDetectLaserResult>::CreateInstance(&alloc));
        ASSERT_TRUE(CKoPool<IKoDetectLaserResult>::CreateInstance(alloc, 0xFFFFFFFFu, &m_pPool));
        KoSafeRelease(&alloc);
        std::vector<TestPoint> points;
        for (int i = 0; i < 2048; ++i) {
            points.push_back({0.25 * i, 1.0, 400.0 + i});
        }
        m_pPayload = new PayloadHolder(LaserPayload(points));
    }
    void TearDown() override
    {
        KoSafeRelease(&m_pPool);
        delete m_pPayload;
        KoSafeRelease(&m_pSurfaces);
        KoSetResultPoolIdleBudget(m_nBudgetBefore);
    }

    // Draws a result for the payload and decodes its points and pixels.
    CKoDetectLaserResult* DrawDecoded()
    {
        IKoDetectLaserResult* drawn = nullptr;
        EXPECT_TRUE(m_pPool->QueryPoolElement(0, nullptr, &drawn));
        auto* result = static_cast<CKoDetectLaserResult*>(drawn);
        double q[16];
        TestQMatrix(q);
        const SKoNLROIRect roi{0, 640, 0, 480};
        result->SetResultData(m_pPayload->container(), m_pSurfaces, roi, roi, q, 1, 2, 0);
        int count = 0;
        auto* points = static_cast<SKoNL3DPosition*>(result->Get3DResult(KoResultData3DPosition, count));
        EXPECT_EQ(count, 2048);
        EXPECT_EQ(points[2047].x, 0.25 * 2047);
        EXPECT_EQ(points[2047].z, 400.0 + 2047);
        result->Get2DResult(KoResultData3DPosition, count);
        EXPECT_EQ(count, 2048);
        return result;
    }

    CKoPool<IKoDetectLaserResult>* Pool() { return static_cast<CKoPool<IKoDetectLaserResult>*>(m_pPool); }

    uint64_t m_nBudgetBefore = 0;
    IKoSurfacePool* m_pSurfaces = nullptr;
    IKoPool<IKoDetectLaserResult>* m_pPool = nullptr;
    PayloadHolder* m_pPayload = nullptr;
};

TEST_F(PoolBudgetTest, IdleResultsBeyondTheBudgetGiveTheirArraysBack)
{
    std::vector<CKoDetectLaserResult*> held;
    for (int i = 0; i < 8; ++i) {
        held.push_back(DrawDecoded());
    }
    const uint64_t one = held[0]->HeldBytes();
    ASSERT_GT(one, 2048u * sizeof(SKoNL3DPosition));
    KoSetResultPoolIdleBudget(one * 5 / 2);  // room for two results' arrays
    for (CKoDetectLaserResult*& result : held) {
        IKoDetectLaserResult* release = result;
        KoSafeRelease(&release);  // back to the pool (the queue drained)
    }
    EXPECT_EQ(Pool()->TrimmedCount(), 6u);
    EXPECT_LE(Pool()->IdleHeldBytes(), one * 5 / 2);
    EXPECT_GE(Pool()->IdleHeldBytes(), one * 2);

    // Warm and trimmed results alike decode the next frames whole.
    held.clear();
    for (int i = 0; i < 8; ++i) {
        held.push_back(DrawDecoded());
    }
    EXPECT_EQ(Pool()->IdleHeldBytes(), 0u);
    for (CKoDetectLaserResult*& result : held) {
        IKoDetectLaserResult* release = result;
        KoSafeRelease(&release);
    }
}

TEST_F(PoolBudgetTest, ABudgetOfZeroKeepsNothingAndTheDefaultKeepsASteadyStreamWarm)
{
    EXPECT_EQ(KoGetResultPoolIdleBudget(), c_nKoDefaultResultPoolIdleBytes);
    CKoDetectLaserResult* result = DrawDecoded();
    const uint64_t held = result->HeldBytes();
    IKoDetectLaserResult* release = result;
    KoSafeRelease(&release);
    EXPECT_EQ(Pool()->TrimmedCount(), 0u);
    EXPECT_EQ(Pool()->IdleHeldBytes(), held);

    KoSetResultPoolIdleBudget(0);
    result = DrawDecoded();  // the same element, warm
    release = result;
    KoSafeRelease(&release);
    EXPECT_EQ(Pool()->TrimmedCount(), 1u);
    EXPECT_EQ(Pool()->IdleHeldBytes(), 0u);
}

}  // namespace
