// Frames of a running stream handed into a device in its detecting state, as
// the receive thread hands them on: continuous results (5, 6, 4) through the
// time-stamp conversion and the detect factory, either into the result queue
// or into a laser block for a data callback, and object notices (5, 18, 4),
// (5, 19, 4) into the device callback. What comes out -- queued results,
// blocks inside the callback, blocks the callback kept -- is read through
// every accessor, as a host reads it.
//
// Input: byte 0 picks the detect type, byte 1 the mode (bit 0: a data
// callback, bit 1: protocol version 2, which takes the stamp from the unique
// id, bit 2: a device callback, bit 3: results stay queued until the end,
// bit 4: the data callback keeps its blocks until the end); then frames, each
// [kind byte][unique id, 4 bytes][length, 2 bytes][payload], the last one
// taking what remains when its length claims more. Seeded with the frames the
// simulated device streams for each detect type.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/le_read.h"
#include "fuzz_device.h"
#include "fuzz_results.h"
#include "fuzz_seeds.h"
#include "sim/model/detect_payloads.h"
#include "sim/model/detection_model.h"
#include "sim/model/device_state.h"
#include "sim/model/objects3d_detect.h"
#include "sim/model/result_stream.h"
#include "sim/model/shape_detect.h"
#include "tarsa/device/device_callbacks.h"

namespace {

// Every detect type the factory knows, and one it does not.
const uint32_t kTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17, 18, 19, 20, 21, 0xFFFFFFFFu};
const size_t kMaxFrames = 64;

enum EFlags : uint8_t {
    kDataCallBack = 1,
    kProtocol2 = 2,
    kDeviceCallBack = 4,
    kQueueUntilEnd = 8,
    kKeepBlocks = 16,
};

const SKoCommand kKinds[] = {SKoCommand(5, 6, 4, 0), SKoCommand(5, 18, 4, 0), SKoCommand(5, 19, 4, 0)};

class CFuzzDataCallBack : public IKoEyeDeviceDataCallBack {
public:
    explicit CFuzzDataCallBack(bool keep) : m_bKeep(keep) {}
    ~CFuzzDataCallBack() { Drop(); }
    void OnEyeImage(IKoSurface* left, IKoSurface* right) override
    {
        FuzzTouchSurface(left);
        FuzzTouchSurface(right);
    }
    void OnDetectResult(IKoDetectResult* result) override { FuzzReadResult(result); }
    void OnDataEnd(unsigned int) override {}
    void OnLaserEyeResultBlock(IKoLaserEyeResultBlock* block) override
    {
        FuzzReadLaserBlock(block);
        if (m_bKeep && block != nullptr) {
            block->AddRef();
            m_Kept.push_back(block);
        }
    }
    // Reads the kept blocks again (the frames after them came meanwhile).
    void ReadKept()
    {
        for (IKoLaserEyeResultBlock* block : m_Kept) {
            FuzzReadLaserBlock(block);
        }
    }
    void Drop()
    {
        for (IKoLaserEyeResultBlock*& block : m_Kept) {
            KoSafeRelease(&block);
        }
        m_Kept.clear();
    }

private:
    bool m_bKeep;
    std::vector<IKoLaserEyeResultBlock*> m_Kept;
};

class CFuzzDeviceCallBack : public IKoTarsaDeviceCallBack {
public:
    void OnDeviceCallBack(unsigned int, void* data, int length) override { FuzzTouch(data, length, 1); }
};

void DrainQueue(CKoTarsaDevice* device)
{
    IKoDetectResult* result = nullptr;
    while (device->GetAutoDetectResult(&result, 0) == 0) {
        FuzzReadResult(result);
        KoSafeRelease(&result);
    }
}

// ---- seeds ------------------------------------------------------------------------

void AppendFrame(std::vector<uint8_t>& seed, uint8_t kind, uint32_t id, std::vector<uint8_t> const& payload)
{
    seed.push_back(kind);
    for (int i = 0; i < 4; ++i) {
        seed.push_back(static_cast<uint8_t>(id >> (8 * i)));
    }
    seed.push_back(static_cast<uint8_t>(payload.size()));
    seed.push_back(static_cast<uint8_t>(payload.size() >> 8));
    seed.insert(seed.end(), payload.begin(), payload.end());
}

size_t TypeIndex(uint32_t type)
{
    for (size_t i = 0; i < sizeof(kTypes) / sizeof(kTypes[0]); ++i) {
        if (kTypes[i] == type) {
            return i;
        }
    }
    return 0;
}

