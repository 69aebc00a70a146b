// Random bytes into the 3D model object result (with a surface pool, so that
// trailing bytes reach the image decoder too).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_pools.h"
#include "objects3d/model_object_result.h"
#include "tarsa/base/surface.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size > c_nFuzzMaxInput) {
        return 0;
    }
    IKoSurfacePool* pool = FuzzSurfacePool();
    std::vector<unsigned char> bytes(data, data + size);
    CKoDetect3DModelObjectResult* result = new CKoDetect3DModelObjectResult();
    result->SetResultData(bytes.data(), static_cast<unsigned int>(bytes.size()), pool);
    int count = 0;
    result->Get3DLineResult(count);
    for (int i = 0; i < result->Get3DObjectResultCnt(); ++i) {
        result->Get3DObjectType(i);
        result->Get2DObjectResult(i);
    }
    KoSafeRelease(&result);
    return 0;
}
