// The order of the virtual operations of the result, pool, factory, payload
// and laser block interfaces. Calls by name keep working when an operation
// moves, so only the table positions show a reordered, inserted or removed
// operation that would break hosts built against an earlier header.
#include <gtest/gtest.h>

#include <vector>

#include "factory/detect_factory.h"
#include "objects3d/model_object_result.h"
#include "results/infrared_mark_result.h"
#include "results/laser_object_result.h"
#include "results/laser_peak_valley_result.h"
#include "results/laser_block.h"
#include "results/laser_result.h"
#include "support/vtable_slots.h"
#include "tarsa/results/pool.h"
#include "tarsa/results/result_data_mem_block.h"

namespace {

using tarsa_test::c_nFirstSlotAfterUnknown;
using tarsa_test::ConsecutiveSlots;
using tarsa_test::Slot;
using tarsa_test::Slots;


// Each list is expected to start right after the last slot of the one before, following the
// inheritance from IKoPoolElement down to CKoDetectLaserResult. An operation added at the end of
// an interface therefore shows up in the next list, even though its own list still passes. Counted
// from the first slot after IKoUnknown, the lists take 0 to 1, 2 to 8, 9 to 18 and 19 to 23.
TEST(ResultInterfaceSlots, PoolElementAndDetectResult)
{
    const std::vector<long> element = Slots(&IKoPoolElement::ClearResource, &IKoPoolElement::SetParent);
    EXPECT_EQ(element, ConsecutiveSlots(c_nFirstSlotAfterUnknown, 2));
    // An override reuses the inherited entry and adds none, which is why ClearResource can take
    // the first slot after IKoUnknown.
    EXPECT_EQ(Slot(&IKoPoolElement::Release), 3);  // overrides the IKoUnknown entry

    const std::vector<long> result =
        Slots(&IKoDetectResult::GetType, &IKoDetectResult::GetSurface, &IKoDetectResult::GetTimeStamp,
              &IKoDetectResult::GetFrameIndex, &IKoDetectResult::GetDesc, &IKoDetectResult::IsFinish,
              &IKoDetectResult::QueryAdditionData);
    EXPECT_EQ(result, ConsecutiveSlots(element.back() + 1, 7));

    // The debug interface is a second base with a table of its own and no
    // destructor entry.
    EXPECT_EQ(Slots(&IKoDetectResultDebug::QuerySaveDataTotleSize, &IKoDetectResultDebug::SaveData),
              ConsecutiveSlots(0, 2));

    // The order of the arguments is the order being checked: Slots looks up each operation by
    // name, and the result must be a run without gaps.
    const std::vector<long> laser =
        Slots(&IKoDetectLaserResult::ProcessResult, &IKoDetectLaserResult::QueryColorSurface,
              &IKoDetectLaserResult::Get3DResult, &IKoDetectLaserResult::Get2DResult,
              &IKoDetectLaserResult::GetOffsetValue, &IKoDetectLaserResult::GetEncodeNo,
              &IKoDetectLaserResult::GetSwingAngle, &IKoDetectLaserResult::IsEndOnceScan,
              &IKoDetectLaserResult::ClearSourceData, &IKoDetectLaserResult::Dump);
    EXPECT_EQ(laser, ConsecutiveSlots(result.back() + 1, 10));

    // These belong to the concrete class, so they must stay behind the whole interface; a new
    // interface operation would shift all five.
    const std::vector<long> own =
        Slots(&CKoDetectLaserResult::ValidResult, &CKoDetectLaserResult::IsValidResult,
              &CKoDetectLaserResult::GetDValue, &CKoDetectLaserResult::GetFrameIdx, &CKoDetectLaserResult::GetVolume);
    EXPECT_EQ(own, ConsecutiveSlots(laser.back() + 1, 5));
}

// The other pooled kinds append their own operations right after their
// interface's (the footprint they report comes after them, in no host's way).
TEST(ResultInterfaceSlots, OtherKindsAppendTheirOperationsAfterTheirInterface)
{
    // lastOfInterface is the slot of the interface's final operation, and own lists what the class
    // adds, in table order.
    struct Case {
        char const* name;
        long lastOfInterface;
        std::vector<long> own;
    };
    using PV = CKoDetectLaserPeakValleyResult;
    using IM = CKoDetectInfraredMarkResult;
    using LO = CKoDetectLaserObjectResult;
    using MO = CKoDetect3DModelObjectResult;
    const Case cases[] = {
        {"peaks and valleys", Slot(&IKoDetectLaserPeakValleyResult::Get2DValleyResult),
         Slots(&PV::SetSurface, &PV::SetTimeStamp, &PV::ValidResult, &PV::IsValidResult)},
        {"infrared marks", Slot(&IKoDetectInfraredMarkResult::SaveFile), Slots(&IM::ValidResult, &IM::IsValidResult)},
        {"laser object", Slot(&IKoDetectLaserObjectResult::setGroundHeight),
         Slots(&LO::SetTimeStamp, &LO::ValidResult, &LO::IsValidResult)},
        {"3D model objects", Slot(&IKoDetect3DObjectResult::Get2DLineResult),
         Slots(&MO::SetTimeStamp, &MO::ValidResult, &MO::IsValidResult)},
    };
    for (Case const& c : cases) {
        // The length of the run comes from the list itself, so this checks place and order but not
        // that the list is complete: an operation appended after the last one named would pass.
        // EXPECT lets the remaining kinds be checked after a failure.
        EXPECT_EQ(c.own, ConsecutiveSlots(c.lastOfInterface + 1, c.own.size())) << c.name;
    }
}

TEST(ResultInterfaceSlots, PoolsAllocatorsFactoryAndPayload)
{
    EXPECT_EQ(Slot(&IKoPoolUnknown::RecoveryResource), c_nFirstSlotAfterUnknown);
    // QueryPoolElement follows the single operation of IKoPoolUnknown. The pool is a template, and
    // the laser instantiation is the one examined.
    EXPECT_EQ(Slot(&IKoPool<IKoDetectLaserResult>::QueryPoolElement), c_nFirstSlotAfterUnknown + 1);
    EXPECT_EQ(Slots(&IKoElementAlloc::AllocElement, &IKoElementAlloc::SetElementParam),
              ConsecutiveSlots(c_nFirstSlotAfterUnknown, 2));
    // The first three belong to the interface and the fourth to CKoDetectFactory, so a fourth
    // operation in IKoDetectFactory would push CreateLaserObjectResult on and fail here.
    EXPECT_EQ(Slots(&IKoDetectFactory::CreateDetectObj, &IKoDetectFactory::CreateDetectResult,
                    &IKoDetectFactory::CreateDetectLaserBlock, &CKoDetectFactory::CreateLaserObjectResult),
              ConsecutiveSlots(c_nFirstSlotAfterUnknown, 4));
    EXPECT_EQ(Slots(&IKoTarsaResultDataMemBlock::LockMemory, &IKoTarsaResultDataMemBlock::UnLockMemory),
              ConsecutiveSlots(c_nFirstSlotAfterUnknown, 2));
}

TEST(ResultInterfaceSlots, LaserBlock)
{
    // IKoDataBlock adds only its destructor, which takes the IKoUnknown entries.
    const std::vector<long> base = Slots(&IKoBaseDataBlock::QuerySurface, &IKoBaseDataBlock::QueryColorSurface,
                                         &IKoBaseDataBlock::GetFrameIndex, &IKoBaseDataBlock::GetTimeStamp);
    // A virtual operation added to IKoDataBlock would move these four away from the first slot
    // after IKoUnknown.
    EXPECT_EQ(base, ConsecutiveSlots(c_nFirstSlotAfterUnknown, 4));

    using B = IKoLaserEyeResultBlock;
    const std::vector<long> block =
        Slots(&B::ProcessData, &B::GetOriTimeStamp, &B::GetOriFrameIndex, &B::GetEncodeNo, &B::GetSwingAngle,
              &B::SetEndOnceScan, &B::IsEndOnceScan, &B::IsEndAngle, &B::GetXOffset, &B::Get3DResult,
              &B::Get2DResult, &B::GetResult, &B::IsValidFrameIndex, &B::QuerySaveDataTotleSize, &B::SaveData,
              &B::GetOriPointCount, &B::GetVolume, &B::GetBlockID, &B::IsLastLine, &B::SetAdditionData,
              &B::QueryAdditionData, &B::Dump);
    // With four base entries before it, ProcessData is 4 slots past the first one after IKoUnknown
    // and Dump is 25 past it. An operation put between two of these leaves a gap, and exchanging
    // two breaks the rising order; either one fails the comparison.
    EXPECT_EQ(block, ConsecutiveSlots(base.back() + 1, 22));

    using C = CKoTarsaDetectLaserBlock;
    const std::vector<long> own = Slots(&C::GetDesc, &C::ClearResource, &C::ValidResult, &C::IsValidResult,
                                        &C::GetDValue, &C::GetFrameIdx, &C::ClearSourceData);
    // The class's own seven follow Dump, at 26 to 32 by the same count. ClearResource is a new
    // entry here, as the block does not get it from its interface, whereas results inherit theirs
    // from IKoPoolElement.
    EXPECT_EQ(own, ConsecutiveSlots(block.back() + 1, 7));
}

}  // namespace
