// Reading what a decoder made, as a host would: every accessor of the
// result's kind (most decode lazily, on the first call) and every element of
// each array it hands out, so that an array shorter than its count, or a
// surface smaller than its size, is a read the sanitizer sees.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tarsa/base/surface.h"
#include "tarsa/detect/circle_result.h"
#include "tarsa/detect/produce_results.h"
#include "tarsa/detect/shape_results.h"
#include "tarsa/detect/workpiece_slot_result.h"
#include "tarsa/objects3d/model_object_result.h"
#include "tarsa/points.h"
#include "tarsa/results/infrared_mark_result.h"
#include "tarsa/results/laser_block.h"
#include "tarsa/results/laser_object_result.h"
#include "tarsa/results/laser_peak_valley_result.h"
#include "tarsa/results/laser_result.h"

// Reads count elements of elementSize bytes (nothing for a null array or a
// count below one).
inline void FuzzTouch(void const* data, int count, size_t elementSize)
{
    // Getters may hand back null or a non-positive count, so both are filtered here and callers
    // need no checks of their own. A negative count must not reach the cast below, where it would
    // become a huge size.
    if (data == nullptr || count <= 0) {
        return;
    }
    unsigned char const* p = static_cast<unsigned char const*>(data);
    // The product is formed in size_t, so a large count cannot overflow int; 3 elements of 24
    // bytes give 72 bytes to read.
    const size_t bytes = static_cast<size_t>(count) * elementSize;
    // Being volatile, the sink forces the loads to happen; with a plain variable the optimizer
    // could drop the whole loop, and an out-of-bounds read would go unseen.
    volatile unsigned char sink = 0;
    for (size_t i = 0; i < bytes; ++i) {
        sink = static_cast<unsigned char>(sink ^ p[i]);
    }
    (void)sink;
}

// Takes the element size from the pointer's static type, so it suits getters that return a typed
// array. Where the type is chosen at run time by a format value, FuzzTouch is called directly with
// a size from the table.
template <typename T>
inline void FuzzTouchArray(T const* data, int count)
{
    FuzzTouch(data, count, sizeof(T));
}

inline void FuzzTouchSurface(IKoSurface* surface)
{
    // A zero width or channel count needs no test here, since FuzzTouch ignores a row length below
    // one.
    if (surface == nullptr || surface->GetData() == nullptr || surface->GetHeight() <= 0) {
        return;
    }
    // Rows are read by their pixel bytes and located by stride, so padding at a row's end is not
    // touched. With width 5, 3 channels and stride 16, 15 bytes are read per row and row 2 starts
    // at offset 32.
    const int row = surface->GetWidth() * surface->GetChannels();
    for (int y = 0; y < surface->GetHeight(); ++y) {
        FuzzTouch(surface->GetData() + static_cast<size_t>(y) * static_cast<size_t>(surface->GetStride()), row, 1);
    }
}

// The element size of each point format of the laser results, 3D and 2D
// (0: the format has no 2D form).
struct SFuzzPointFormat {
    // The sizes must match the element the getters produce for this type: too large a size reads
    // past a correct array, too small a one leaves its tail unchecked.
    EKoResultDataType type;
    size_t size3D;
    size_t size2D;
};
// Both the laser block and the laser result are read through this table, so a format added here is
// exercised on both. The second entry pairs a 3D float point with a left/right point in 2D.
const SFuzzPointFormat c_FuzzPointFormats[] = {
    {KoResultData3DPosition, sizeof(SKoNL3DPosition), sizeof(SKoNL2DPosition)},
    {KoResultData3DPointF, sizeof(SKoNL3DPointF), sizeof(SKoNL2DLRPoint)},
    {KoResultDataPointXYZ, sizeof(SKoNLPointXYZ), 0},
    {KoResultDataPointXYZRGBA, sizeof(SKoNLPointXYZRGBA), 0},
    {KoResultDataPointXYZGray, sizeof(SKoNLPointXYZGray), 0},
    {KoResultDataPointXYZI, sizeof(SKoNLPointXYZI), 0},
    {KoResultDataPointRGBA_D, sizeof(SKoNLPointRGBA_D), 0},
};

// Borrows the block and does not release it. The scalar values are discarded, as the calls are
// made for the work behind them; the point arrays are then requested in each listed format from
// the same block, one after another.
inline void FuzzReadLaserBlock(IKoLaserEyeResultBlock* block)
{
    if (block == nullptr) {
        return;
    }
    block->GetOriTimeStamp();
    block->GetOriFrameIndex();
    block->GetEncodeNo();
    bool valid = false;
    block->GetSwingAngle(valid);
    block->IsEndOnceScan();
    block->IsEndAngle();
    double first = 0;
    double second = 0;
    block->GetXOffset(first, second);
    block->IsValidFrameIndex();
    block->GetOriPointCount();
    block->GetBlockID();
    block->IsLastLine();
    for (SFuzzPointFormat const& format : c_FuzzPointFormats) {
        int n = 0;
        FuzzTouch(block->Get3DResult(format.type, n), n, format.size3D);
        if (format.size2D != 0) {
            n = 0;
            FuzzTouch(block->Get2DResult(format.type, n), n, format.size2D);
        }
    }
}