// A stream of `frames` results as the simulated device sends it for a laser
// type: stamps and indices of the stream's frames n (with a step back at
// stepBack when non-zero), the box coming and going with its notices.
std::vector<uint8_t> LaserStreamSeed(uint32_t type, uint8_t flags, size_t frames, bool images, size_t stepBack)
{
    tarsasim::DeviceState state;
    tarsasim::StreamConfig config;
    config.scene.points = 48;
    config.scene.cycleFrames = 4;
    config.scene.boxFrames = 2;
    if (images) {
        // Small regions keep the eye images, and so the seed, small.
        state.leftRegion = tarsasim::RegionWords{{{0, 48, 0, 32}}};
        state.rightRegion = tarsasim::RegionWords{{{0, 48, 0, 32}}};
    }
    if (stepBack != 0) {
        config.stampEvents[stepBack] = -3000;
    }
    const tarsasim::LaserScene scene = tarsasim::MakeScene(state, config.scene);
    std::vector<uint8_t> seed{static_cast<uint8_t>(TypeIndex(type)), flags};
    bool boxBefore = false;
    for (size_t n = 0; n < frames; ++n) {
        const bool box = scene.BoxAt(n);
        if (box != boxBefore) {
            AppendFrame(seed, box ? 1 : 2, 1, {});
            boxBefore = box;
        }
        tarsasim::LaserLeader leader;
        leader.marker = true;
        leader.stamp = tarsasim::ResultStream::RawStamp(config, n);
        leader.frameIndex = tarsasim::ResultStream::RawFrameIndex(config, n);
        tarsasim::EncodedImages encoded;
        if (images) {
            encoded = tarsasim::EncodeSceneImages(scene, box, 60);
        }
        AppendFrame(seed, 0, leader.stamp,
                    tarsasim::LaserPayload(leader, scene.Profile(box), encoded.left, encoded.right));
    }
    return seed;
}

// Three frames of a type whose results are not laser profiles, each the
// payload the simulated device sends for it (after the leading words for
// circles and infrared marks).
bool FixedStreamSeed(uint32_t type, uint8_t flags, std::vector<uint8_t>& seed)
{
    tarsasim::DeviceState state;
    std::vector<uint8_t> payload;
    if (!tarsasim::MakeShapeResultPayload(state, type, {}, payload) &&
        !tarsasim::MakeObjects3DResultPayload(state, type, payload)) {
        return false;
    }
    tarsasim::StreamConfig config;
    seed = {static_cast<uint8_t>(TypeIndex(type)), flags};
    for (uint64_t n = 0; n < 3; ++n) {
        std::vector<uint8_t> frame;
        tarsasim::LaserLeader leader;
        leader.marker = true;
        leader.stamp = tarsasim::ResultStream::RawStamp(config, n);
        leader.frameIndex = tarsasim::ResultStream::RawFrameIndex(config, n);
        if (type == 12 || type == 18 || type == 19) {
            tarsasim::AppendLeader(frame, leader);
        }
        frame.insert(frame.end(), payload.begin(), payload.end());
        AppendFrame(seed, 0, leader.stamp, frame);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    std::vector<std::vector<uint8_t>> seeds;
    // The laser stream into the queue and into a data callback (keeping its
    // blocks), with the device callback and protocol 2, and with images.
    seeds.push_back(LaserStreamSeed(0, kDeviceCallBack, 8, false, 0));
    seeds.push_back(LaserStreamSeed(0, kDataCallBack | kDeviceCallBack | kKeepBlocks, 8, false, 5));
    seeds.push_back(LaserStreamSeed(17, kProtocol2 | kQueueUntilEnd, 6, false, 0));
    seeds.push_back(LaserStreamSeed(0, kQueueUntilEnd, 3, true, 0));
    seeds.push_back(LaserStreamSeed(21, kDataCallBack, 3, true, 0));
    for (uint32_t type : kTypes) {
        std::vector<uint8_t> seed;
        if (FixedStreamSeed(type, kDeviceCallBack, seed)) {
            seeds.push_back(seed);
        }
    }
    FuzzWriteSeeds(argc, argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size < 2 || size > c_nFuzzMaxInput) {
        return 0;
    }
    const uint32_t type = kTypes[data[0] % (sizeof(kTypes) / sizeof(kTypes[0]))];
    const uint8_t flags = data[1];
    CKoTarsaDevice* device = FuzzCreateDevice((flags & kProtocol2) != 0 ? 2 : 3);
    if (device == nullptr) {
        return 0;
    }
    CFuzzDataCallBack dataCallBack((flags & kKeepBlocks) != 0);
    CFuzzDeviceCallBack deviceCallBack;
    if ((flags & kDeviceCallBack) != 0) {
        device->SetCallBack(&deviceCallBack);
    }
    device->AssumeStreamStarted(type, (flags & kDataCallBack) != 0 ? &dataCallBack : nullptr);

    CKoLeCursor cursor(data + 2, size - 2);
    for (size_t n = 0; n < kMaxFrames && cursor.Left() > 0; ++n) {
        uint8_t const* kindAt = cursor.Position();
        uint32_t id = 0;
        uint16_t length = 0;
        if (!cursor.Skip(1) || !cursor.ReadU32(id) || !cursor.ReadU16(length)) {
            break;
        }
        const size_t taken = length < cursor.Left() ? length : cursor.Left();
        SKoCommand command = kKinds[*kindAt % (sizeof(kKinds) / sizeof(kKinds[0]))];
        command.nUniqueID = id;
        FuzzDeliverFrame(device, command, cursor.Position(), taken);
        cursor.Skip(taken);
        if ((flags & kQueueUntilEnd) == 0) {
            DrainQueue(device);
        }
    }
    DrainQueue(device);
    dataCallBack.ReadKept();
    // A host may close the device and still read the blocks it kept, until
    // it releases them.
    device->Close();
    dataCallBack.ReadKept();
    KoSafeRelease(&device);
    dataCallBack.Drop();
    return 0;
}
