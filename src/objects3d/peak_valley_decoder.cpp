// Decoding of peak/valley blocks.
#include <cstdint>
#include <cstring>

#include "foundation/le_read.h"
#include "objects3d/record_memory.h"
#include "tarsa/objects3d/point_blocks.h"

using objects3d::AllocRecords;
using objects3d::FreeRecords;

namespace {

constexpr int64_t kPointRecordSize = 104;

// Reads one count-prefixed array of 104-byte records at *offset into a new
// array chained through pNext. The count and its records must lie within
// length bytes. Returns 0 (array null when the count is 0) or an error code.
int ReadPointArray(char const* block, int64_t length, int64_t* offset, uint32_t* count, SKo3DFeaturePoint** array)
{
    if (length - *offset < 4) {
        return c_nKoPeakValleyBlockTruncated;
    }
    uint32_t const n = KoReadLE32(block + *offset);
    int64_t const start = *offset + 4;
    if (static_cast<int64_t>(n) * kPointRecordSize > length - start) {
        return c_nKoPeakValleyBlockTruncated;
    }
    SKo3DFeaturePoint* points = nullptr;
    if (n > 0) {
        points = static_cast<SKo3DFeaturePoint*>(AllocRecords(n, sizeof(SKo3DFeaturePoint)));
        if (points == nullptr) {
            return c_nKoPeakValleyBlockNoMemory;
        }
        for (uint32_t i = 0; i < n; ++i) {
            std::memcpy(points[i].PointData, block + start + i * kPointRecordSize, kPointRecordSize);
            points[i].pNext = (i + 1 < n) ? &points[i + 1] : nullptr;
        }
    }
    *offset = start + static_cast<int64_t>(n) * kPointRecordSize;
    *count = n;
    *array = points;
    return 0;
}

}  // namespace

TARSA_EXTERN_C int ObjDetectPeakAndValley_MemBlockToObjInfoList(int length, char* block, KoPeakValleyPoint** output)
{
    if (block == nullptr || output == nullptr) {
        return c_nKoPeakValleyBlockNull;
    }
    KoPeakValleyPoint* result = static_cast<KoPeakValleyPoint*>(AllocRecords(1, sizeof(KoPeakValleyPoint)));
    if (result == nullptr) {
        return c_nKoPeakValleyBlockNoMemory;
    }
    int64_t const size = length < 0 ? 0 : length;
    int64_t offset = 0;
    int error = ReadPointArray(block, size, &offset, &result->PeakCount, &result->pPeaks);
    if (error == 0) {
        error = ReadPointArray(block, size, &offset, &result->ValleyCount, &result->pValleys);
    }
    if (error != 0) {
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
