// Every pooled result kind says what it holds, so that its pool keeps its
// idle results within the idle budget: drawn from its own pool with a frame
// of its kind, each result reports its arrays; idle within the budget it
// keeps them (and is drawn warm), beyond it it gives them back, and a trimmed
// result takes the same frame whole again.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "factory/result_kinds.h"
#include "fixtures.h"
#include "foundation/element_footprint.h"
#include "sim/model/device_state.h"
#include "sim/model/objects3d_detect.h"
#include "sim/model/shape_detect.h"
#include "tarsa/results/detect_type.h"
#include "tarsa/results/laser_result.h"
#include "tarsa/results/pool.h"

using namespace results_test;

namespace {

std::vector<unsigned char> ShapeAnswer(uint32_t type)
{
    std::vector<uint8_t> payload;
    EXPECT_TRUE(tarsasim::MakeShapeResultPayload(tarsasim::DeviceState(), type, {}, payload)) << type;
    return payload;
}

std::vector<unsigned char> ObjectsAnswer()
{
    std::vector<uint8_t> payload;
    EXPECT_TRUE(tarsasim::MakeObjects3DResultPayload(tarsasim::DeviceState(), c_nKoDetectType3DObject, payload));
    return payload;
}

// Peaks and valleys: a count and 104-byte records, twice.
std::vector<unsigned char> PeakValleyPayload()
{
    Bytes b;
    for (int list = 0; list < 2; ++list) {
        b.u32(3);
        for (int i = 0; i < 3; ++i) {
            b.u32(i).u32(0);
            for (int f = 0; f < 12; ++f) {
                b.f64(1.0 + f);
            }
        }
    }
    return b.data();
}

// Infrared marks: five values a mark, then 176-byte records.
std::vector<unsigned char> MarksPayload()
{
    Bytes b;
    b.i32(4 * 5);
    for (int i = 0; i < 4; ++i) {
        b.bytes(std::vector<unsigned char>(16, 0)).f64(i).f64(2.0 * i).f64(500.0);
        b.bytes(std::vector<unsigned char>(136, 0));
    }
    return b.data();
}

std::vector<unsigned char> LaserProfile()
{
    std::vector<TestPoint> points;
    for (int i = 0; i < 2048; ++i) {
        points.push_back({0.25 * i, 1.0, 400.0 + i});
    }
    return LaserPayload(points);
}

class FootprintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_nBudgetBefore = KoGetResultPoolIdleBudget();
        ASSERT_TRUE(KoCreateSurfacePool(&m_pSurfaces));
        TestQMatrix(m_param.QMatrix);
        m_param.LeftROI = SKoNLROIRect{0, 640, 0, 480};
        m_param.RightROI = m_param.LeftROI;
    }
    void TearDown() override
    {
        KoSafeRelease(&m_pSurfaces);
        KoSetResultPoolIdleBudget(m_nBudgetBefore);
    }

    // A result of the kind from its pool over the payload; a laser result
    // decodes its points (the others decode as they take the frame).
    IKoDetectResult* Draw(SKoResultKind const& kind, IKoPoolUnknown* pool, PayloadHolder& payload)
    {
        const SKoResultInput input{payload.container(), m_pSurfaces, m_param};
        IKoDetectResult* result = nullptr;
        EXPECT_TRUE(kind.draw(pool, input, &result));
        if (auto* laser = dynamic_cast<IKoDetectLaserResult*>(result)) {
            int count = 0;
            laser->Get3DResult(KoResultData3DPosition, count);
            EXPECT_EQ(count, 2048);
        }
        return result;
    }

    uint64_t m_nBudgetBefore = 0;
    IKoSurfacePool* m_pSurfaces = nullptr;
    IKoDetectFactory::SKoCreateDetectResultParam m_param{};
};

