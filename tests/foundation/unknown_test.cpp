// The object model and the common helpers.
#include <cstring>

#include <gtest/gtest.h>

#include "tarsa/unknown.h"

namespace {

// Checks the reference count behind IKoUnknown, the release and delete helpers, and the bounded
// string helpers. Counted adds to an int owned by the test when it is destroyed, so the test can
// see the destruction after the object is gone; that int must outlive the object.
class Counted : public IKoUnknown {
public:
    explicit Counted(int* destroyed) : m_destroyed(destroyed) {}
    ~Counted() override { ++*m_destroyed; }

private:
    int* m_destroyed;
};

TEST(Unknown, CountsFromOneAndDestroysAtZero)
{
    int destroyed = 0;
    IKoUnknown* object = new Counted(&destroyed);
    EXPECT_EQ(object->AddRef(), 1u);   // count before the increment
    EXPECT_EQ(object->Release(), 1u);  // count after the decrement
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST(Unknown, SafeReleaseNullsAndToleratesNull)
{
    int destroyed = 0;
    IKoUnknown* object = new Counted(&destroyed);
    KoSafeRelease(&object);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(destroyed, 1);
    KoSafeRelease(&object);                       // already null
    KoSafeRelease(static_cast<IKoUnknown**>(nullptr));  // null address
    KoSafeAddRef(static_cast<IKoUnknown*>(nullptr));
    EXPECT_EQ(destroyed, 1);
}

TEST(Unknown, SafeDeleteArray)
{
    int* array = new int[4];
    KoSafeDeleteArray(&array);
    EXPECT_EQ(array, nullptr);
    // Harmless only because the first call set the pointer to null.
    KoSafeDeleteArray(&array);
}

TEST(Helpers, SprintfCutsToCapacity)
{
    // Exactly room for the three characters and the terminator.
    char byte[4];
    _kosprintf(byte, sizeof(byte), " %02x", 0xAB);
    EXPECT_STREQ(byte, " ab");

    char small[8];
    _kosprintf(small, sizeof(small), "%s", "0123456789");
    EXPECT_STREQ(small, "0123456");

    char untouched[4] = {'x', 'y', 'z', 0};
    // With capacity 0 not even a terminator is written.
    _kosprintf(untouched, 0, "%d", 7);
    EXPECT_STREQ(untouched, "xyz");
}

TEST(Helpers, StrcpyFillsFieldLikeStrncpy)
{
    char field[16];
    std::memset(field, 'Q', sizeof(field));
    _kostrcpy(field, 16, "abcde");
    EXPECT_STREQ(field, "abcde");
    for (int i = 5; i < 16; ++i) {
        EXPECT_EQ(field[i], 0) << i;
    }

    std::memset(field, 'Q', sizeof(field));
    // Sixteen characters fill the field, so it is compared by memcmp and not as a string.
    _kostrcpy(field, 16, "0123456789abcdef");
    EXPECT_EQ(std::memcmp(field, "0123456789abcdef", 16), 0);  // no terminator

    std::memset(field, 'Q', sizeof(field));
    _kostrcpy(field, 0, "abc");
    _kostrcpy(field, 16, nullptr);
    _kostrcpy(nullptr, 16, "abc");
    // The 'Q' shows that neither the zero size nor the null source wrote to the field.
    EXPECT_EQ(field[0], 'Q');
}

}  // namespace
