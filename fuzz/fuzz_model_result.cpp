// Random bytes into the 3D model object result (with a surface pool, so that
// trailing bytes reach the image decoder too).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "objects3d/model_object_result.h"
#include "tarsa/base/surface.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size > (1u << 20)) {
        return 0;
    }
    static IKoSurfacePool* pool = [] {
        IKoSurfacePool* p = nullptr;
        KoCreateSurfacePool(&p, 4);
        return p;
    }();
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
