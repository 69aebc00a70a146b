// Choosing the cards of a search through the exported KoSetTarsaEnumratorCards.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "discovery/discovery_fixture.h"
#include "sim/discovery/responder.h"
#include "tarsa/discovery/device_enumerator.h"

namespace {

using tarsa_test::DeviceAt;
using tarsa_test::LoopbackCardFor;
using tarsa_test::StartOnFreeLoopback;

// Each refused call has just one bad argument: the null enumerator comes with a real card and a
// count of 1, the count of -1 with a real enumerator and the same card. A false result can then
// have only the cause under test.
TEST(EnumeratorCards, RefusesANullEnumeratorAndANegativeCount)
{
    const SKoNetCardInfo card = LoopbackCardFor("127.0.0.9");
    EXPECT_FALSE(KoSetTarsaEnumratorCards(nullptr, &card, 1));
    IKoTarsaDeviceEnumrator* enumerator = nullptr;
    ASSERT_TRUE(KoCreateTarsaEnumrator(&enumerator));
    EXPECT_FALSE(KoSetTarsaEnumratorCards(enumerator, &card, -1));
    KoSafeRelease(&enumerator);
}

TEST(EnumeratorCards, SearchesOnlyTheChosenCardsAndCopiesTheList)
{
    tarsasim::DiscoveryResponder first;
    tarsasim::DiscoveryResponder second;
    std::string firstAddress;
    std::string secondAddress;
    ASSERT_TRUE(StartOnFreeLoopback(first, firstAddress));
    ASSERT_TRUE(StartOnFreeLoopback(second, secondAddress));
    first.SetReplies({DeviceAt(firstAddress)});
    second.SetReplies({DeviceAt(secondAddress)});

    IKoTarsaDeviceEnumrator* enumerator = nullptr;
    ASSERT_TRUE(KoCreateTarsaEnumrator(&enumerator));
    {
        // The vector has a block of its own so that the search runs after element 0 was
        // overwritten with the second address and the storage was freed. An enumerator that kept
        // only the pointer would use the wrong card or freed memory.
        std::vector<SKoNetCardInfo> cards = {LoopbackCardFor(firstAddress)};
        ASSERT_TRUE(KoSetTarsaEnumratorCards(enumerator, cards.data(), 1));
        cards[0] = LoopbackCardFor(secondAddress);  // the enumerator keeps its own copy
    }
    enumerator->EnumTarsaDevice();
    ASSERT_EQ(enumerator->GetDeviceCount(), 1);
    SKoNLTarsaDeviceInfoEx info;
    ASSERT_TRUE(enumerator->GetDeviceInfo(0, info));
    EXPECT_STREQ(info.szIP, firstAddress.c_str());
    EXPECT_EQ(first.Requests().size(), 1u);
    EXPECT_EQ(second.Requests().size(), 0u) << "a card that was not chosen got the request";

    // Two cards: one request on each, both devices listed.
    const SKoNetCardInfo both[2] = {LoopbackCardFor(firstAddress), LoopbackCardFor(secondAddress)};
    ASSERT_TRUE(KoSetTarsaEnumratorCards(enumerator, both, 2));
    enumerator->EnumTarsaDevice();
    EXPECT_EQ(enumerator->GetDeviceCount(), 2);
    // The second responder had no request after the first search, so this single one belongs to
    // the two-card search and shows that the new list replaced the old choice.
    EXPECT_EQ(second.Requests().size(), 1u);
    KoSafeRelease(&enumerator);
}

}  // namespace
