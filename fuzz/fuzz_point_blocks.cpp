// Random bytes into the peak/valley block decoder, the numbered point array
// decoders and the laser peak/valley result built on them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_pools.h"
#include "results/laser_peak_valley_result.h"
#include "tarsa/objects3d/point_blocks.h"

// Puts one input through three decoders in turn, all reading the same byte copy, so input that one
// rejects still reaches the next. Only the peak/valley list depends on a status: it is released
// here when the decoder returns zero. The result object is queried after SetResultData whatever
// that call made of the bytes.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size > c_nFuzzMaxInput) {
        return 0;
    }
    std::vector<char> bytes(data, data + size);
    // The size cap above, 1 << 20 bytes, keeps this narrowing to int exact.
    int const length = static_cast<int>(bytes.size());

    KoPeakValleyPoint* pv = nullptr;
    if (ObjDetectPeakAndValley_MemBlockToObjInfoList(length, bytes.data(), &pv) == 0) {
        ObjDetectPeakAndValley_DetectedObjInfoList_Release(&pv);
    }

    std::vector<SKoNL3DPosition> points;
    int consumed = 0;
    ObjDetect3DPonitDataForDouble(bytes.data(), length, points, consumed);
    ObjDetect3DPonitData(bytes.data(), length, points, consumed);

    CKoDetectLaserPeakValleyResult* result = new CKoDetectLaserPeakValleyResult();
    result->SetResultData(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<unsigned int>(bytes.size()));
    int count = 0;
    result->Get3DPeakResult(count);
    result->Get2DValleyResult(count);
    KoSafeRelease(&result);
    return 0;
}
