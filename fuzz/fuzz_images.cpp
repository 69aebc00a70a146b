// Random bytes into the image decoders (JPEG and PNG, told apart by their
// signatures), with no bound of the caller's and with a device's bound.
// Seeded with the simulated device's JPEG and PNG eye images.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_pools.h"
#include "fuzz_seeds.h"
#include "sim/model/detect_payloads.h"
#include "tarsa/base/image_utils.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    std::vector<uint8_t> pixels(64 * 48);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<uint8_t>(i * 7);
    }
    FuzzWriteSeeds(argc, argv,
                   {tarsasim::EncodeGreyJpeg(pixels, 64, 48, 85), tarsasim::EncodeGreyPng(pixels, 64, 48)});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size > c_nFuzzMaxInput) {
        return 0;
    }
    std::vector<unsigned char> bytes(data, data + size);
    IKoSurface* surface = nullptr;
    KoImageUtils::CompressData2Surface(bytes.data(), static_cast<unsigned int>(bytes.size()), {3, 4},
                                       FuzzSurfacePool(), &surface);
    KoImageUtils::CompressData2SurfaceWithin(bytes.data(), static_cast<unsigned int>(bytes.size()), {0, 0}, nullptr,
                                             1280, 960, &surface);
    KoSafeRelease(&surface);
    return 0;
}
