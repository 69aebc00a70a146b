// The byte bound of a device's result queue against the simulated device: a
// stream the host does not take keeps no more than the bound's bytes, the
// policy decides which results those are, drops are counted in the stream
// health with the bytes waiting, and a bound set while results wait takes
// them down at once.
#include <chrono>
#include <cstring>
#include <thread>

#include "stream/health_fixture.h"
#include "stream/result_queue.h"
#include "tarsa/device/stream_health.h"

namespace {

class ResultQueueBytesTest : public StreamHealthFixture {
protected:
    // What one result of the simulated stream weighs in the queue (one
    // stream of one frame, taken).
    uint64_t OneResultWeighs()
    {
        ConfigureStream(1, 2000);
        EXPECT_EQ(m_pTarsa->StartDetect(0), 0);
        IKoDetectResult* result = Take();
        EXPECT_EQ(m_pTarsa->StopDetect(), 0);
        return result != nullptr ? CKoResultQueueLimit::Weigh(result) : 0;
    }
    // Takes every waiting result: their frame indices and the bytes they weigh.
    std::vector<uint64_t> TakeAll(uint64_t& bytes)
    {
        std::vector<uint64_t> indices;
        bytes = 0;
        while (IKoDetectResult* result = Take(50)) {
            indices.push_back(result->GetFrameIndex());
            bytes += CKoResultQueueLimit::Weigh(result);
        }
        return indices;
    }
};

std::vector<uint64_t> Range(uint64_t first, uint64_t count)
{
    std::vector<uint64_t> out;
    for (uint64_t i = 0; i < count; ++i) {
        out.push_back(first + i);
    }
    return out;
}

TEST_F(ResultQueueBytesTest, AStalledHostKeepsTheBoundsBytesOfTheResultsThePolicyChooses)
{
    struct Case {
        char const* name;
        EKoResultQueuePolicy policy;
        uint64_t firstKept;
    };
    const Case cases[] = {
        {"keep newest", KoResultQueue_KeepNewest, 50},
        {"keep oldest", KoResultQueue_KeepOldest, 0},
    };
    ASSERT_NE(OpenForLaser(), nullptr);
    EXPECT_EQ(Health()->GetResultQueueByteLimit(), 0u);  // off by default
    const uint64_t weight = OneResultWeighs();
    // The frame's buffer at least: the 2048-point profile of the simulated device.
    ASSERT_GT(weight, 2048u * 8);
    const uint64_t bound = weight * 10 + weight / 2;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Health()->SetResultQueueLimit(0, c.policy), c_nKoSuccess);
        ASSERT_EQ(Health()->SetResultQueueByteLimit(bound), c_nKoSuccess);
        EXPECT_EQ(Health()->GetResultQueueByteLimit(), bound);
        ASSERT_EQ(Health()->ResetStreamHealth(), c_nKoSuccess);
        ConfigureStream(60, 4000);
        ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
        ASSERT_TRUE(WaitForResultFrames(60));
        ASSERT_EQ(m_pTarsa->StopDetect(), 0);
        const SKoStreamHealth health = Snapshot();
        EXPECT_EQ(health.nQueueDepth, 10u);
        EXPECT_EQ(health.nQueuePeak, 10u);
        EXPECT_EQ(health.nResultsDroppedByHost, 50u);
        uint64_t bytes = 0;
        EXPECT_EQ(TakeAll(bytes), Range(c.firstKept, 10));
        EXPECT_LE(bytes, bound);
        // The counters tell the bytes that waited, and none once taken.
        EXPECT_EQ(health.nVersion, 3u);
        EXPECT_EQ(health.nQueueBytes, bytes);
        EXPECT_EQ(Snapshot().nQueueBytes, 0u);
    }
    ExpectUnboundedQueueDropsNothing(4000);
}

// Results queued before a bound comes count against it: the first result
// after it takes the queue down to the bound, or the queue would keep them
// all. With no bound the counters still tell the bytes waiting.
TEST_F(ResultQueueBytesTest, ABoundSetWhileResultsWaitTakesTheQueueDownAtTheNextResult)
{
    struct Case {
        char const* name;
        EKoResultQueuePolicy policy;
        bool keepsTheFirst;
    };
    const Case cases[] = {
        {"keep newest", KoResultQueue_KeepNewest, false},
        {"keep oldest", KoResultQueue_KeepOldest, true},
    };
    ASSERT_NE(OpenForLaser(), nullptr);
    const uint64_t weight = OneResultWeighs();
    ASSERT_GT(weight, 0u);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Health()->SetResultQueueLimit(0, c.policy), c_nKoSuccess);
        ASSERT_EQ(Health()->SetResultQueueByteLimit(0), c_nKoSuccess);
        ASSERT_EQ(Health()->ResetStreamHealth(), c_nKoSuccess);
        ConfigureStream(0, 200);  // until stopped
        ASSERT_EQ(m_pTarsa->StartDetect(0), 0);
        ASSERT_TRUE(WaitForQueued(20));
        {
            const SKoStreamHealth unbounded = Snapshot();
            EXPECT_GE(unbounded.nQueueDepth, 20u);
            EXPECT_GE(unbounded.nQueueBytes, 20 * weight);
        }
        ASSERT_EQ(Health()->SetResultQueueByteLimit(weight * 5 + weight / 2), c_nKoSuccess);
        // The frame counter counts a frame before its result is queued, so
        // the wait is on the queue itself: the next result brings it down.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_pTarsa->PeekHeldResults().nQueued > 5 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_LE(m_pTarsa->PeekHeldResults().nQueued, 5u);
        ASSERT_EQ(m_pTarsa->StopDetect(), 0);
        const SKoStreamHealth health = Snapshot();
        EXPECT_EQ(health.nQueueDepth, 5u);
        uint64_t bytes = 0;
        const std::vector<uint64_t> kept = TakeAll(bytes);
        ASSERT_EQ(kept.size(), 5u);
        if (c.keepsTheFirst) {
            EXPECT_EQ(kept, Range(0, 5));
        } else {
            EXPECT_EQ(kept, Range(health.nResultFrames - 5, 5));
        }
    }
}

}  // namespace
