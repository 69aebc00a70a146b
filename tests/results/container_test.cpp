// The payload container's window onto a memory block.
#include <gtest/gtest.h>

#include "tarsa/base/mem_block.h"
#include "tarsa/results/result_data_mem_block.h"

namespace {

class ContainerTest : public ::testing::Test {
protected:
    // Locks the whole block once to learn its address. The tests compare the container's pointers
    // with this base, which shows that a window refers to the block's own memory and is no copy.
    void SetUp() override
    {
        ASSERT_TRUE(KoCreateRandomMemBlockPool(&m_pPool));
        ASSERT_TRUE(m_pPool->Allocate(100, &m_pBlock));
        IKoMemBlock::SKoLockMemory lock{};
        ASSERT_TRUE(m_pBlock->LockMemory(lock));
        m_pBase = lock.pData;
        m_pBlock->UnLockMemory();
    }
    void TearDown() override
    {
        KoSafeRelease(&m_pBlock);
        KoSafeRelease(&m_pPool);
    }

    IKoRandomMemBlockPool* m_pPool = nullptr;
    IKoMemBlock* m_pBlock = nullptr;
    unsigned char* m_pBase = nullptr;
};

TEST_F(ContainerTest, LocksToTheWindow)
{
    struct WindowCase {
        unsigned int offset;
        unsigned int length;
        unsigned int lockedLength;
    };
    const WindowCase cases[] = {
        {20, 50, 50},
        {0, 100, 100},
        {90, 50, 10},   // a window past the block's end is cut to the block
        {120, 10, 0},   // a window starting past the end holds nothing
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.offset);
        IKoTarsaResultDataMemBlock* container = nullptr;
        ASSERT_TRUE(KoCreateTarsaDataMemBlock(m_pBlock, c.offset, c.length, &container));
        IKoMemBlock::SKoLockMemory lock{};
        EXPECT_TRUE(container->LockMemory(lock));
        // The pointer is base plus offset even for the window at 120, past the 100 byte block.
        // There the length is 0, so it must not be read through.
        EXPECT_EQ(lock.pData, m_pBase + c.offset);
        EXPECT_EQ(lock.nLength, c.lockedLength);
        container->UnLockMemory();
        KoSafeRelease(&container);
    }
}

TEST_F(ContainerTest, HoldsTheBlockUntilItIsReleased)
{
    // Offset 20 is where the window made below starts, so this byte must appear as the container's
    // first.
    m_pBase[20] = 0x5A;
    IKoTarsaResultDataMemBlock* container = nullptr;
    ASSERT_TRUE(KoCreateTarsaDataMemBlock(m_pBlock, 20, 50, &container));
    // From here on the container alone keeps the block alive. The fixture's pointer is given up,
    // so TearDown has no block left to release.
    KoSafeRelease(&m_pBlock);  // the receiver lets go of the frame
    IKoMemBlock::SKoLockMemory lock{};
    ASSERT_TRUE(container->LockMemory(lock));
    EXPECT_EQ(lock.pData[0], 0x5A);
    container->UnLockMemory();
    KoSafeRelease(&container);
    // Releasing the container must also release its hold on the block; otherwise the pool would
    // still count it as busy.
    EXPECT_EQ(m_pPool->GetBusyBlockCount(), 0u);
}

TEST(ContainerCreation, NeedsABlockAndAnOutput)
{
    IKoTarsaResultDataMemBlock* container = nullptr;
    EXPECT_FALSE(KoCreateTarsaDataMemBlock(nullptr, 0, 10, &container));
    // A refused call leaves the output null, so releasing it afterwards does no harm.
    EXPECT_EQ(container, nullptr);
    IKoRandomMemBlockPool* pool = nullptr;
    ASSERT_TRUE(KoCreateRandomMemBlockPool(&pool));
    IKoMemBlock* block = nullptr;
    ASSERT_TRUE(pool->Allocate(8, &block));
    // The block is valid here, so only the missing output pointer can be the reason for the
    // refusal.
    EXPECT_FALSE(KoCreateTarsaDataMemBlock(block, 0, 8, nullptr));
    KoSafeRelease(&block);
    KoSafeRelease(&pool);
}

}  // namespace
