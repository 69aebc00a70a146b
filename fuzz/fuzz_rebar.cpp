// Random bytes into the rebar parser, with protocol versions 3 and 4. The
// payload lies in a heap buffer of exactly its size (malloc-aligned, so it
// may be passed as the parser's 32-bit words), so any read past it is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_pools.h"
#include "tarsa/base/surface.h"
#include "tarsa/results/rebar.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size > c_nFuzzMaxInput) {
        return 0;
    }
    IKoSurfacePool* pool = FuzzSurfacePool();
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[size == 0 ? 1 : size]);
    if (size > 0) {
        std::memcpy(bytes.get(), data, size);
    }
    auto* words = reinterpret_cast<unsigned int*>(bytes.get());
    for (unsigned int version : {3u, 4u}) {
        SKoRebarResult result;
        KoParseRebarResult(version, words, static_cast<unsigned int>(size), pool, &result);
        KoSafeRelease(&result.pImage);
    }
    return 0;
}
