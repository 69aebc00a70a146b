// The result queue's bounds, by count and by bytes, under both policies: which
// results stay, which go back to their pool, and the bytes the queue counts.
// The results are pooled fakes that say what they weigh.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/element_footprint.h"
#include "results/element_alloc.h"
#include "results/result_pool.h"
#include "stream/result_queue.h"

namespace {

// Drives the queue limit and its ring through scripted steps, then compares what is left with a
// table. Each push draws a fake from the pool, stamps it with an id and a weight, and hands it to
// the limit, which reports how many results it dropped. The ids left in the ring, the drop count,
// the pool's count of elements out and the summed weights must then agree. The cases share one
// pool, so each drains its queue before the next begins. A separate test weighs a result that has
// no footprint interface.
class CWeighedResult final : public IKoDetectResult, public IKoElementFootprint {
public:
    void ClearResource() override {}
    unsigned int GetType() override { return 77; }
    bool GetSurface(IKoSurface**, IKoSurface**) override { return false; }
    unsigned long long GetTimeStamp() override { return 0; }
    // The id doubles as the frame index, so the test can tell through the plain result interface
    // which results stayed.
    unsigned long long GetFrameIndex() override { return m_nId; }
    void GetDesc(char* desc) override { desc[0] = 0; }

    uint64_t HeldBytes() const override { return 0; }
    void Trim() override {}
    // The whole weight is reported as bytes in use and none as held, so a bound of 300 is met
    // exactly by 100 + 200.
    uint64_t InUseBytes() const override { return m_nWeight; }

    uint64_t m_nId = 0;
    uint64_t m_nWeight = 0;
};

// A step: 'p' pushes the next result (1, 2, ...) weighing `value` bytes, 'N'
// sets the count bound, 'B' the byte bound, 'f' takes the oldest (the host).
struct Step {
    char op;
    uint64_t value;
};

struct Case {
    char const* name;
    EKoResultQueuePolicy policy;
    std::vector<Step> steps;
    std::vector<uint64_t> kept;  // ids left in the queue, oldest first
    uint32_t dropped;
};

class ResultQueueLimitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        IKoElementAlloc* alloc = nullptr;
        ASSERT_TRUE(CKoElementAlloc<CWeighedResult>::CreateInstance(&alloc));
        ASSERT_TRUE(CKoPool<IKoDetectResult>::CreateInstance(alloc, 0xFFFFFFFFu, &m_pPool));
        // The test gives up its own allocator reference here; later draws go through the pool.
        KoSafeRelease(&alloc);
    }
    void TearDown() override { KoSafeRelease(&m_pPool); }

    // Sets both fields on each draw, because a reused element still carries its earlier id and
    // weight: ClearResource leaves them alone. The caller gets the reference and must pass it on
    // or release it.
    IKoDetectResult* Draw(uint64_t id, uint64_t weight)
    {
        IKoDetectResult* drawn = nullptr;
        EXPECT_TRUE(m_pPool->QueryPoolElement(0, nullptr, &drawn));
        auto* result = dynamic_cast<CWeighedResult*>(drawn);
        result->m_nId = id;
        result->m_nWeight = weight;
        return drawn;
    }
    // Drawn and not idle again.
    std::size_t Out()
    {
        auto* pool = static_cast<CKoPool<IKoDetectResult>*>(m_pPool);
        return pool->ElementCount() - pool->IdleCount();
    }

    IKoPool<IKoDetectResult>* m_pPool = nullptr;
};

