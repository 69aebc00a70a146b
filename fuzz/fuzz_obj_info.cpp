// Random bytes into the 3D object block decoders: the whole-block decoder
// (with the header fixed up half of the time so that the objects are
// reached) and the geometric object list on its own.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz_pools.h"
#include "tarsa/objects3d/obj_info.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The decoders print their diagnostics; keep the fuzzer's output readable.
    std::freopen("/dev/null", "w", stdout);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size > c_nFuzzMaxInput) {
        return 0;
    }
    std::vector<char> block(data, data + size);
    int const length = static_cast<int>(block.size());

    SKo3D_Object* list = nullptr;
    ObjDetectAndMeasure_MemBlockToObjInfoList(length, block.data(), &list);
    ObjDetectAndMeasure_DetectedObjInfoList_Release(&list);

    if (size >= 12 && (data[0] & 1) != 0) {
        uint32_t const magic = 0x11121314;
        uint32_t const rest = static_cast<uint32_t>(size - 12);
        std::memcpy(block.data(), &magic, 4);
        std::memcpy(block.data() + 8, &rest, 4);
        ObjDetectAndMeasure_MemBlockToObjInfoList(length, block.data(), &list);
        ObjDetectAndMeasure_DetectedObjInfoList_Release(&list);
    }

    if (size >= 1) {
        std::vector<char> geo(data + 1, data + size);
        int remaining = static_cast<int>(geo.size());
        char* position = geo.data();
        SKoSimpleGeoObj* geoList = nullptr;
        objDetectAndMeasure_GetKosimpleGeoObjListFromMem(data[0] % 8, &remaining, &position, &geoList);
        while (geoList != nullptr) {
            SKoSimpleGeoObj* next = geoList->pNext;
            KoSimpleGeoObj_Release(&geoList);
            geoList = next;
        }
    }
    return 0;
}