SKoResultKind const* KindOf(unsigned int code)
{
    for (size_t i = 0; i < g_nKoResultKindCount; ++i) {
        if (g_koResultKinds[i].Makes(code)) {
            return &g_koResultKinds[i];
        }
    }
    return nullptr;
}

TEST_F(FootprintTest, EveryKindReportsItsArraysAndGivesThemBackBeyondTheBudget)
{
    struct Case {
        char const* name;
        unsigned int code;
        std::function<std::vector<unsigned char>()> payload;
        bool keepsArrays;  // false: nothing left once cleared
    };
    const std::vector<Case> cases = {
        {"laser", c_nKoDetectTypeLaser, LaserProfile, true},
        {"peaks and valleys", c_nKoDetectTypeLaserPeakValley, PeakValleyPayload, true},
        {"lines", c_nKoDetectTypeLine, [] { return ShapeAnswer(c_nKoDetectTypeLine); }, true},
        {"rectangles", c_nKoDetectTypeRect, [] { return ShapeAnswer(c_nKoDetectTypeRect); }, true},
        {"triangles", c_nKoDetectTypeTriangle, [] { return ShapeAnswer(c_nKoDetectTypeTriangle); }, true},
        {"workpiece slot", c_nKoDetectTypeWorkpieceSlot, [] { return ShapeAnswer(c_nKoDetectTypeWorkpieceSlot); },
         true},
        {"cow nipples", c_nKoDetectTypeCowNipple, [] { return ShapeAnswer(c_nKoDetectTypeCowNipple); }, true},
        {"red dates", c_nKoDetectTypeRedDates, [] { return ShapeAnswer(c_nKoDetectTypeRedDates); }, false},
        {"asparagus", c_nKoDetectTypeAsparagus, [] { return ShapeAnswer(c_nKoDetectTypeAsparagus); }, false},
        {"3D objects", c_nKoDetectType3DObject, ObjectsAnswer, true},
        {"circles", c_nKoDetectTypeCircle, [] { return ShapeAnswer(c_nKoDetectTypeCircle); }, true},
        {"infrared marks", c_nKoDetectTypeInfraredMark, MarksPayload, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        SKoResultKind const* kind = KindOf(c.code);
        ASSERT_NE(kind, nullptr);
        IKoPoolUnknown* pool = nullptr;
        ASSERT_TRUE(kind->createPool(&pool));
        PayloadHolder payload(c.payload());

        KoSetResultPoolIdleBudget(std::numeric_limits<uint64_t>::max());
        IKoDetectResult* result = Draw(*kind, pool, payload);
        ASSERT_NE(result, nullptr);
        auto* footprint = dynamic_cast<IKoElementFootprint*>(result);
        ASSERT_NE(footprint, nullptr) << "the kind does not say what it holds";
        const uint64_t inUse = footprint->InUseBytes();
        const uint64_t held = footprint->HeldBytes();
        EXPECT_GT(inUse, held);
        KoSafeRelease(&result);  // idle within the budget: it keeps its arrays
        const uint64_t idle = footprint->HeldBytes();  // the pool keeps the element alive
        if (c.keepsArrays) {
            EXPECT_GT(idle, 0u);
        } else {
            EXPECT_EQ(idle, 0u);
        }

        result = Draw(*kind, pool, payload);  // the same element, warm
        ASSERT_EQ(dynamic_cast<IKoElementFootprint*>(result), footprint);
        EXPECT_EQ(footprint->InUseBytes(), inUse);
        KoSetResultPoolIdleBudget(0);
        KoSafeRelease(&result);  // beyond the budget: trimmed
        EXPECT_EQ(footprint->HeldBytes(), 0u);

        result = Draw(*kind, pool, payload);  // trimmed, it takes the frame whole again
        ASSERT_EQ(dynamic_cast<IKoElementFootprint*>(result), footprint);
        EXPECT_EQ(footprint->InUseBytes(), inUse);
        KoSafeRelease(&result);
        KoSafeRelease(&pool);
    }
}

}  // namespace
