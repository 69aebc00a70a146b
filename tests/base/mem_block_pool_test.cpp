// The memory block pool: exact lengths, recycling by size class, the cache
// bound, and blocks that outlive their pool.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "tarsa/base/mem_block.h"

namespace {

// Exercises the block pool through its reference-counted interface: a test makes a pool, allocates
// blocks, looks at their buffers through a lock and releases them, and the busy and cached counts
// tell where each buffer went. MakePool hands its caller one reference, which the test gives back
// with KoSafeRelease. Lock returns the pointer and length after unlocking again, so a test relies
// on holding the block, not the lock, while it uses the memory. Reuse is shown by comparing raw
// buffer addresses from before and after a release.
IKoRandomMemBlockPool* MakePool(uint64_t maxCachedBytes = c_nKoDefaultPoolCacheBytes)
{
    IKoRandomMemBlockPool* pool = nullptr;
    EXPECT_TRUE(KoCreateRandomMemBlockPool(&pool, maxCachedBytes));
    return pool;
}

// Starts from a null pointer and an all-ones length, so a LockMemory that returns true without
// filling the structure is caught by the callers' checks.
IKoMemBlock::SKoLockMemory Lock(IKoMemBlock* block)
{
    IKoMemBlock::SKoLockMemory lock{nullptr, 0xFFFFFFFFu};
    EXPECT_TRUE(block->LockMemory(lock));
    block->UnLockMemory();
    return lock;
}

TEST(MemBlockPoolTest, LockedLengthIsExactlyTheSizeAsked)
{
    IKoRandomMemBlockPool* pool = MakePool();
    // The sizes straddle powers of two (63, 64, 65 and 1024, 1025) and end one byte above 64 MiB.
    // A pool that reported a rounded-up capacity instead of the size asked would fail on the odd
    // ones.
    for (unsigned int size : {1u, 63u, 64u, 65u, 1000u, 1024u, 1025u, 70000u, (64u << 20) + 1}) {
        IKoMemBlock* block = nullptr;
        ASSERT_TRUE(pool->Allocate(size, &block)) << size;
        IKoMemBlock::SKoLockMemory lock = Lock(block);
        EXPECT_EQ(size, lock.nLength);
        ASSERT_NE(nullptr, lock.pData);
        std::memset(lock.pData, 0xA5, size);  // the whole length is writable (ASan checks the bound)
        KoSafeRelease(&block);
    }
    KoSafeRelease(&pool);
}

TEST(MemBlockPoolTest, ZeroSizeGivesAValidEmptyBlock)
{
    IKoRandomMemBlockPool* pool = MakePool();
    IKoMemBlock* block = nullptr;
    ASSERT_TRUE(pool->Allocate(0, &block));
    IKoMemBlock::SKoLockMemory lock = Lock(block);
    EXPECT_EQ(0u, lock.nLength);
    // An empty block still has a non-null pointer, so a null pointer never has to be read as "zero
    // bytes".
    EXPECT_NE(nullptr, lock.pData);
    KoSafeRelease(&block);
    EXPECT_FALSE(pool->Allocate(16, nullptr));
    KoSafeRelease(&pool);
}

TEST(MemBlockPoolTest, ReleasedBufferIsReusedForTheSameSizeClassOnly)
{
    IKoRandomMemBlockPool* pool = MakePool();
    IKoMemBlock* first = nullptr;
    ASSERT_TRUE(pool->Allocate(1000, &first));
    // Kept only as an address to compare: once the block is released, nothing is read or written
    // through it.
    unsigned char* buffer = Lock(first).pData;
    EXPECT_EQ(1u, pool->GetBusyBlockCount());
    EXPECT_EQ(0u, pool->GetCachedBlockCount());
    KoSafeRelease(&first);
    EXPECT_EQ(0u, pool->GetBusyBlockCount());
    EXPECT_EQ(1u, pool->GetCachedBlockCount());

    IKoMemBlock* other = nullptr;  // another class leaves the cached buffer alone
    ASSERT_TRUE(pool->Allocate(5000, &other));
    EXPECT_NE(buffer, Lock(other).pData);
    EXPECT_EQ(1u, pool->GetCachedBlockCount());

    IKoMemBlock* second = nullptr;  // same class, different size
    ASSERT_TRUE(pool->Allocate(900, &second));
    EXPECT_EQ(buffer, Lock(second).pData);
    // The recycled buffer last served 1000 bytes, so the length has to be set anew for each
    // allocation.
    EXPECT_EQ(900u, Lock(second).nLength);
    EXPECT_EQ(0u, pool->GetCachedBlockCount());
    EXPECT_EQ(2u, pool->GetBusyBlockCount());
    KoSafeRelease(&second);
    KoSafeRelease(&other);
    // Two buffers of different classes are counted in one total.
    EXPECT_EQ(2u, pool->GetCachedBlockCount());
    pool->FreeCache();
    EXPECT_EQ(0u, pool->GetCachedBlockCount());
    KoSafeRelease(&pool);
}

TEST(MemBlockPoolTest, ABlockIsReturnedOnlyOnItsLastRelease)
{
    IKoRandomMemBlockPool* pool = MakePool();
    IKoMemBlock* block = nullptr;
    ASSERT_TRUE(pool->Allocate(100, &block));
    block->AddRef();
    // Release returns the references left: 2 becomes 1 here and the buffer stays busy; the next
    // call reaches 0 and sends it to the cache. The pointer is dead after that, so no
    // KoSafeRelease follows.
    EXPECT_EQ(1u, block->Release());
    EXPECT_EQ(0u, pool->GetCachedBlockCount());
    EXPECT_EQ(1u, pool->GetBusyBlockCount());
    EXPECT_EQ(0u, block->Release());
    EXPECT_EQ(1u, pool->GetCachedBlockCount());
    KoSafeRelease(&pool);
}

// Small buffers come from the heap, large ones (a laser frame's) are pages of
// their own: both are cached up to the bound, reused, and beyond it freed.
TEST(MemBlockPoolTest, CacheKeepsNoMoreThanItsBound)
{
    struct Case {
        char const* name;
        unsigned int size;
        uint64_t capacity;  // of the size's class
    };
    const Case cases[] = {
        {"heap buffers", 1024, 1024},
        {"buffers of their own pages", 100000, 131072},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The bound is in bytes and is charged by class capacity, not by the size asked. For
        // 100000-byte buffers it is 4 x 131072 = 524288; charged by size, five would fit (500000)
        // and the count below would be 5.
        IKoRandomMemBlockPool* pool = MakePool(4 * c.capacity);  // room for four buffers
        std::vector<IKoMemBlock*> blocks(6, nullptr);
        std::vector<unsigned char*> data;
        // All six blocks are held at the same time, which forces six distinct buffers.
        for (IKoMemBlock*& block : blocks) {
            ASSERT_TRUE(pool->Allocate(c.size, &block));
            IKoMemBlock::SKoLockMemory lock = Lock(block);
            std::memset(lock.pData, 0x5A, lock.nLength);
            data.push_back(lock.pData);
        }
        // Released in allocation order: the first four fill the cache and the last two find it
        // full. The addresses in data[4] and data[5] are not used again.
        for (IKoMemBlock*& block : blocks) {
            KoSafeRelease(&block);
        }
        EXPECT_EQ(4u, pool->GetCachedBlockCount());
        // The next four are the cached buffers (the last cached first), whole.
        for (int i = 0; i < 4; ++i) {
            IKoMemBlock* block = nullptr;
            ASSERT_TRUE(pool->Allocate(c.size, &block));
            IKoMemBlock::SKoLockMemory lock = Lock(block);
            // The cache gives back the newest buffer first: it was filled 0, 1, 2, 3, so round 0
            // expects data[3] and round 3 expects data[0].
            EXPECT_EQ(lock.pData, data[3 - i]);
            std::memset(lock.pData, i, lock.nLength);
            blocks[i] = block;
        }
        EXPECT_EQ(0u, pool->GetCachedBlockCount());
        for (int i = 0; i < 4; ++i) {
            KoSafeRelease(&blocks[i]);
        }
        KoSafeRelease(&pool);
    }

    // With a bound of zero no buffer fits in the cache, so a release leaves the count at 0.
    IKoRandomMemBlockPool* none = MakePool(0);
    IKoMemBlock* block = nullptr;
    ASSERT_TRUE(none->Allocate(10, &block));
    KoSafeRelease(&block);
    EXPECT_EQ(0u, none->GetCachedBlockCount());
    KoSafeRelease(&none);
}

TEST(MemBlockPoolTest, BlocksOutliveTheirPool)
{
    IKoRandomMemBlockPool* pool = MakePool();
    IKoMemBlock* block = nullptr;
    ASSERT_TRUE(pool->Allocate(256, &block));
    // Drops the test's only reference to the pool while a block is still out; the block must not
    // depend on that reference for its memory or its release.
    KoSafeRelease(&pool);
    IKoMemBlock::SKoLockMemory lock = Lock(block);
    ASSERT_EQ(256u, lock.nLength);
    std::memset(lock.pData, 1, lock.nLength);  // still valid memory (ASan)
    KoSafeRelease(&block);                     // goes back to nothing: freed, no use after free
}

TEST(MemBlockPoolTest, ConcurrentAllocateAndReleaseKeepsTheCountsRight)
{
    IKoRandomMemBlockPool* pool = MakePool();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([pool, t] {
            for (int i = 0; i < 2000; ++i) {
                IKoMemBlock* block = nullptr;
                // Sizes run from 64 to 9063 and wrap: thread 0 asks for 9055 at i = 243 and 92 at
                // i = 244. The threads thus cross several classes and compete for the same ones.
                const unsigned int size = static_cast<unsigned int>(64 + (i * 37 + t * 101) % 9000);
                if (!pool->Allocate(size, &block)) {
                    ADD_FAILURE() << "allocation failed";
                    return;
                }
                IKoMemBlock::SKoLockMemory lock{nullptr, 0};
                block->LockMemory(lock);
                std::memset(lock.pData, t, lock.nLength);
                block->UnLockMemory();
                KoSafeRelease(&block);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(0u, pool->GetBusyBlockCount());
    // How many buffers end up cached depends on how the threads interleaved, so only a lower limit
    // can be checked. The busy count is exact because all threads have been joined.
    EXPECT_GE(pool->GetCachedBlockCount(), 1u);
    KoSafeRelease(&pool);
}

}  // namespace