TEST_F(ResultQueueLimitTest, KeepsWhatTheBoundsAndPolicyAllow)
{
    const auto keepNewest = KoResultQueue_KeepNewest;
    const auto keepOldest = KoResultQueue_KeepOldest;
    // Worked example, uneven weights under a bound of 400: 100 + 300 just fits; 50 makes 450, so
    // result 1 goes and 350 stay; 200 makes 550, so result 2 goes and 250 stay. Results 3 and 4
    // are left, with two dropped.
    const std::vector<Case> cases = {
        {"bytes, keep newest", keepNewest, {{'B', 350}, {'p', 100}, {'p', 100}, {'p', 100}, {'p', 100}, {'p', 100}},
         {3, 4, 5}, 2},
        {"bytes, keep oldest", keepOldest, {{'B', 350}, {'p', 100}, {'p', 100}, {'p', 100}, {'p', 100}, {'p', 100}},
         {1, 2, 3}, 2},
        {"bytes, a bound met exactly is within it", keepOldest, {{'B', 300}, {'p', 100}, {'p', 200}, {'p', 1}},
         {1, 2}, 1},
        {"bytes, uneven weights: the oldest go until the new one fits", keepNewest,
         {{'B', 400}, {'p', 100}, {'p', 300}, {'p', 50}, {'p', 200}}, {3, 4}, 2},
        {"bytes, keep oldest takes a light result a heavy one could not", keepOldest,
         {{'B', 400}, {'p', 100}, {'p', 250}, {'p', 100}, {'p', 10}}, {1, 2, 4}, 1},
        {"bytes, a result heavier than the bound is queued alone (keep newest)", keepNewest,
         {{'B', 300}, {'p', 100}, {'p', 500}}, {2}, 1},
        {"bytes, a result heavier than the bound is queued alone (keep oldest, empty queue)", keepOldest,
         {{'B', 300}, {'p', 500}, {'p', 100}}, {1}, 1},
        {"bytes, keep oldest drops a heavy newcomer", keepOldest, {{'B', 300}, {'p', 100}, {'p', 500}}, {1}, 1},
        {"the count bound binds first", keepNewest,
         {{'N', 2}, {'B', 1000}, {'p', 100}, {'p', 100}, {'p', 100}, {'p', 100}}, {3, 4}, 2},
        {"the byte bound binds first", keepNewest,
         {{'N', 5}, {'B', 250}, {'p', 100}, {'p', 100}, {'p', 100}, {'p', 100}}, {3, 4}, 2},
        {"bytes lowered while results wait (keep newest)", keepNewest,
         {{'B', 1000}, {'p', 100}, {'p', 100}, {'p', 100}, {'p', 100}, {'p', 100}, {'B', 250}, {'p', 100}}, {5, 6},
         4},
        {"bytes lowered while results wait (keep oldest)", keepOldest,
         {{'B', 1000}, {'p', 100}, {'p', 100}, {'p', 100}, {'p', 100}, {'p', 100}, {'B', 250}, {'p', 100}}, {1, 2},
         4},
        {"a byte bound set while unweighed results wait weighs them (keep newest)", keepNewest,
         {{'p', 100}, {'p', 100}, {'p', 100}, {'p', 100}, {'B', 250}, {'p', 100}}, {4, 5}, 3},
        {"a byte bound set while unweighed results wait weighs them (keep oldest)", keepOldest,
         {{'p', 100}, {'p', 100}, {'p', 100}, {'p', 100}, {'B', 250}, {'p', 100}}, {1, 2}, 3},
        {"taken results leave the bytes", keepOldest,
         {{'B', 300}, {'p', 100}, {'p', 100}, {'p', 100}, {'f', 0}, {'f', 0}, {'p', 150}, {'p', 50}}, {3, 4, 5}, 0},
        {"off again: nothing is dropped", keepNewest,
         {{'B', 150}, {'p', 100}, {'p', 100}, {'B', 0}, {'p', 100}, {'p', 100}}, {2, 3, 4}, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CKoResultQueueLimit limit;
        // A count bound of 0 means no bound, so cases without an 'N' step are limited by bytes
        // alone.
        ASSERT_TRUE(limit.Set(0, c.policy));
        CKoResultRing queue;
        uint64_t next = 1;
        uint32_t dropped = 0;
        for (Step const& step : c.steps) {
            switch (step.op) {
            case 'p':
                // The drop count may include the newcomer itself, as when keep oldest has 100 of
                // 300 bytes queued and 500 arrives.
                dropped += limit.Push(queue, Draw(next++, step.value));
                // Dropped results return to the pool here; without this call Out() would exceed
                // the queue's size.
                limit.ReleaseDropped();
                break;
            case 'N':
                ASSERT_TRUE(limit.Set(static_cast<uint32_t>(step.value), c.policy));
                break;
            case 'B':
                // The queue is not passed in, so a lowered bound shows at the next push. With five
                // results of 100 waiting and a bound of 250, that push drops four.
                limit.SetBytes(step.value);
                break;
            case 'f': {
                ASSERT_FALSE(queue.empty());
                IKoDetectResult* taken = queue.front();
                queue.pop_front();
                // Popping removes the entry but leaves its reference to the taker, who has to
                // release it.
                KoSafeRelease(&taken);
                break;
            }
            default:
                break;
            }
        }
        std::vector<uint64_t> kept;
        uint64_t bytes = 0;
        for (std::size_t i = 0; i < queue.size(); ++i) {
            kept.push_back(queue[i]->GetFrameIndex());
            // Weighs each result afresh, giving a sum independent of the ring's running total.
            bytes += CKoResultQueueLimit::Weigh(queue[i]);
        }
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(dropped, c.dropped);
        // Dropped results went back to the pool: only the queued ones are out.
        EXPECT_EQ(Out(), queue.size());
        // With the byte bound off, results may wait unweighed, so the ring's total is compared
        // just when a bound is set.
        if (limit.ByteLimit() != 0) {
            EXPECT_EQ(queue.bytes(), bytes);
        }
        // Leftovers would count as out in the next case, which uses the same pool.
        while (!queue.empty()) {
            IKoDetectResult* left = queue.front();
            queue.pop_front();
            KoSafeRelease(&left);
        }
    }
}

TEST(ResultQueueWeigh, AResultThatDoesNotSayWeighsAFixedSmallAmount)
{
    // Lacks IKoElementFootprint, so Weigh has no figure to ask it for.
    struct CSilent final : public IKoDetectResult {
        void ClearResource() override {}
        unsigned int GetType() override { return 0; }
        bool GetSurface(IKoSurface**, IKoSurface**) override { return false; }
        unsigned long long GetTimeStamp() override { return 0; }
        unsigned long long GetFrameIndex() override { return 0; }
        void GetDesc(char* desc) override { desc[0] = 0; }
    };
    IKoElementAlloc* alloc = nullptr;
    IKoPool<IKoDetectResult>* pool = nullptr;
    ASSERT_TRUE(CKoElementAlloc<CSilent>::CreateInstance(&alloc));
    ASSERT_TRUE(CKoPool<IKoDetectResult>::CreateInstance(alloc, 4, &pool));
    KoSafeRelease(&alloc);
    IKoDetectResult* silent = nullptr;
    ASSERT_TRUE(pool->QueryPoolElement(0, nullptr, &silent));
    const uint64_t weight = CKoResultQueueLimit::Weigh(silent);
    // A weight of zero would let such results pile up without ever reaching a byte bound.
    EXPECT_GT(weight, 0u);
    EXPECT_LE(weight, 4096u);
    KoSafeRelease(&silent);
    KoSafeRelease(&pool);
}

}  // namespace