// Reads what all results have in common, then finds the kind by trying interfaces in order. The
// first cast that succeeds ends the search, so an object implementing two of them is read as the
// earlier one, and a kind without a branch gets just the common reads. The result stays owned by
// the caller.
inline void FuzzReadResult(IKoDetectResult* result)
{
    if (result == nullptr) {
        return;
    }
    result->GetType();
    result->GetTimeStamp();
    result->GetFrameIndex();
    char desc[256] = {};
    result->GetDesc(desc);
    // Both start as null so that a result without images leaves nothing to read.
    IKoSurface* left = nullptr;
    IKoSurface* right = nullptr;
    result->GetSurface(&left, &right);
    FuzzTouchSurface(left);
    FuzzTouchSurface(right);
    // The surfaces handed out by GetSurface are released here, after their pixels have been read;
    // the result itself is not.
    KoSafeRelease(&left);
    KoSafeRelease(&right);
    int n = 0;
    if (auto* laser = dynamic_cast<IKoDetectLaserResult*>(result)) {
        for (SFuzzPointFormat const& format : c_FuzzPointFormats) {
            n = 0;
            FuzzTouch(laser->Get3DResult(format.type, n), n, format.size3D);
            if (format.size2D != 0) {
                n = 0;
                FuzzTouch(laser->Get2DResult(format.type, n), n, format.size2D);
            }
        }
    } else if (auto* line = dynamic_cast<IKoDetectLineResult*>(result)) {
        FuzzTouchArray(line->Get3DResult(n), n);
        FuzzTouchArray(line->Get2DResult(n), n);
    } else if (auto* rect = dynamic_cast<IKoDetectRectResult*>(result)) {
        FuzzTouchArray(rect->Get3DResult(n), n);
        FuzzTouchArray(rect->Get2DResult(n), n);
    } else if (auto* triangle = dynamic_cast<IKoDetectTriangleResult*>(result)) {
        FuzzTouchArray(triangle->Get3DResult(n), n);
        FuzzTouchArray(triangle->Get2DResult(n), n);
    } else if (auto* slot = dynamic_cast<IKoDetectWorkPieceSlotResult*>(result)) {
        FuzzTouchArray(slot->Get3DLineResult(n), n);
        FuzzTouchArray(slot->Get2DLineResult(n), n);
        FuzzTouchArray(slot->Get3DConnerPointResult(n), n);
        FuzzTouchArray(slot->Get2DConnerPointResult(n), n);
    } else if (auto* circle = dynamic_cast<IKoDetectCircleResult*>(result)) {
        circle->GetCircleResultCnt();
        FuzzTouchArray(circle->GetCircle3DResult(n), n);
        FuzzTouchArray(circle->GetCircle2DResult(n), n);
    } else if (auto* red = dynamic_cast<IKoDetectRedResult*>(result)) {
        // This kind and the asparagus kind give back single values and out-parameters, so there is
        // no array to walk.
        double a = 0, b = 0, c = 0;
        red->GetRedDatesAcreage();
        red->GetRedDateSize(a, b, c);
        SKoNLROIRect box{};
        red->GetRedDateObjBox(box);
    } else if (auto* asparagus = dynamic_cast<IKoDetectAsparagusResult*>(result)) {
        int x = 0, y = 0;
        asparagus->GetObjectPos(x, y);
        asparagus->GetObjectLength();
    } else if (auto* nipple = dynamic_cast<IKoDetectCowNippleResult*>(result)) {
        FuzzTouchArray(nipple->Get3DResult(n), n);
        FuzzTouchArray(nipple->Get2DResult(n), n);
    } else if (auto* model = dynamic_cast<IKoDetect3DObjectResult*>(result)) {
        const int objects = model->Get3DObjectResultCnt();
        // The count may come from fuzzed bytes, so the walk stops at 4096 objects to bound the
        // time per input; a count of 5000 reads indexes 0 to 4095.
        for (int i = 0; i < objects && i < 4096; ++i) {
            model->Get3DObjectType(i);
            // These getters return a pointer for one object index, hence the count of 1: sizeof
            // the pointed-to type is read, and a null pointer is skipped.
            FuzzTouchArray(model->Get3DObjectResult(i), 1);
            FuzzTouchArray(model->Get2DObjectResult(i), 1);
            FuzzTouchArray(model->Get3DObjectGrabPoint(i), 1);
        }
        FuzzTouchArray(model->Get3DLineResult(n), n);
        FuzzTouchArray(model->Get2DLineResult(n), n);
    } else if (auto* object = dynamic_cast<IKoDetectLaserObjectResult*>(result)) {
        // Two levels are followed here: the getter returns an array of lines, and each line
        // carries its own point pointer and count. A null line array ends the loop before its
        // first step, while a line with null points is passed over by FuzzTouch.
        SKoNL3DLaserLine const* lines = object->Get3DLaserLineResult(n);
        for (int i = 0; lines != nullptr && i < n; ++i) {
            FuzzTouchArray(lines[i].pPoints, lines[i].nPointCount);
        }
    } else if (auto* mark = dynamic_cast<IKoDetectInfraredMarkResult*>(result)) {
        FuzzTouchArray(mark->GetMarkPos(n), n);
    } else if (auto* peaks = dynamic_cast<IKoDetectLaserPeakValleyResult*>(result)) {
        FuzzTouchArray(peaks->Get3DPeakResult(n), n);
        FuzzTouchArray(peaks->Get3DValleyResult(n), n);
        FuzzTouchArray(peaks->Get2DPeakResult(n), n);
        FuzzTouchArray(peaks->Get2DValleyResult(n), n);
    }
}
