// The order of the virtual operations of the enumerator, the finder's notify
// and the finder, and the order of their bases.
#include <gtest/gtest.h>

#include "discovery/udp_device_finder.h"
#include "discovery/udp_tarsa_enumrator.h"
#include "support/vtable_slots.h"
#include "tarsa/discovery/device_enumerator.h"

namespace {

using tarsa_test::c_nFirstSlotAfterUnknown;
using tarsa_test::ConsecutiveSlots;
using tarsa_test::Slots;

// A caller built against the header reaches a virtual operation by its slot number, so moving or
// inserting one would make existing binaries call the wrong operation. The enumerator's four
// follow those of the unknown; the notify's three start at slot 0, as nothing precedes them.
TEST(DiscoveryInterfaceSlots, EnumeratorAndFinderNotify)
{
    EXPECT_EQ(Slots(&IKoTarsaDeviceEnumrator::EnumTarsaDevice, &IKoTarsaDeviceEnumrator::GetDeviceCount,
                    &IKoTarsaDeviceEnumrator::GetDeviceInfo, &IKoTarsaDeviceEnumrator::Clear),
              ConsecutiveSlots(c_nFirstSlotAfterUnknown, 4));
    EXPECT_EQ(Slots(&IKoDeviceFinderNotify::OnBeginSearch, &IKoDeviceFinderNotify::OnFindNewDevice,
                    &IKoDeviceFinderNotify::OnEndSearch),
              ConsecutiveSlots(0, 3));
}

TEST(DiscoveryInterfaceSlots, FinderOperationsFollowTheUnknownAndBasesKeepTheirOrder)
{
    // The finder's own operations come after IKoUnknown's, then the
    // transfer notify's operation it overrides.
    EXPECT_EQ(Slots(&CKoUDPDeviceFinder::SearchDevice, &CKoUDPDeviceFinder::GetStatus,
                    &CKoUDPDeviceFinder::OnReceiveMsg),
              ConsecutiveSlots(c_nFirstSlotAfterUnknown, 3));

    CKoUDPDeviceFinder* finder = nullptr;
    ASSERT_TRUE(CKoUDPDeviceFinder::CreateInstance(&finder));
    char const* finderStart = reinterpret_cast<char const*>(finder);
    // Converting to a base gives the address of that base inside the object. An equal address
    // means the unknown comes first, and a greater one below means the notify base lies behind it.
    EXPECT_EQ(reinterpret_cast<char const*>(static_cast<IKoUnknown*>(finder)), finderStart);
    EXPECT_GT(reinterpret_cast<char const*>(static_cast<IKoUDPTransferNotify*>(finder)), finderStart);
    // A finder that has not searched yet has status 0.
    EXPECT_EQ(finder->GetStatus(), 0u);
    KoSafeRelease(&finder);

    IKoTarsaDeviceEnumrator* enumerator = nullptr;
    ASSERT_TRUE(CKoUDPTarsaEnumrator::CreateInstance(&enumerator));
    // CreateInstance hands out only the enumerator interface. The cast back to the class is needed
    // because the notify base can be reached only from the full type.
    auto* object = static_cast<CKoUDPTarsaEnumrator*>(enumerator);
    char const* objectStart = reinterpret_cast<char const*>(object);
    EXPECT_EQ(reinterpret_cast<char const*>(static_cast<IKoTarsaDeviceEnumrator*>(object)), objectStart);
    EXPECT_GT(reinterpret_cast<char const*>(static_cast<IKoDeviceFinderNotify*>(object)), objectStart);
    KoSafeRelease(&enumerator);
}

}  // namespace
