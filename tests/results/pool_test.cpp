// Recycling, capacity and destruction of result pools.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "results/element_alloc.h"
#include "results/result_pool.h"

namespace {

std::atomic<int> g_nDestroyed{0};

// A minimal result: its payload is one number; clearing zeroes it.
class CKoTestResult final : public IKoDetectResult {
public:
    CKoTestResult() = default;
    ~CKoTestResult() override { ++g_nDestroyed; }

    void ClearResource() override
    {
        m_nContent = 0;
        ++m_nClears;
    }
    unsigned int GetType() override { return 77; }
    bool GetSurface(IKoSurface**, IKoSurface**) override { return false; }
    unsigned long long GetTimeStamp() override { return 0; }
    unsigned long long GetFrameIndex() override { return 0; }
    void GetDesc(char* desc) override { desc[0] = 0; }

    int m_nContent = 0;
    int m_nClears = 0;
};

class PoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_nDestroyed = 0;
        IKoElementAlloc* alloc = nullptr;
        ASSERT_TRUE(CKoElementAlloc<CKoTestResult>::CreateInstance(&alloc));
        ASSERT_TRUE(CKoPool<IKoDetectResult>::CreateInstance(alloc, capacity(), &m_pPool));
        KoSafeRelease(&alloc);
    }
    void TearDown() override { KoSafeRelease(&m_pPool); }
    virtual unsigned int capacity() const { return 0xFFFFFFFFu; }

    CKoTestResult* Draw()
    {
        IKoDetectResult* element = nullptr;
        if (!m_pPool->QueryPoolElement(0, nullptr, &element)) {
            return nullptr;
        }
        return static_cast<CKoTestResult*>(element);
    }

    IKoPool<IKoDetectResult>* m_pPool = nullptr;
};

TEST_F(PoolTest, ReleasedResultsComeBackInTheOrderTheyWereReleased)
{
    CKoTestResult* first = Draw();
    CKoTestResult* second = Draw();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, second);
    second->Release();
    first->Release();
    EXPECT_EQ(Draw(), second);
    EXPECT_EQ(Draw(), first);
    // Both are in use again, so a third draw creates a new element.
    CKoTestResult* third = Draw();
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    first->Release();
    second->Release();
    third->Release();
    EXPECT_EQ(g_nDestroyed, 0);  // elements live as long as their pool
}

// Many elements parked and drawn in turns keep the release order across the
// idle queue's wrap-around and growth.
TEST_F(PoolTest, IdleOrderHoldsOverManyRounds)
{
    std::vector<CKoTestResult*> drawn;
    for (int i = 0; i < 20; ++i) {
        drawn.push_back(Draw());
    }
    for (int round = 0; round < 5; ++round) {
        std::vector<CKoTestResult*> order;
        for (int i = 0; i < 20; ++i) {
            order.push_back(drawn[(i * 7 + round) % 20]);  // a permutation per round
        }
        for (auto* element : order) {
            element->Release();
        }
        for (int i = 0; i < 20; ++i) {
            drawn[i] = Draw();
            EXPECT_EQ(drawn[i], order[i]) << "round " << round << " draw " << i;
        }
    }
    for (auto* element : drawn) {
        element->Release();
    }
    EXPECT_EQ(g_nDestroyed, 0);
}

TEST_F(PoolTest, ResultHeldTwiceIsClearedOnlyAtTheSecondRelease)
{
    CKoTestResult* result = Draw();
    ASSERT_NE(result, nullptr);
    result->m_nContent = 42;
    EXPECT_EQ(result->AddRef(), 2u);  // pool + caller before the increment
    EXPECT_EQ(result->Release(), 2u);
    EXPECT_EQ(result->m_nContent, 42);
    EXPECT_EQ(result->m_nClears, 0);
    EXPECT_EQ(result->Release(), 1u);  // only the pool's reference is left
    EXPECT_EQ(result->m_nContent, 0);
    EXPECT_EQ(result->m_nClears, 1);
    EXPECT_EQ(Draw(), result);
    result->Release();
}

TEST(PoolCreation, RefusesNoAllocatorOrZeroCapacity)
{
    IKoElementAlloc* alloc = nullptr;
    ASSERT_TRUE(CKoElementAlloc<CKoTestResult>::CreateInstance(&alloc));
    IKoPool<IKoDetectResult>* pool = nullptr;
    EXPECT_FALSE(CKoPool<IKoDetectResult>::CreateInstance(alloc, 0, &pool));
    EXPECT_EQ(pool, nullptr);
    EXPECT_FALSE(CKoPool<IKoDetectResult>::CreateInstance(nullptr, 5, &pool));
    EXPECT_EQ(pool, nullptr);
    EXPECT_FALSE(CKoPool<IKoDetectResult>::CreateInstance(alloc, 5, nullptr));
    // The failed pools did not keep a reference on the allocator.
    EXPECT_EQ(alloc->AddRef(), 1u);
    alloc->Release();
    KoSafeRelease(&alloc);
}

