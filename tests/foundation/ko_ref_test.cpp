// KoRef and KoLockedMemory: every way of taking, sharing and giving up a
// reference or a lock leaves the counts where a hand-written pair would.
#include <gtest/gtest.h>

#include "foundation/ko_ref.h"

namespace {

// The destructor counts into an int owned by the test, so a destruction can still be seen when the
// object is gone. Count reads the counter inherited from the base, which starts at 1 for a new
// object.
class Counted : public IKoUnknown {
public:
    explicit Counted(int* destroyed) : m_destroyed(destroyed) {}
    ~Counted() override { ++*m_destroyed; }
    uint32_t Count() const { return m_nRefCount.load(); }

private:
    int* m_destroyed;
};

TEST(KoRef, EachOperationKeepsTheCountRight)
{
    int destroyed = 0;
    {
        // Adopt takes over the reference a new object already has, so the count stays 1. Share
        // adds one of its own and brings it to 2.
        KoRef<Counted> adopted = KoRef<Counted>::Adopt(new Counted(&destroyed));
        EXPECT_EQ(adopted->Count(), 1u);
        KoRef<Counted> shared = KoRef<Counted>::Share(adopted.Get());
        EXPECT_EQ(adopted->Count(), 2u);
        KoRef<Counted> copied = shared;
        EXPECT_EQ(adopted->Count(), 3u);
        KoRef<Counted> moved = std::move(copied);
        EXPECT_FALSE(copied);
        EXPECT_EQ(adopted->Count(), 3u);
        moved = shared;  // assigning the same object again: one reference each
        EXPECT_EQ(adopted->Count(), 3u);
        shared.Reset();
        moved.Reset();
        EXPECT_EQ(adopted->Count(), 1u);
        EXPECT_EQ(destroyed, 0);
    }
    // After the two resets, adopted held the last reference, and leaving the block gave it back.
    EXPECT_EQ(destroyed, 1);

    // Put gives back what was held; Detach hands the reference on.
    KoRef<Counted> slot = KoRef<Counted>::Adopt(new Counted(&destroyed));
    // Put releases the held object before it returns the slot's address. A creating function can
    // then write a new pointer there without the old object being lost.
    Counted** out = slot.Put();
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(*out, nullptr);
    *out = new Counted(&destroyed);
    // Detach empties the slot without releasing, so the count stays 1 and the plain pointer now
    // owns that reference. It has to be released by hand below.
    Counted* handed = slot.Detach();
    EXPECT_FALSE(slot);
    EXPECT_EQ(handed->Count(), 1u);
    KoSafeRelease(&handed);
    EXPECT_EQ(destroyed, 3);
    KoRef<Counted> none = KoRef<Counted>::Share(nullptr);
    EXPECT_FALSE(none);
}

// Only granted locks are counted. A refused one returns before the counter, so locks and unlocks
// must be equal at the end.
class LockCounting : public IKoMemBlock {
public:
    bool LockMemory(SKoLockMemory& lock) override
    {
        if (refuse) {
            return false;
        }
        ++locks;
        lock.pData = bytes;
        lock.nLength = sizeof(bytes);
        return true;
    }
    void UnLockMemory() override { ++unlocks; }
    unsigned char bytes[8] = {};
    bool refuse = false;
    int locks = 0;
    int unlocks = 0;
};

TEST(KoLockedMemory, UnlocksOnceWhatItLockedAndNothingElse)
{
    LockCounting block;
    {
        KoLockedMemory locked(&block);
        ASSERT_TRUE(locked.Ok());
        EXPECT_EQ(locked.Data(), block.bytes);
        EXPECT_EQ(locked.Length(), 8u);
        locked.UnLock();
        EXPECT_EQ(block.unlocks, 1);
        EXPECT_EQ(locked.Data(), nullptr);
    }
    EXPECT_EQ(block.unlocks, 1);  // not a second time
    {
        KoLockedMemory locked;
        EXPECT_TRUE(locked.Lock(&block));
        EXPECT_TRUE(locked.Lock(&block));  // the first lock ends before the second
        // One unlock came from the first block and one from locking again while a lock was held.
        // The lock still held ends with the scope and makes three.
        EXPECT_EQ(block.unlocks, 2);
    }
    EXPECT_EQ(block.unlocks, 3);
    block.refuse = true;
    {
        KoLockedMemory locked(&block);
        EXPECT_FALSE(locked.Ok());
        EXPECT_EQ(locked.Data(), nullptr);
        KoLockedMemory none(nullptr);
        EXPECT_FALSE(none.Ok());
    }
    // One lock in the first block and two in the second make three. The refused lock and the null
    // block added nothing on either side.
    EXPECT_EQ(block.locks, 3);
    EXPECT_EQ(block.unlocks, 3);
}

}  // namespace
