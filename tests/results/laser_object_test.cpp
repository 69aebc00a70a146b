// The laser object result: grouping real laser results (drawn from the
// detect factory) into objects against a ground height.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "factory/detect_factory.h"
#include "results/fixtures.h"
#include "results/laser_object_result.h"
#include "support/vtable_slots.h"
#include "tarsa/results/detect_factory.h"
#include "tarsa/results/laser_object_result.h"

using results_test::LaserPayload;
using results_test::PayloadHolder;
using results_test::TestPoint;

namespace {

class LaserObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KoCreateDetectFactory(&m_pFactory));
        ASSERT_TRUE(Factory()->CreateLaserObjectResult(&m_pObject));
        results_test::TestQMatrix(m_param.QMatrix);
    }
    void TearDown() override
    {
        KoSafeRelease(&m_pObject);
        for (IKoDetectLaserResult*& line : m_lines) {
            KoSafeRelease(&line);
        }
        m_payloads.clear();
        KoSafeRelease(&m_pFactory);
    }

    // CreateLaserObjectResult belongs to the factory class, not the interface.
    CKoDetectFactory* Factory() { return static_cast<CKoDetectFactory*>(m_pFactory); }

    // A laser profile whose points have the given heights.
    IKoDetectLaserResult* Line(std::vector<double> const& zs, unsigned long long timeStamp = 0)
    {
        std::vector<TestPoint> points;
        for (double z : zs) {
            points.push_back({1.0, 2.0, z});
        }
        m_payloads.push_back(std::make_unique<PayloadHolder>(LaserPayload(points)));
        m_param.TimeStamp = timeStamp;
        IKoDetectResult* result = nullptr;
        EXPECT_TRUE(m_pFactory->CreateDetectResult(0, m_payloads.back()->container(), nullptr, m_param, &result));
        IKoDetectLaserResult* line = dynamic_cast<IKoDetectLaserResult*>(result);
        m_lines.push_back(line);
        return line;
    }

    // Pushes the line and reports whether a table is handed out (and its size).
    int PushAndCount(IKoDetectLaserResult* line)
    {
        EXPECT_EQ(m_pObject->PushLaserResult(line), 0);
        int count = -1;
        return m_pObject->Get3DLaserLineResult(count) != nullptr ? count : -1;
    }

    IKoDetectFactory* m_pFactory = nullptr;
    IKoDetectLaserObjectResult* m_pObject = nullptr;
    IKoDetectFactory::SKoCreateDetectResultParam m_param{};
    std::vector<std::unique_ptr<PayloadHolder>> m_payloads;
    std::vector<IKoDetectLaserResult*> m_lines;
};

}  // namespace

TEST_F(LaserObjectTest, FiveOccupiedLinesAndAClosingLineMakeAnObject)
{
    m_pObject->setGroundHeight(0.0);
    std::vector<IKoDetectLaserResult*> pushed;
    for (int i = 0; i < 5; ++i) {
        IKoDetectLaserResult* line = Line({-1.0, 1.0, 0.0}, 100 + i);
        pushed.push_back(line);
        EXPECT_EQ(PushAndCount(line), -1) << "after push " << i + 1;
    }
    IKoDetectLaserResult* closing = Line({0.0, -2.0}, 105);
    pushed.push_back(closing);
    EXPECT_EQ(m_pObject->PushLaserResult(closing), 0);

    int count = 0;
    SKoNL3DLaserLine* table = m_pObject->Get3DLaserLineResult(count);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(count, 6);
    for (int i = 0; i < 6; ++i) {
        int points = 0;
        void* expected = pushed[i]->Get3DResult(static_cast<EKoResultDataType>(0), points);
        EXPECT_EQ(table[i].pPoints, expected);
        EXPECT_EQ(table[i].nPointCount, points);
        EXPECT_EQ(table[i].nTimeStamp, 100u + i);
    }
    EXPECT_EQ(table[0].nPointCount, 3);
    EXPECT_EQ(table[5].nPointCount, 2);
}

TEST_F(LaserObjectTest, FourLinesAreNoObjectAndTheNextPushStartsANewOne)
{
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(PushAndCount(Line({5.0})), -1);
    }
    EXPECT_EQ(PushAndCount(Line({-5.0})), -1);  // ended, but only 4 lines
    // A new object: 4 occupied lines and a closing one give 5, not 9.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(PushAndCount(Line({5.0})), -1);
    }
    EXPECT_EQ(PushAndCount(Line({-5.0})), 5);
    // Every push after a complete object starts a new collection.
    EXPECT_EQ(PushAndCount(Line({5.0})), -1);
}

