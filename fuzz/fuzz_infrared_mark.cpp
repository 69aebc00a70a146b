// Random bytes into the infrared mark result: marker words, the mark count,
// the records, the sort and the two length-prefixed images.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_pools.h"
#include "results/infrared_mark_result.h"
#include "tarsa/base/surface.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size > c_nFuzzMaxInput) {
        return 0;
    }
    IKoSurfacePool* pool = FuzzSurfacePool();
    std::vector<unsigned char> bytes(data, data + size);
    CKoDetectInfraredMarkResult* result = new CKoDetectInfraredMarkResult();
    SKoNLROIRect const left{1, 2, 3, 4};
    SKoNLROIRect const right{5, 6, 7, 8};
    result->SetResultData(bytes.data(), static_cast<unsigned int>(bytes.size()), pool, left, right, 1, 2);
    int count = 0;
    result->GetMarkPos(count);
    KoSafeRelease(&result);
    return 0;
}
