// The detect factory: what each detect type code makes, the laser result's
// frame data, recycling through the factory and its destruction while hosts
// hold results.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fixtures.h"
#include "factory/detect_factory.h"
#include "tarsa/results/detect_type.h"
#include "tarsa/results/laser_block.h"
#include "tarsa/results/laser_object_result.h"
#include "tarsa/results/laser_result.h"

using namespace results_test;

namespace {

class FactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KoCreateDetectFactory(&m_pFactory));
        ASSERT_TRUE(KoCreateSurfacePool(&m_pSurfaces));
        // The Q matrix and the fixed disparity below determine the pixel positions expected from
        // 2D results, such as 340 and 147. Changing either means working those numbers out again.
        TestQMatrix(m_param.QMatrix);
        m_param.TimeStamp = 0x123456789ull;
        m_param.FrameIndex = 77;
        m_param.LeftROI = SKoNLROIRect{1, 2, 3, 4};
        m_param.RightROI = SKoNLROIRect{5, 6, 7, 8};
        m_param.FixDisparity = 7;
    }
    void TearDown() override
    {
        KoSafeRelease(&m_pFactory);
        KoSafeRelease(&m_pSurfaces);
    }

    // Makes a result from the fixture's frame data and checks that the returned flag and the
    // pointer agree. The caller owns one reference and must release it.
    IKoDetectResult* Create(unsigned int code, PayloadHolder& payload)
    {
        IKoDetectResult* result = nullptr;
        const bool made = m_pFactory->CreateDetectResult(code, payload.container(), m_pSurfaces, m_param, &result);
        EXPECT_EQ(made, result != nullptr);
        return result;
    }

    IKoDetectFactory* m_pFactory = nullptr;
    IKoSurfacePool* m_pSurfaces = nullptr;
    IKoDetectFactory::SKoCreateDetectResultParam m_param{};
};

TEST_F(FactoryTest, EachCodeMakesItsKindOrNothing)
{
    // The same number is also tried as a code in the last case. That is no clash, as this marker
    // is compared only with the type column.
    const unsigned int c_nNone = 0xFFFFFFFFu;
    // Code -> type reported by the result made (c_nNone: no result).
    struct CodeCase {
        unsigned int code;
        unsigned int type;
    };
    // Several codes share a kind: 1, 17, 20 and 21 make the same laser result as 0, and 19 makes
    // what 18 makes. The reported type is therefore not always the code asked for.
    const CodeCase cases[] = {
        {0, 0},        {1, 0},        {2, c_nNone},  {3, c_nNone},  {4, c_nNone},  {5, c_nNone},
        {6, c_nNone},  {7, c_nNone},  {8, c_nNone},  {9, c_nNone},  {10, c_nNone}, {11, 11},
        {12, 12},      {13, c_nNone}, {14, c_nNone}, {15, c_nNone}, {16, c_nNone}, {17, 0},
        {18, 18},      {19, 18},      {20, 0},       {21, 0},       {22, c_nNone}, {0xFFFFFFFFu, c_nNone},
    };
    // One payload serves all cases, as a result doesn't use up the container it is made from.
    PayloadHolder payload(LaserPayload({{1, 2, 500}}));
    for (auto const& c : cases) {
        SCOPED_TRACE(c.code);
        IKoDetectResult* result = Create(c.code, payload);
        if (c.type == c_nNone) {
            EXPECT_EQ(result, nullptr);
            continue;
        }
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->GetType(), c.type);
        if (c.type == 0) {
            char desc[255] = {};
            result->GetDesc(desc);
            EXPECT_STREQ(desc, "Laser");
            EXPECT_NE(dynamic_cast<IKoDetectLaserResult*>(result), nullptr);
        }
        KoSafeRelease(&result);
    }
}

TEST_F(FactoryTest, NoContainerNoResult)
{
    // The table above shows that these four codes make a result when given a container, so here
    // only its absence can be the cause.
    for (unsigned int code : {0u, 11u, 12u, 18u}) {
        IKoDetectResult* result = nullptr;
        EXPECT_FALSE(m_pFactory->CreateDetectResult(code, nullptr, m_pSurfaces, m_param, &result));
        EXPECT_EQ(result, nullptr);
    }
}

TEST_F(FactoryTest, CodesWithoutDetectorMakeNone)
{
    for (unsigned int code : {0u, 1u, 2u, 3u, 11u, 12u, 99u}) {
        IKoDetect* detect = nullptr;
        EXPECT_FALSE(m_pFactory->CreateDetectObj(code, nullptr, &detect));
        EXPECT_EQ(detect, nullptr);
    }
    // Code 4 is not in the loop above; here it is called without an output pointer, which must be
    // refused and not written through.
    EXPECT_FALSE(m_pFactory->CreateDetectObj(4, nullptr, nullptr));
}

TEST_F(FactoryTest, LaserResultCarriesTheFrameData)
{
    PayloadHolder payload(LaserPayload({{10, -20, 500}}));
    auto* laser = dynamic_cast<IKoDetectLaserResult*>(Create(0, payload));
    ASSERT_NE(laser, nullptr);
    EXPECT_EQ(laser->GetTimeStamp(), 0x123456789ull);
    EXPECT_EQ(laser->GetFrameIndex(), 77u);
    int count = 0;
    auto* pixels = static_cast<SKoNL2DPosition*>(laser->Get2DResult(KoResultData3DPosition, count));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(pixels[0].left.x, 340);      // the record's Q matrix
    EXPECT_EQ(pixels[0].right.x, 147);     // and fixed disparity
    laser->Release();
}

