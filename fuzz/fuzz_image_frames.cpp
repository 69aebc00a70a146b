// Image frames (6, 2, 4) into a capturing device, then taken as a host takes
// them: the payload split into the left and right eye images (L1, left, L2,
// right) and their JPEG/PNG decoding within the device's bound -- the steps
// GetImage runs on its reply -- and the surfaces read row by row. A decoded
// image larger than the bound (twice the device's longer side each way) is
// a finding.
//
// Input: byte 0 picks the device's resolution (so the bound), the
// rest is the frame's payload. Seeded with the eye images the simulated
// device sends, JPEG and PNG, one eye empty, and a PNG claiming 32768 x 32768.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_device.h"
#include "fuzz_results.h"
#include "fuzz_seeds.h"
#include "sim/model/detect_payloads.h"
#include "sim/model/detection_model.h"
#include "sim/model/device_state.h"

namespace {

struct SResolution {
    uint32_t width;
    uint32_t height;
};
const SResolution kResolutions[] = {{1280, 960}, {640, 480}, {4096, 3040}, {64, 48}};

std::vector<uint8_t> Seed(uint8_t pick, std::vector<uint8_t> const& payload)
{
    std::vector<uint8_t> seed{pick};
    seed.insert(seed.end(), payload.begin(), payload.end());
    return seed;
}

std::vector<uint8_t> FromHex(char const* hex)
{
    std::vector<uint8_t> out;
    for (; hex[0] != 0 && hex[1] != 0; hex += 2) {
        const char pair[3] = {hex[0], hex[1], 0};
        out.push_back(static_cast<uint8_t>(std::strtoul(pair, nullptr, 16)));
    }
    return out;
}

void CheckSurface(IKoSurface* surface, uint32_t side)
{
    if (surface == nullptr) {
        return;
    }
    if (surface->GetWidth() < 0 || surface->GetHeight() < 0 || static_cast<uint32_t>(surface->GetWidth()) > side ||
        static_cast<uint32_t>(surface->GetHeight()) > side) {
        std::abort();  // decoded beyond what the device can send
    }
    FuzzTouchSurface(surface);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    tarsasim::DeviceState state;
    state.leftRegion = tarsasim::RegionWords{{{0, 64, 0, 48}}};
    state.rightRegion = tarsasim::RegionWords{{{8, 64, 4, 48}}};
    const tarsasim::EncodedImages scene = tarsasim::EncodeSceneImages(tarsasim::MakeScene(state), true, 80);
    std::vector<uint8_t> pixels(40 * 30);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<uint8_t>(i * 5);
    }
    const std::vector<uint8_t> png = tarsasim::EncodeGreyPng(pixels, 40, 30);
    const std::vector<uint8_t> bomb = FromHex(
        "89504e470d0a1a0a0000000d4948445200008000000080000800000000e117fca30000000c49444154789c6360a0100000004100011688"
        "e062");
    FuzzWriteSeeds(argc, argv,
                   {Seed(0, tarsasim::ImagePayload(scene.left, scene.right)),
                    Seed(3, tarsasim::ImagePayload(scene.left, scene.right)),
                    Seed(1, tarsasim::ImagePayload(png, png)), Seed(0, tarsasim::ImagePayload(scene.left, {})),
                    Seed(0, tarsasim::ImagePayload({}, png)), Seed(2, tarsasim::ImagePayload(bomb, scene.right))});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size < 1 || size > c_nFuzzMaxInput) {
        return 0;
    }
    SResolution const& resolution = kResolutions[data[0] % (sizeof(kResolutions) / sizeof(kResolutions[0]))];
    CKoTarsaDevice* device = FuzzCreateDevice(3, resolution.width, resolution.height);
    if (device == nullptr) {
        return 0;
    }
    device->AssumeStreamStarted(0xFFFFFFFFu, nullptr);
    FuzzDeliverFrame(device, SKoCommand(6, 2, 4, 1), data + 1, size - 1);
    IKoSurface* left = nullptr;
    IKoSurface* right = nullptr;
    device->GetCaptureImage(&left, &right, 0);
    const uint32_t side = 2 * std::max(resolution.width, resolution.height);
    CheckSurface(left, side);
    CheckSurface(right, side);
    KoSafeRelease(&left);
    KoSafeRelease(&right);
    KoSafeRelease(&device);
    return 0;
}
