/*
 * Builds the constant table that lets the factory handle differently typed results through plain
 * function pointers. Each row instantiates CreatePool and Draw for one pair of interface and
 * class, and the typed pool travels between them as an IKoPoolUnknown. Draw takes an element from
 * the pool, recovers its concrete class and passes it to the row's fill function, which adapts the
 * frame to that class's SetResultData. The row's Keep flag then settles what happens to an element
 * that refused its frame.
 */
#include "factory/result_kinds.h"

#include <algorithm>
#include <initializer_list>

#include "detect/detect_circle_result.h"
#include "detect/detect_line_result.h"
#include "detect/detect_produce_results.h"
#include "detect/detect_rect_result.h"
#include "detect/detect_triangle_result.h"
#include "detect/detect_workpiece_slot_result.h"
#include "foundation/ko_ref.h"
#include "objects3d/model_object_result.h"
#include "results/element_alloc.h"
#include "results/infrared_mark_result.h"
#include "results/laser_object_result.h"
#include "results/laser_peak_valley_result.h"
#include "results/laser_result.h"
#include "results/result_pool.h"
#include "tarsa/results/detect_type.h"

namespace {

// How a drawn element takes its frame; 0 when it took it.
template <class TResult>
using FillFn = int (*)(TResult& result, SKoResultInput const& input);

// Runs fn(address, length) with the payload locked (null and 0 when it cannot
// be) and returns what fn returns.
template <typename TFn>
int WithLockedPayload(IKoTarsaResultDataMemBlock* payload, TFn fn)
{
    // The lock lasts until fn has returned, so the address must not be used after that. A failed
    // lock does not stop the call: fn still runs, and the result's SetResultData decides what an
    // empty payload means.
    KoLockedMemoryOf<IKoTarsaResultDataMemBlock> locked(payload);
    return fn(locked.Data(), locked.Length());
}

// The pool is stored through its base pointer, and Draw casts it back to IKoPool<TInterface>. That
// is valid only while both are instantiated with the same TInterface, which Kind ensures by naming
// them together.
template <class TInterface, class TResult>
bool CreatePool(IKoPoolUnknown** pool)
{
    // The pool takes the allocator's only lasting reference.
    KoRef<IKoElementAlloc> alloc;
    // Starting from null covers a failed allocator: the pool step is skipped and *pool still
    // receives a defined null.
    IKoPool<TInterface>* typed = nullptr;
    if (CKoElementAlloc<TResult>::CreateInstance(alloc.Put())) {
        CKoPool<TInterface>::CreateInstance(alloc.Get(), 0xFFFFFFFFu, &typed);
    }
    *pool = typed;
    return typed != nullptr;
}

// Keep: whether an element that reported a failure is handed out all the same
// (marked invalid by its own SetResultData) rather than going back to its pool.
template <class TInterface, class TResult, FillFn<TResult> Fill, bool Keep>
bool Draw(IKoPoolUnknown* pool, SKoResultInput const& input, IKoDetectResult** result)
{
    KoRef<TInterface> element;
    // From here the local reference owns the element, so each early return below gives it back
    // without further code.
    if (pool == nullptr || !static_cast<IKoPool<TInterface>*>(pool)->QueryPoolElement(0, nullptr, element.Put())) {
        return false;
    }
    // The pool knows its elements by interface only, while the fill functions need the concrete
    // class. An element of another class gives null here and is refused whatever Keep says.
    TResult* object = dynamic_cast<TResult*>(element.Get());
    const bool filled = object != nullptr && Fill(*object, input) == 0;
    // Suppose Fill returns -1. With Keep false, as in the line row, the caller gets false and no
    // result. With Keep true, as in the circle row, the element is handed out and Draw returns
    // true, so true alone does not prove that the frame was decoded.
    if (!filled && (!Keep || object == nullptr)) {
        return false;  // the element goes back to its pool
    }
    *result = element.Detach();
    return true;
}

// Makes one table row. The codes array has five places and the laser row fills them all, so a kind
// with a sixth code needs a larger array in SKoResultKind first.
template <class TInterface, class TResult, FillFn<TResult> Fill, bool Keep>
constexpr SKoResultKind Kind(unsigned int resultType, std::initializer_list<unsigned int> codes)
{
    // The codes start as zeros and the count as 0. Makes reads only the first codeCount entries,
    // so an unused zero cannot match a type code of 0.
    SKoResultKind kind{resultType, {}, 0, &CreatePool<TInterface, TResult>, &Draw<TInterface, TResult, Fill, Keep>};
    for (unsigned int code : codes) {
        kind.codes[kind.codeCount++] = code;
    }
    return kind;
}

// Unlike the other fill functions that take a frame, this one passes the payload block itself, not
// a locked address, and leaves access to its memory to the result.
int FillLaser(CKoDetectLaserResult& result, SKoResultInput const& in)
{
    double qMatrix[16];
    std::copy(in.param.QMatrix, in.param.QMatrix + 16, qMatrix);
    return result.SetResultData(in.payload, in.surfaces, in.param.LeftROI, in.param.RightROI, qMatrix,
                                in.param.TimeStamp, in.param.FrameIndex, in.param.FixDisparity);
}

int FillCircle(CKoDetectCircleResult& result, SKoResultInput const& in)
{
    // A circle also takes the regions, the frame index and the matrix, which FillShape does not
    // pass on; it therefore has its own adapter.
    return WithLockedPayload(in.payload, [&](unsigned char* data, unsigned int length) {
        return result.SetResultData(data, length, in.surfaces, in.param.LeftROI, in.param.RightROI,
                                    in.param.TimeStamp, in.param.FrameIndex, in.param.QMatrix);
    });
}

int Fill3DObject(CKoDetect3DModelObjectResult& result, SKoResultInput const& in)
{
    return WithLockedPayload(in.payload, [&](unsigned char* data, unsigned int length) {
        return result.SetResultData(data, length, in.surfaces);
    });
}

int FillInfraredMarks(CKoDetectInfraredMarkResult& result, SKoResultInput const& in)
{
    return WithLockedPayload(in.payload, [&](unsigned char* data, unsigned int length) {
        return result.SetResultData(data, length, in.surfaces, in.param.LeftROI, in.param.RightROI,
                                    in.param.TimeStamp, in.param.FrameIndex);
    });
}

// The shape, slot and produce results: the payload and the frame's time stamp
// (these results keep 32 bits of it).
template <class TResult>
int FillShape(TResult& result, SKoResultInput const& in)
{
    // The cast keeps the low 32 bits: a stamp of 4294967301 is stored as 5. The stamp is set even
    // if the payload is then refused, but the rows using this function have Keep false, so such an
    // element is not handed out.
    result.SetTimeStamp(static_cast<unsigned int>(in.param.TimeStamp));
    return WithLockedPayload(in.payload, [&](unsigned char* data, unsigned int length) {
        return result.SetResultData(data, length, in.surfaces);
    });
}

int FillPeakValley(CKoDetectLaserPeakValleyResult& result, SKoResultInput const& in)
{
    // The stamp is handled as in FillShape; the difference is that this SetResultData takes no
    // surface pool.
    result.SetTimeStamp(static_cast<unsigned int>(in.param.TimeStamp));
    return WithLockedPayload(in.payload, [&](unsigned char* data, unsigned int length) {
        return result.SetResultData(data, length);
    });
}

// A kind that no frame makes: its pool exists, nothing is drawn by code.
template <class TResult>
int FillNone(TResult&, SKoResultInput const&)
{
    // A non-zero value with Keep false makes Draw refuse, so even a direct call of this row's draw
    // function yields no result.
    return -1;
}

}  // namespace