TEST_F(FactoryTest, ResultKeepsThePayloadAfterTheDeviceLetsGo)
{
    // On the heap so that it can be destroyed while the result lives on. The points read
    // afterwards show that the result holds references of its own.
    auto* payload = new PayloadHolder(LaserPayload({{1.5, 2, 500}, {2.5, 2, 500}}));
    IKoDetectResult* result = Create(0, *payload);
    delete payload;  // releases the container, the block and the pool
    auto* laser = dynamic_cast<IKoDetectLaserResult*>(result);
    ASSERT_NE(laser, nullptr);
    int count = 0;
    auto* points = static_cast<SKoNL3DPosition*>(laser->Get3DResult(KoResultData3DPosition, count));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(points[1].x, 2.5);
    KoSafeRelease(&result);
}

TEST_F(FactoryTest, ReleasedResultIsClearedAndMadeAgainForTheNextFrame)
{
    PayloadHolder first(LaserPayload({{1, 2, 500}}));
    PayloadHolder second(LaserPayload({{3, 4, 500}, {5, 6, 500}}));
    IKoDetectResult* a = Create(0, first);
    // Kept only to compare addresses; after the release below it no longer stands for a reference.
    IKoDetectResult* kept = a;
    KoSafeRelease(&a);
    // Code 20 gets the object that code 0 gave back, so the laser codes draw on the same store of
    // released results.
    IKoDetectResult* b = Create(20, second);
    EXPECT_EQ(b, kept);
    int count = 0;
    auto* points = static_cast<SKoNL3DPosition*>(
        dynamic_cast<IKoDetectLaserResult*>(b)->Get3DResult(KoResultData3DPosition, count));
    // The first frame had one point and this one has two, so a count or point list left over from
    // the earlier use would show here.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(points[0].x, 3.0);
    KoSafeRelease(&b);
}

TEST_F(FactoryTest, DestroyedFactoryClearsASingleHeldResultAndKeepsADoublyHeldOne)
{
    PayloadHolder payload(LaserPayload({{1, 2, 500}}));
    IKoDetectResult* once = Create(0, payload);
    IKoDetectResult* twice = Create(0, payload);
    // Made and released at once, so that the factory also holds an unused result when it is
    // destroyed.
    IKoDetectResult* idle = Create(0, payload);
    KoSafeRelease(&idle);
    // Now `once` has one reference and `twice` has two. This difference alone decides which of
    // them is cleared when the factory goes.
    twice->AddRef();

    KoSafeRelease(&m_pFactory);
    EXPECT_EQ(once->GetTimeStamp(), 0u);  // cleared, still a valid object
    // Starts at -1 so that the 0 expected below must have been written by the call.
    int count = -1;
    dynamic_cast<IKoDetectLaserResult*>(once)->Get3DResult(KoResultData3DPosition, count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(twice->GetTimeStamp(), 0x123456789ull);
    dynamic_cast<IKoDetectLaserResult*>(twice)->Get3DResult(KoResultData3DPosition, count);
    EXPECT_EQ(count, 1);

    // Each Release reports the references left. The cleared result goes with its only one, while
    // the other drops to 1, still answers with its frame index, and goes with the second.
    EXPECT_EQ(once->Release(), 0u);
    EXPECT_EQ(twice->Release(), 1u);
    EXPECT_EQ(twice->GetFrameIndex(), 77u);
    EXPECT_EQ(twice->Release(), 0u);
}

TEST_F(FactoryTest, LaserBlockTakesTheFrame)
{
    PayloadHolder payload(LaserPayload({{10, -20, 500}}));
    IKoLaserEyeResultBlock* block = nullptr;
    // All other arguments are good, so the null output pointer is what makes this call fail.
    EXPECT_FALSE(m_pFactory->CreateDetectLaserBlock(payload.container(), payload.pool(), m_pSurfaces, m_param,
                                                    nullptr));
    ASSERT_TRUE(m_pFactory->CreateDetectLaserBlock(payload.container(), payload.pool(), m_pSurfaces, m_param, &block));
    EXPECT_EQ(block->GetTimeStamp(), 0x123456789ull);
    EXPECT_EQ(block->GetOriFrameIndex(), 77u);
    int count = 0;
    auto* pixels = static_cast<SKoNL2DPosition*>(block->Get2DResult(KoResultData3DPosition, count));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(pixels[0].right.x, 147);
    // A count of 0 shows that nothing else, such as a pool, still holds the block.
    EXPECT_EQ(block->Release(), 0u);  // not pooled
}

TEST_F(FactoryTest, LaserObjectResultComesFromItsPool)
{
    // CreateLaserObjectResult is called on the concrete class. The cast isn't checked at run time,
    // so it holds only while KoCreateDetectFactory makes a CKoDetectFactory.
    auto* factory = static_cast<CKoDetectFactory*>(m_pFactory);
    IKoDetectLaserObjectResult* first = nullptr;
    ASSERT_TRUE(factory->CreateLaserObjectResult(&first));
    ASSERT_NE(first, nullptr);
    IKoDetectLaserObjectResult* kept = first;
    KoSafeRelease(&first);
    IKoDetectLaserObjectResult* second = nullptr;
    ASSERT_TRUE(factory->CreateLaserObjectResult(&second));
    // The same address coming back shows that the released object was kept and handed out again
    // instead of a new one being made.
    EXPECT_EQ(second, kept);
    KoSafeRelease(&second);
}

}  // namespace
