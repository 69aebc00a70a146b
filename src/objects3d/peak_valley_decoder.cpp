// Decoding of peak/valley blocks.
#include <cstdint>
#include <cstring>

#include "foundation/le_read.h"
#include "objects3d/record_memory.h"
#include "tarsa/objects3d/point_blocks.h"

using objects3d::AllocRecords;
using objects3d::FreeRecords;

namespace {

constexpr size_t kPointRecordSize = 104;

// Reads one count-prefixed array of 104-byte records at the cursor into a new
// array chained through pNext. The count and its records must lie within the
// cursor's bytes. Returns 0 (array null when the count is 0) or an error code.
int ReadPointArray(CKoLeCursor& cursor, uint32_t* count, SKo3DFeaturePoint** array)
{
    uint32_t n = 0;
    unsigned char const* records = nullptr;
    // Since the n * 104 bytes must be present, n is bounded by the block before it sizes the
    // allocation.
    if (!cursor.ReadU32(n) || !cursor.TakeRecords(n, kPointRecordSize, records)) {
        return c_nKoPeakValleyBlockTruncated;
    }
    SKo3DFeaturePoint* points = nullptr;
    if (n > 0) {
        // One allocation holds the whole array, so a single FreeRecords call on the first point
        // frees it.
        points = static_cast<SKo3DFeaturePoint*>(AllocRecords(n, sizeof(SKo3DFeaturePoint)));
        if (points == nullptr) {
            return c_nKoPeakValleyBlockNoMemory;
        }
        for (uint32_t i = 0; i < n; ++i) {
            std::memcpy(points[i].PointData, records + static_cast<size_t>(i) * kPointRecordSize, kPointRecordSize);
            // With n = 3 the links run 0, 1, 2, null, so the points can be walked by index or by
            // pNext.
            points[i].pNext = (i + 1 < n) ? &points[i + 1] : nullptr;
        }
    }
    *count = n;
    *array = points;
    return 0;
}

}  // namespace

// The block holds the peaks, then the valleys: 2 peaks and 1 valley take 4 + 208 + 4 + 104 = 320
// bytes. A negative length is treated as 0 and fails as truncated. *output is written only on
// success.
TARSA_EXTERN_C int ObjDetectPeakAndValley_MemBlockToObjInfoList(int length, char* block, KoPeakValleyPoint** output)
{
    if (block == nullptr || output == nullptr) {
        return c_nKoPeakValleyBlockNull;
    }
    KoPeakValleyPoint* result = static_cast<KoPeakValleyPoint*>(AllocRecords(1, sizeof(KoPeakValleyPoint)));
    if (result == nullptr) {
        return c_nKoPeakValleyBlockNoMemory;
    }
    CKoLeCursor cursor(block, length < 0 ? 0 : static_cast<size_t>(length));
    int error = ReadPointArray(cursor, &result->PeakCount, &result->pPeaks);
    if (error == 0) {
        error = ReadPointArray(cursor, &result->ValleyCount, &result->pValleys);
    }
    if (error != 0) {
        // If the peaks fail, neither array pointer has been set, so the release relies on
        // AllocRecords having returned them null.
        ObjDetectPeakAndValley_DetectedObjInfoList_Release(&result);
        return error;
    }
    *output = result;
    return 0;
}

TARSA_EXTERN_C int ObjDetectPeakAndValley_DetectedObjInfoList_Release(KoPeakValleyPoint** pointer)
{
    if (pointer == nullptr || *pointer == nullptr) {
        return 0;
    }
    KoPeakValleyPoint* result = *pointer;
    FreeRecords(result->pPeaks);
    result->pPeaks = nullptr;
    FreeRecords(result->pValleys);
    result->pValleys = nullptr;
    FreeRecords(result);
    return 0;
}