TEST(PoolStandalone, ElementOutsideAPoolIsAPlainCountedObject)
{
    g_nDestroyed = 0;
    CKoTestResult* result = new CKoTestResult();
    result->m_nContent = 5;
    result->AddRef();
    EXPECT_EQ(result->Release(), 1u);
    EXPECT_EQ(result->m_nClears, 0);
    EXPECT_EQ(result->m_nContent, 5);
    EXPECT_EQ(result->Release(), 0u);
    EXPECT_EQ(g_nDestroyed, 1);
}

class PoolOfOneTest : public PoolTest {
protected:
    unsigned int capacity() const override { return 1; }
};

TEST_F(PoolOfOneTest, YieldsOneElementAndTheSameAgainOnceReleased)
{
    CKoTestResult* only = Draw();
    ASSERT_NE(only, nullptr);
    IKoDetectResult* refused = nullptr;
    EXPECT_FALSE(m_pPool->QueryPoolElement(0, nullptr, &refused));
    EXPECT_EQ(refused, nullptr);
    only->Release();
    EXPECT_EQ(Draw(), only);
    only->Release();
}

// Destroying a pool while hosts hold its elements.
TEST_F(PoolTest, DestructionDeletesIdleClearsSingleHeldAndDetachesMultiplyHeld)
{
    CKoTestResult* idle = Draw();
    CKoTestResult* heldOnce = Draw();
    CKoTestResult* heldTwice = Draw();
    idle->Release();
    heldOnce->m_nContent = 1;
    heldTwice->m_nContent = 2;
    heldTwice->AddRef();

    KoSafeRelease(&m_pPool);
    EXPECT_EQ(g_nDestroyed, 1);  // the idle one
    EXPECT_EQ(heldOnce->m_nContent, 0);
    EXPECT_EQ(heldOnce->m_nClears, 1);
    EXPECT_EQ(heldTwice->m_nContent, 2);
    EXPECT_EQ(heldTwice->m_nClears, 0);

    // No release reaches the destroyed pool (ASan would report it).
    EXPECT_EQ(heldOnce->Release(), 0u);
    EXPECT_EQ(g_nDestroyed, 2);
    EXPECT_EQ(heldTwice->Release(), 1u);
    EXPECT_EQ(heldTwice->m_nContent, 2);
    EXPECT_EQ(g_nDestroyed, 2);
    EXPECT_EQ(heldTwice->Release(), 0u);
    EXPECT_EQ(g_nDestroyed, 3);
}

// Host threads releasing while another draws: every element ends up in use
// exactly once at a time and the pool never grows past the threads' need.
TEST_F(PoolTest, ConcurrentDrawAndReleaseNeverHandsOutAnElementTwice)
{
    const int threads = 4;
    const int rounds = 2000;
    std::atomic<bool> doubleUse{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                CKoTestResult* result = Draw();
                if (result == nullptr) {
                    doubleUse = true;
                    return;
                }
                if (result->m_nContent != 0) {
                    doubleUse = true;  // drawn while another thread holds it, or not cleared
                }
                result->m_nContent = t + 1;
                std::this_thread::yield();
                if (result->m_nContent != t + 1) {
                    doubleUse = true;
                }
                result->Release();
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_FALSE(doubleUse);
    KoSafeRelease(&m_pPool);
    EXPECT_LE(g_nDestroyed, threads);
    EXPECT_GE(g_nDestroyed, 1);
}

// Hosts releasing their results on their own threads while the pool is
// destroyed: every element is deleted exactly once and no release reaches
// the destroyed pool (the sanitizer builds check the latter).
TEST_F(PoolTest, DestructionRacingHostReleasesDeletesEveryElementOnce)
{
    for (int round = 0; round < 50; ++round) {
        g_nDestroyed = 0;
        if (m_pPool == nullptr) {
            SetUp();
        }
        const int count = 16;
        std::vector<CKoTestResult*> held;
        for (int i = 0; i < count; ++i) {
            held.push_back(Draw());
            if (i % 3 == 0) {
                held.back()->AddRef();  // some are held twice
            }
        }
        std::atomic<bool> go{false};
        std::thread host([&] {
            while (!go) {
                std::this_thread::yield();
            }
            for (int i = 0; i < count; ++i) {
                held[i]->Release();
                if (i % 3 == 0) {
                    held[i]->Release();
                }
            }
        });
        go = true;
        KoSafeRelease(&m_pPool);
        host.join();
        EXPECT_EQ(g_nDestroyed, count);
    }
}

}  // namespace
