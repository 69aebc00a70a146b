// Every reply identity into an unopened device's frame handler, as the receive
// thread hands frames on: byte 0 picks one of the device's reply handlers,
// byte 1 the device's detect type (so the single result frame goes through the
// detect factory to a result of that kind), the rest is the frame's payload.
// A result the frame made is then read through its kind's accessors, which
// decode lazily. Seeded with what the simulated device sends for them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "device/tarsa_device.h"
#include "fuzz_device.h"
#include "fuzz_results.h"
#include "fuzz_seeds.h"
#include "sim/model/detect_payloads.h"
#include "sim/model/device_state.h"
#include "sim/model/objects3d_detect.h"
#include "sim/model/shape_detect.h"

namespace {

// Detect types a device takes without sending anything (it is not open).
const uint8_t kTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 21};

unsigned int HandlerIndexOf(int group, int item, int action)
{
    for (unsigned int i = 0; i < CKoTarsaDevice::c_nHandlerCount; ++i) {
        const SKoCommand c = CKoTarsaDevice::ReplyIdentity(i);
        if (c.nGroup == group && c.nItem == item && c.nAction == action) {
            return i;
        }
    }
    return 0;
}

std::vector<uint8_t> Seed(unsigned int handler, uint8_t typeIndex, std::vector<uint8_t> const& payload)
{
    std::vector<uint8_t> seed{static_cast<uint8_t>(handler), typeIndex};
    seed.insert(seed.end(), payload.begin(), payload.end());
    return seed;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    tarsasim::DeviceState state;
    std::vector<std::vector<uint8_t>> seeds;
    const unsigned int single = HandlerIndexOf(5, 3, 4);
    std::vector<uint8_t> pixels(32 * 24, 90);
    const std::vector<uint8_t> jpeg = tarsasim::EncodeGreyJpeg(pixels, 32, 24, 80);
    tarsasim::LaserLeader leader;
    leader.marker = true;
    seeds.push_back(Seed(single, 0, tarsasim::LaserPayload(leader, {{1, 2, 500}, {3, 4, 510}}, jpeg, jpeg)));
    for (size_t i = 0; i < sizeof(kTypes); ++i) {
        std::vector<uint8_t> payload;
        if (tarsasim::MakeShapeResultPayload(state, kTypes[i], {}, payload) ||
            tarsasim::MakeObjects3DResultPayload(state, kTypes[i], payload)) {
            seeds.push_back(Seed(single, static_cast<uint8_t>(i), payload));
        }
    }
    seeds.push_back(Seed(HandlerIndexOf(6, 2, 4), 0, tarsasim::ImagePayload(jpeg, jpeg)));
    seeds.push_back(Seed(HandlerIndexOf(5, 7, 4), 0, tarsasim::RebarPayload(3, 2, 1)));
    for (unsigned int i = 0; i < CKoTarsaDevice::c_nHandlerCount; ++i) {
        seeds.push_back(Seed(i, 0, std::vector<uint8_t>(8 * (i % 9), static_cast<uint8_t>(i))));
    }
    FuzzWriteSeeds(argc, argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size < 2 || size > c_nFuzzMaxInput) {
        return 0;
    }
    CKoTarsaDevice* device = FuzzCreateDevice();
    if (device == nullptr) {
        return 0;
    }
    device->SwitchDetectType(kTypes[data[1] % sizeof(kTypes)], nullptr, 0);
    SKoCommand command = CKoTarsaDevice::ReplyIdentity(data[0]);
    command.nUniqueID = 7;
    FuzzDeliverFrame(device, command, data + 2, size - 2);
    FuzzReadResult(device->PeekHeldResults().pDetectResult);
    FuzzReadLaserBlock(device->PeekHeldResults().pLaserBlock);
    KoSafeRelease(&device);
    return 0;
}