// One row per result kind, in the order the pools are created.
SKoResultKind const g_koResultKinds[] = {
    Kind<IKoDetectLaserResult, CKoDetectLaserResult, FillLaser, false>(
        c_nKoDetectTypeLaser, {c_nKoDetectTypeLaser, c_nKoDetectTypeLaser1, c_nKoDetectTypeLaser17,
                               c_nKoDetectTypeLaser20, c_nKoDetectTypeLaser21}),
    Kind<IKoDetectLaserPeakValleyResult, CKoDetectLaserPeakValleyResult, FillPeakValley, false>(
        c_nKoDetectTypeLaserPeakValley, {c_nKoDetectTypeLaserPeakValley}),
    Kind<IKoDetectLineResult, CKoDetectLineResult, FillShape, false>(c_nKoDetectTypeLine, {c_nKoDetectTypeLine}),
    Kind<IKoDetectRectResult, CKoDetectRectResult, FillShape, false>(c_nKoDetectTypeRect, {c_nKoDetectTypeRect}),
    Kind<IKoDetectTriangleResult, CKoDetectTriangleResult, FillShape, false>(c_nKoDetectTypeTriangle,
                                                                             {c_nKoDetectTypeTriangle}),
    Kind<IKoDetectWorkPieceSlotResult, CKoDetectWorkPieceSlotResult, FillShape, false>(
        c_nKoDetectTypeWorkpieceSlot, {c_nKoDetectTypeWorkpieceSlot}),
    Kind<IKoDetectCowNippleResult, CKoDetectCowNippleResult, FillShape, false>(c_nKoDetectTypeCowNipple,
                                                                               {c_nKoDetectTypeCowNipple}),
    Kind<IKoDetectRedResult, CKoDetectRedDatesResult, FillShape, false>(c_nKoDetectTypeRedDates,
                                                                         {c_nKoDetectTypeRedDates}),
    Kind<IKoDetectAsparagusResult, CKoDetectAsparagusResult, FillShape, false>(c_nKoDetectTypeAsparagus,
                                                                               {c_nKoDetectTypeAsparagus}),
    Kind<IKoDetectLaserObjectResult, CKoDetectLaserObjectResult, FillNone, false>(c_nKoDetectTypeLaserObject, {}),
    Kind<IKoDetectCircleResult, CKoDetectCircleResult, FillCircle, true>(c_nKoDetectTypeCircle,
                                                                         {c_nKoDetectTypeCircle}),
    Kind<IKoDetectInfraredMarkResult, CKoDetectInfraredMarkResult, FillInfraredMarks, true>(
        c_nKoDetectTypeInfraredMark, {c_nKoDetectTypeInfraredMark, c_nKoDetectTypeInfraredMark19}),
    Kind<IKoDetect3DObjectResult, CKoDetect3DModelObjectResult, Fill3DObject, true>(c_nKoDetectType3DObject,
                                                                                   {c_nKoDetectType3DObject}),
};

// The count follows the table by itself, so a new row needs no edit here.
size_t const g_nKoResultKindCount = sizeof(g_koResultKinds) / sizeof(g_koResultKinds[0]);
// The table has 13 rows for 16 pool slots. A seventeenth row would make the factory index past
// m_pools, so it stops the build until c_nKoMaxResultKinds is raised.
static_assert(sizeof(g_koResultKinds) / sizeof(g_koResultKinds[0]) <= c_nKoMaxResultKinds,
              "the factory's pool array holds every kind");
