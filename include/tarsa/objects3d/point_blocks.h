/// @file
/// Decoding of peak/valley blocks and numbered 3D point arrays.
///
/// Peak/valley block (little-endian): peak count P (unsigned 32-bit), P records
/// of 104 bytes, valley count V, V records of 104 bytes. Of each record the
/// laser peak/valley result reads the point number at 0, the left pixel x, y
/// (doubles) at 8 and 16, the right pixel x, y at 32 and 40 and the 3D point
/// x, y, z at 56, 64 and 72; the decoder copies all 104 bytes unchanged.
///
/// Numbered point arrays: a signed 32-bit count N, then N records of 32 bytes
/// (double precision: number, four carried bytes, x, y, z doubles, the
/// in-memory SKoNL3DPosition) or 16 bytes (single precision: number, x, y, z
/// floats).
///
/// None of these functions prints anything.
#pragma once

#include <cstdint>
#include <vector>

#include "tarsa/export.h"
#include "tarsa/status.h"
#include "tarsa/objects3d/obj_info.h"
#include "tarsa/points.h"

/// Decoded peaks and valleys. Each array can be walked by index or as a list
/// through pNext (null in the last element); an empty array is null.
struct KoPeakValleyPoint {
    uint32_t PeakCount;  ///< the number of peaks
    SKo3DFeaturePoint* pPeaks;  ///< the peaks (PeakCount elements); null when there are none
    uint32_t ValleyCount;  ///< the number of valleys
    SKo3DFeaturePoint* pValleys;  ///< the valleys (ValleyCount elements); null when there are none
};

/// Result codes of ObjDetectPeakAndValley_MemBlockToObjInfoList.
static const int c_nKoPeakValleyBlockNull = -1;       ///< null block or null output
static const int c_nKoPeakValleyBlockNoMemory = -2;  ///< memory was exhausted (nothing is stored)
static const int c_nKoPeakValleyBlockTruncated = -3;  ///< the block is shorter than its counts announce

/// Decodes a peak/valley block of length bytes into a new structure stored in
/// *output. Never reads beyond length bytes. Returns 0, or one of the codes
/// above (output not written, nothing leaked).
TARSA_EXTERN_C int ObjDetectPeakAndValley_MemBlockToObjInfoList(int length, char* block, KoPeakValleyPoint** output);

/// Frees the structure and its arrays; always returns 0. The caller's pointer
/// is not changed and must not be used afterwards.
TARSA_EXTERN_C int ObjDetectPeakAndValley_DetectedObjInfoList_Release(KoPeakValleyPoint** pointer);

// Error of ObjDetect3DPonitDataForDouble: c_nKoPointDataTruncated (-79982,
// 0xFFFEC792), declared in tarsa/status.h.

/// Double-precision numbered points. Returns -79982 for null data, fewer than
/// 4 bytes, a negative count or records beyond length; otherwise stores the
/// bytes used (4 + 32 N) in consumed and, when N > 0, replaces output with the
/// N records (N = 0 leaves output as it was). Returns 0, or c_nKoOutOfMemory
/// (output and consumed unchanged) when the host cannot allocate the records.
TARSA_EXTERN_C int ObjDetect3DPonitDataForDouble(char* data, int length, std::vector<SKoNL3DPosition>& output,
                                                 int& consumed);

/// Single-precision numbered points; the block must be exactly 4 + 16 N bytes
/// long, otherwise (or for null data or a negative count) -1. On success stores
/// the size in consumed and, when N > 0, replaces output with the points
/// widened to doubles (the carried word is 0). Returns 0, or c_nKoOutOfMemory
/// (output and consumed unchanged) when the host cannot allocate the points.
TARSA_EXTERN_C int ObjDetect3DPonitData(char* data, int length, std::vector<SKoNL3DPosition>& output, int& consumed);
