// The order of the virtual operations of the detector and shape/produce
// result interfaces, and of the operations their classes append. Calls by
// name keep working when an operation moves, so only the table positions show
// a reordered, inserted or removed operation that would break hosts built
// against an earlier header. Members that are ordinary (not virtual) must
// stay so: making one virtual would shift every later entry.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "detect/detect_circle_result.h"
#include "detect/detect_line_result.h"
#include "detect/detect_produce.h"
#include "detect/detect_produce_results.h"
#include "detect/detect_rect_result.h"
#include "detect/detect_shapes.h"
#include "detect/detect_triangle_result.h"
#include "detect/detect_workpiece_slot.h"
#include "detect/detect_workpiece_slot_result.h"
#include "support/vtable_slots.h"

namespace {

using tarsa_test::c_nFirstSlotAfterUnknown;
using tarsa_test::c_nNotVirtualSlot;
using tarsa_test::ConsecutiveSlots;
using tarsa_test::Slot;
using tarsa_test::Slots;

// IKoDetect's nine operations follow IKoUnknown's, IKoDetectShape's four
// follow them.
const long kFirstAfterDetect = c_nFirstSlotAfterUnknown + 9;
// Nine IKoDetect operations plus four of IKoDetectShape put this 13 entries past the first slot
// after IKoUnknown. The line, rectangle, triangle and workpiece slot cases start here, the cow
// teat, red dates and asparagus cases at kFirstAfterDetect.
const long kFirstAfterShape = kFirstAfterDetect + 4;
// IKoPoolElement appends ClearResource and SetParent, IKoDetectResult seven.
const long kFirstAfterResult = c_nFirstSlotAfterUnknown + 2 + 7;

// Slots lists table positions in the order of its arguments and ConsecutiveSlots gives an unbroken
// run from a start, so comparing the two vectors fixes order and spacing together. The argument
// order here is the table order and must not be tidied.
TEST(DetectInterfaceSlots, DetectAndShapeOperations)
{
    EXPECT_EQ(Slots(&IKoDetect::GetDetectType, &IKoDetect::GetResolution, &IKoDetect::Detect,
                    &IKoDetect::EnableAutoDetect, &IKoDetect::IsAutoDetecting, &IKoDetect::GetDetectResult,
                    &IKoDetect::RegisterResultSink, &IKoDetect::UnRegisterResultSink, &IKoDetect::QueryAlgo),
              ConsecutiveSlots(c_nFirstSlotAfterUnknown, 9));
    // The start is the end of IKoDetect's block. A tenth operation in IKoDetect would push these
    // four one entry on and fail this check, even with IKoDetectShape itself untouched.
    EXPECT_EQ(Slots(&IKoDetectShape::SetDetectDistance, &IKoDetectShape::GetDetectDistance,
                    &IKoDetectShape::SetCheckShapeCount, &IKoDetectShape::GetCheckShapeCount),
              ConsecutiveSlots(kFirstAfterDetect, 4));

    // Each detector interface reports its code through the first entry; none
    // of them adds an entry of its own for it.
    const std::vector<long> types =
        Slots(&IKoDetectLine::GetDetectType, &IKoDetectRect::GetDetectType, &IKoDetectTriangle::GetDetectType,
              &IKoDetectWorkPieceSlot::GetDetectType, &IKoDetectCowNipple::GetDetectType,
              &IKoDetectRedDates::GetDetectType, &IKoDetectAsparagus::GetDetectType);
    // All seven must give the slot of IKoDetect::GetDetectType. A redeclaration with a different
    // signature would not override it but take a new entry further down, and its position would
    // differ here.
    EXPECT_EQ(types, std::vector<long>(7, c_nFirstSlotAfterUnknown));
}

// Operations of the interface come first in a row and those of the class last, because a derived
// class's new virtual operations follow its base's. An operation added to an interface thus moves
// AttachDevice and DetachDevice too.
TEST(DetectInterfaceSlots, DetectorsAppendTheirOperationsThenAttachAndDetach)
{
    struct Case {
        const char* name;
        std::vector<long> slots;
        long first;
    };
    // The line detector's pair sits at kFirstAfterShape and the entry after it. For the rectangle,
    // two parameter operations come first, so AttachDevice moves to kFirstAfterShape + 2.
    const Case cases[] = {
        {"line", Slots(&CKoDetectLine::AttachDevice, &CKoDetectLine::DetachDevice), kFirstAfterShape},
        {"rectangle",
         Slots(&IKoDetectRect::SetDetectRectParam, &IKoDetectRect::GetDetectRectParam, &CKoDetectRect::AttachDevice,
               &CKoDetectRect::DetachDevice),
         kFirstAfterShape},
        {"triangle (attach is an ordinary member)",
         Slots(&IKoDetectTriangle::SetDetectTriangleParam, &IKoDetectTriangle::GetDetectTriangleParam,
               &CKoDetectTriangle::DetachDevice),
         kFirstAfterShape},
        {"workpiece slot",
         Slots(&IKoDetectWorkPieceSlot::SetCatchDirect, &IKoDetectWorkPieceSlot::GetCatchDirect,
               &IKoDetectWorkPieceSlot::SendWorkpieceStandardFile, &IKoDetectWorkPieceSlot::SendMachineDataFile,
               &CKoDetectWorkpieceSlot::AttachDevice, &CKoDetectWorkpieceSlot::DetachDevice),
         kFirstAfterShape},
        {"cow teat",
         Slots(&IKoDetectCowNipple::SetDetectCowNippleParam, &IKoDetectCowNipple::GetDetectCowNippleParam,
               &CKoDetectCowNipple::AttachDevice, &CKoDetectCowNipple::DetachDevice),
         kFirstAfterDetect},
        {"red dates",
         Slots(&IKoDetectRedDates::SetTargetWidth, &CKoDetectRedDates::AttachDevice, &CKoDetectRedDates::DetachDevice),
         kFirstAfterDetect},
        {"asparagus",
         Slots(&IKoDetectAsparagus::SetTargetWidth, &CKoDetectAsparagus::AttachDevice,
               &CKoDetectAsparagus::DetachDevice),
         kFirstAfterDetect},
    };
    // The expected run takes its length from the row itself, so an operation appended to a class
    // is covered once it is added to that class's row.
    for (auto const& c : cases) {
        EXPECT_EQ(c.slots, ConsecutiveSlots(c.first, c.slots.size())) << c.name;
    }
    // This is why the triangle row goes straight from GetDetectTriangleParam to DetachDevice at
    // kFirstAfterShape + 2. As a virtual member declared ahead of it, AttachDevice would take that
    // entry and push DetachDevice to + 3.
    EXPECT_EQ(Slot(&CKoDetectTriangle::AttachDevice), c_nNotVirtualSlot);
    EXPECT_EQ(Slot(&CKoDetectWorkpieceSlot::UpdateCatchDirect), c_nNotVirtualSlot);
}

// The result classes share one start, two IKoPoolElement operations and seven IKoDetectResult
// operations past IKoUnknown's. The interface's reading operations come first, then the setters
// and the validity pair that the class appends.
TEST(DetectInterfaceSlots, ShapeResultsReadTheirArraysThenTheClassOperations)
{
    struct Case {
        const char* name;
        std::vector<long> slots;
    };
    // Rows differ in length and content: circle, red dates and asparagus have no SetSurface and go
    // from the readers to SetTimeStamp, while the workpiece slot reads both lines and corner
    // points and so fills eight entries, up to kFirstAfterResult + 7.
    const Case cases[] = {
        {"line", Slots(&IKoDetectLineResult::Get3DResult, &IKoDetectLineResult::Get2DResult,
                       &CKoDetectLineResult::SetSurface, &CKoDetectLineResult::SetTimeStamp,
                       &CKoDetectLineResult::ValidResult, &CKoDetectLineResult::IsValidResult)},
        {"rectangle", Slots(&IKoDetectRectResult::Get3DResult, &IKoDetectRectResult::Get2DResult,
                            &CKoDetectRectResult::SetSurface, &CKoDetectRectResult::SetTimeStamp,
                            &CKoDetectRectResult::ValidResult, &CKoDetectRectResult::IsValidResult)},
        {"triangle", Slots(&IKoDetectTriangleResult::Get3DResult, &IKoDetectTriangleResult::Get2DResult,
                           &CKoDetectTriangleResult::SetSurface, &CKoDetectTriangleResult::SetTimeStamp,
                           &CKoDetectTriangleResult::ValidResult, &CKoDetectTriangleResult::IsValidResult)},
        {"workpiece slot",
         Slots(&IKoDetectWorkPieceSlotResult::Get3DLineResult, &IKoDetectWorkPieceSlotResult::Get2DLineResult,
               &IKoDetectWorkPieceSlotResult::Get3DConnerPointResult,
               &IKoDetectWorkPieceSlotResult::Get2DConnerPointResult, &CKoDetectWorkPieceSlotResult::SetSurface,
               &CKoDetectWorkPieceSlotResult::SetTimeStamp, &CKoDetectWorkPieceSlotResult::ValidResult,
               &CKoDetectWorkPieceSlotResult::IsValidResult)},
        {"circle", Slots(&IKoDetectCircleResult::GetCircleResultCnt, &IKoDetectCircleResult::GetCircle3DResult,
                         &IKoDetectCircleResult::GetCircle2DResult, &CKoDetectCircleResult::SetTimeStamp,
                         &CKoDetectCircleResult::ValidResult, &CKoDetectCircleResult::IsValidResult)},
        {"red dates", Slots(&IKoDetectRedResult::GetRedDatesAcreage, &IKoDetectRedResult::GetRedDateSize,
                            &IKoDetectRedResult::GetRedDateObjBox, &CKoDetectRedDatesResult::SetTimeStamp,
                            &CKoDetectRedDatesResult::ValidResult, &CKoDetectRedDatesResult::IsValidResult)},
        {"asparagus", Slots(&IKoDetectAsparagusResult::GetObjectPos, &IKoDetectAsparagusResult::GetObjectLength,
                            &CKoDetectAsparagusResult::SetTimeStamp, &CKoDetectAsparagusResult::ValidResult,
                            &CKoDetectAsparagusResult::IsValidResult)},
        {"cow teat", Slots(&IKoDetectCowNippleResult::Get3DResult, &IKoDetectCowNippleResult::Get2DResult,
                           &CKoDetectCowNippleResult::SetSurface, &CKoDetectCowNippleResult::SetTimeStamp,
                           &CKoDetectCowNippleResult::ValidResult, &CKoDetectCowNippleResult::IsValidResult)},
    };
    for (auto const& c : cases) {
        // A change in IKoPoolElement or IKoDetectResult that shifts the start fails all eight rows
        // at once, a change in one class only its own row; the printed name tells the two apart.
        EXPECT_EQ(c.slots, ConsecutiveSlots(kFirstAfterResult, c.slots.size())) << c.name;
    }
    // Every result reports its code through IKoDetectResult's first entry.
    EXPECT_EQ(Slots(&IKoDetectLineResult::GetType, &IKoDetectCircleResult::GetType,
                    &IKoDetectWorkPieceSlotResult::GetType, &IKoDetectCowNippleResult::GetType),
              std::vector<long>(4, Slot(&IKoDetectResult::GetType)));
    // The decoders are ordinary members.
    EXPECT_EQ(Slots(&CKoDetectLineResult::SetResultData, &CKoDetectCircleResult::SetResultData,
                    &CKoDetectCircleResult::_ParseDetectParam, &CKoDetectWorkPieceSlotResult::SetResultData,
                    &CKoDetectCowNippleResult::SetResultData),
              std::vector<long>(5, c_nNotVirtualSlot));
}

// Hosts read the circle records in place, so their fields keep their order.
TEST(DetectRecordLayout, CircleRecordsKeepTheirFieldOrder)
{
    // Exact offsets hold the head of the record: Value fills 4 bytes, then the points lie 12 bytes
    // apart, 4 + 12 = 16 and 16 + 12 = 28. A wider coordinate type or a field put in between would
    // move them.
    EXPECT_EQ(offsetof(SKoNL3DCircleResult, Value), 0u);
    EXPECT_EQ(offsetof(SKoNL3DCircleResult, Point), 4u);
    EXPECT_EQ(offsetof(SKoNL3DCircleResult, Point2), 16u);
    EXPECT_EQ(offsetof(SKoNL3DCircleResult, Point3), 28u);
    // From Points on, the order alone is checked, so this test does not fix the sizes of the point
    // lists.
    EXPECT_LT(offsetof(SKoNL3DCircleResult, Point3), offsetof(SKoNL3DCircleResult, Points));
    EXPECT_LT(offsetof(SKoNL3DCircleResult, Points), offsetof(SKoNL3DCircleResult, Points2));
    EXPECT_LT(offsetof(SKoNL3DCircleResult, Points2), offsetof(SKoNL3DCircleResult, PointCount));

    // Offsets do not carry over from the 3D record: here LeftPoint begins at 8, not 4, and the
    // points lie 8 bytes apart.
    EXPECT_EQ(offsetof(SKoNL2DCircleResult, Value), 0u);
    EXPECT_EQ(offsetof(SKoNL2DCircleResult, LeftPoint), 8u);
    EXPECT_EQ(offsetof(SKoNL2DCircleResult, RightPoint), 16u);
    EXPECT_EQ(offsetof(SKoNL2DCircleResult, LeftPoints), 24u);
    EXPECT_LT(offsetof(SKoNL2DCircleResult, LeftPoints), offsetof(SKoNL2DCircleResult, RightPoints));
    EXPECT_LT(offsetof(SKoNL2DCircleResult, RightPoints), offsetof(SKoNL2DCircleResult, PointCount));

    // The enum is the first field of the object record, so its 4 bytes come before LeftRegion at
    // 4; the region's 16 bytes then put RightRegion at 4 + 16 = 20.
    EXPECT_EQ(sizeof(EKoNL3DCircleType), 4u);
    EXPECT_EQ(offsetof(SKoNL3DCircleObjectResult, CircleType), 0u);
    EXPECT_EQ(offsetof(SKoNL3DCircleObjectResult, LeftRegion), 4u);
    EXPECT_EQ(offsetof(SKoNL3DCircleObjectResult, RightRegion), 20u);
    EXPECT_LT(offsetof(SKoNL3DCircleObjectResult, RightRegion), offsetof(SKoNL3DCircleObjectResult, Circles));
    EXPECT_LT(offsetof(SKoNL3DCircleObjectResult, Circles), offsetof(SKoNL3DCircleObjectResult, CircleCount));
    EXPECT_EQ(offsetof(SKoNL2DCircleObjectResult, RightRegion), 20u);
    EXPECT_LT(offsetof(SKoNL2DCircleObjectResult, Circles), offsetof(SKoNL2DCircleObjectResult, CircleCount));
}

}  // namespace
