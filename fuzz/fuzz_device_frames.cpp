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
#include "fuzz_pools.h"
#include "fuzz_seeds.h"
#include "protocol/package_parser.h"
#include "sim/model/detect_payloads.h"
#include "sim/model/device_state.h"
#include "sim/model/objects3d_detect.h"
#include "sim/model/shape_detect.h"
#include "tarsa/detect/circle_result.h"
#include "tarsa/detect/produce_results.h"
#include "tarsa/detect/shape_results.h"
#include "tarsa/detect/workpiece_slot_result.h"
#include "tarsa/protocol/command.h"
#include "tarsa/results/laser_result.h"

namespace {

// Detect types a device takes without sending anything (it is not open).
const uint8_t kTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 21};

CKoPackageParser* Parser()
{
    static CKoPackageParser* parser = [] {
        CKoPackageParser* p = nullptr;
        CKoPackageParser::CreateInstance(&p);
        return p;
    }();
    return parser;
}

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

void ReadResult(IKoDetectResult* result)
{
    if (result == nullptr) {
        return;
    }
    int n = 0;
    IKoSurface* left = nullptr;
    IKoSurface* right = nullptr;
    result->GetSurface(&left, &right);
    KoSafeRelease(&left);
    KoSafeRelease(&right);
    if (auto* laser = dynamic_cast<IKoDetectLaserResult*>(result)) {
        for (int format = 0; format < 4; ++format) {
            laser->Get3DResult(static_cast<EKoResultDataType>(format), n);
            laser->Get2DResult(static_cast<EKoResultDataType>(format), n);
        }
    } else if (auto* line = dynamic_cast<IKoDetectLineResult*>(result)) {
        line->Get3DResult(n);
    } else if (auto* rect = dynamic_cast<IKoDetectRectResult*>(result)) {
        rect->Get3DResult(n);
    } else if (auto* triangle = dynamic_cast<IKoDetectTriangleResult*>(result)) {
        triangle->Get3DResult(n);
    } else if (auto* slot = dynamic_cast<IKoDetectWorkPieceSlotResult*>(result)) {
        slot->Get3DLineResult(n);
    } else if (auto* circle = dynamic_cast<IKoDetectCircleResult*>(result)) {
        circle->GetCircle3DResult(n);
    }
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
    SKoNLTarsaDeviceInfoEx info;
    std::memset(&info, 0, sizeof(info));
    info.nSize = sizeof(info);
    info.nDeviceType = 1;
    std::strcpy(info.szIP, "127.0.0.1");
    std::strcpy(info.szDeviceID, "fuzz-id");
    info.nProtocolVersion = 3;
    info.nWidth = 1280;
    info.nHeight = 960;
    IKoDevice* created = nullptr;
    if (!KoCreateTarsaDevice(info, FuzzSurfacePool(), FuzzBlockPool(), &created)) {
        return 0;
    }
    CKoTarsaDevice* device = dynamic_cast<CKoTarsaDevice*>(created);
    device->SwitchDetectType(kTypes[data[1] % sizeof(kTypes)], nullptr, 0);

    // The frame as the device sends it, in a block of the pool.
    SKoCommand command = CKoTarsaDevice::ReplyIdentity(data[0]);
    command.nUniqueID = 7;
    std::vector<unsigned char> payload(data + 2, data + size);
    std::vector<unsigned char> frame(payload.size() + c_nKoCmdFrameOverhead);
    int frameSize = 0;
    IKoMemBlock* block = nullptr;
    if (Parser()->PackageData(command, payload.data(), static_cast<unsigned int>(payload.size()), frame.data(),
                              &frameSize) &&
        frameSize > 0 && FuzzBlockPool()->Allocate(static_cast<unsigned int>(frameSize), &block)) {
        IKoMemBlock::SKoLockMemory lock{};
        if (block->LockMemory(lock)) {
            std::memcpy(lock.pData, frame.data(), static_cast<size_t>(frameSize));
            block->UnLockMemory();
            SKoCommand parsed;
            void* at = nullptr;
            int length = 0;
            if (Parser()->ParseData(block, &parsed, &at, &length)) {
                SKoProcFunParam param{block, at, length};
                device->OnTransData(parsed, param);
            }
        }
    }
    KoSafeRelease(&block);
    ReadResult(device->PeekHeldResults().pDetectResult);
    KoSafeRelease(&created);
    return 0;
}