TEST_F(LaserObjectTest, HeightEqualToTheGroundIsNotOccupied)
{
    m_pObject->setGroundHeight(2.0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(PushAndCount(Line({1.0, 2.5})), -1);
    }
    EXPECT_EQ(PushAndCount(Line({2.0, 1.0})), 5);  // exactly the ground height closes the object
}

TEST_F(LaserObjectTest, NullOrEmptyLineDropsTheCollection)
{
    struct Case {
        char const* name;
        bool empty;  // an empty profile instead of a null line
    };
    Case const cases[] = {{"null line", false}, {"empty line", true}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        IKoDetectLaserResult* held = Line({3.0});
        EXPECT_EQ(PushAndCount(held), -1);
        EXPECT_EQ(PushAndCount(Line({3.0})), -1);
        EXPECT_EQ(PushAndCount(Line({3.0})), -1);
        // Factory's pool + ours + the object's.
        EXPECT_EQ(held->AddRef(), 3u);
        held->Release();
        EXPECT_EQ(PushAndCount(c.empty ? Line({}) : nullptr), -1);
        EXPECT_EQ(held->AddRef(), 2u);  // the object let go of it
        held->Release();
        // Only what follows the drop counts: 2 + closing = 3 lines, no object.
        EXPECT_EQ(PushAndCount(Line({3.0})), -1);
        EXPECT_EQ(PushAndCount(Line({3.0})), -1);
        EXPECT_EQ(PushAndCount(Line({-3.0})), -1);
    }
}

TEST_F(LaserObjectTest, AtMost8000LinesAreKept)
{
    IKoDetectLaserResult* occupied = Line({1.0});
    for (int i = 0; i < 8001; ++i) {
        ASSERT_EQ(m_pObject->PushLaserResult(occupied), 0);
    }
    EXPECT_EQ(PushAndCount(Line({-1.0})), 8000);  // the closing line is not kept either
}

TEST_F(LaserObjectTest, ReturningToThePoolReleasesTheLines)
{
    IKoDetectLaserResult* held = Line({1.0});
    static_cast<CKoDetectLaserObjectResult*>(m_pObject)->SetTimeStamp(77);
    m_pObject->PushLaserResult(held);
    EXPECT_EQ(m_pObject->GetTimeStamp(), 0u);  // a new object started: cleared
    EXPECT_EQ(held->AddRef(), 3u);
    held->Release();
    KoSafeRelease(&m_pObject);  // back to its pool, cleared there
    EXPECT_EQ(held->AddRef(), 2u);
    held->Release();

    ASSERT_TRUE(Factory()->CreateLaserObjectResult(&m_pObject));
    int count = -1;
    EXPECT_EQ(m_pObject->Get3DLaserLineResult(count), nullptr);
    EXPECT_EQ(count, -1);  // untouched
}

TEST_F(LaserObjectTest, FixedAnswers)
{
    EXPECT_EQ(m_pObject->GetType(), 2u);
    EXPECT_EQ(m_pObject->GetFrameIndex(), 0u);
    char desc[256] = {};
    m_pObject->GetDesc(desc);
    EXPECT_STREQ(desc, "LaserObject");
    IKoSurface* left = reinterpret_cast<IKoSurface*>(0x1);
    IKoSurface* right = reinterpret_cast<IKoSurface*>(0x2);
    EXPECT_FALSE(m_pObject->GetSurface(&left, &right));
    EXPECT_EQ(left, reinterpret_cast<IKoSurface*>(0x1));
    EXPECT_EQ(right, reinterpret_cast<IKoSurface*>(0x2));
}

// The table positions hosts are built against: push, line table and ground
// height right after IKoDetectResult's operations, then the class's own.
TEST(LaserObjectResult, TablePositions)
{
    using tarsa_test::ConsecutiveSlots;
    using tarsa_test::Slot;
    using tarsa_test::Slots;
    long const afterResult = Slot(&IKoDetectResult::QueryAdditionData) + 1;
    using I = IKoDetectLaserObjectResult;
    std::vector<long> const own = Slots(&I::PushLaserResult, &I::Get3DLaserLineResult, &I::setGroundHeight);
    EXPECT_EQ(own, ConsecutiveSlots(afterResult, 3));
    using C = CKoDetectLaserObjectResult;
    EXPECT_EQ(Slots(&C::SetTimeStamp, &C::ValidResult, &C::IsValidResult), ConsecutiveSlots(own.back() + 1, 3));
    // One collected profile: points, their count, the profile's time stamp.
    EXPECT_EQ(offsetof(SKoNL3DLaserLine, pPoints), 0u);
    EXPECT_EQ(offsetof(SKoNL3DLaserLine, nPointCount), sizeof(void*));
    EXPECT_EQ(offsetof(SKoNL3DLaserLine, nTimeStamp), 2 * sizeof(void*));
}
