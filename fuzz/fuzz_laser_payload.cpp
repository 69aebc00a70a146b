// Random bytes as a laser payload, decoded by the laser block in every
// format and by the laser result on its fast and slow paths. The payload
// lies in a buffer of exactly its size, so any read past it is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_pools.h"
#include "results/laser_block.h"
#include "results/laser_result.h"
#include "tarsa/base/mem_block.h"
#include "tarsa/base/surface.h"

namespace {

// A memory block over exactly the fuzzer's bytes.
class CKoExactBlock final : public IKoMemBlock {
public:
    explicit CKoExactBlock(std::vector<unsigned char> bytes) : m_bytes(std::move(bytes)) {}
    bool LockMemory(SKoLockMemory& lock) override
    {
        lock.pData = m_bytes.empty() ? nullptr : m_bytes.data();
        lock.nLength = static_cast<uint32_t>(m_bytes.size());
        return true;
    }
    void UnLockMemory() override {}

private:
    std::vector<unsigned char> m_bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size > c_nFuzzMaxInput) {
        return 0;
    }
    IKoSurfacePool* surfaces = FuzzSurfacePool();
    IKoRandomMemBlockPool* blocks = FuzzBlockPool();
    // The first byte picks the after-processing; the rest is the payload.
    const uint8_t mode = size > 0 ? data[0] : 0;
    std::vector<unsigned char> payload(data + (size > 0 ? 1 : 0), data + size);
    IKoMemBlock* block = new CKoExactBlock(std::move(payload));
    IKoTarsaResultDataMemBlock* container = nullptr;
    KoCreateTarsaDataMemBlock(block, 0, static_cast<unsigned int>(size > 0 ? size - 1 : 0), &container);
    KoSafeRelease(&block);

    double q[16] = {};
    q[0] = q[5] = 1.0;
    q[3] = -320.0;
    q[7] = -240.0;
    q[11] = 1000.0;
    q[14] = (mode & 0x80) ? 0.0 : 0.01;
    SKoLaserResultAfterProcParam param;
    param.EnableRefLine = (mode & 0x01) != 0;
    param.RefLine.Rotation[0] = param.RefLine.Rotation[4] = param.RefLine.Rotation[8] = 1.0;
    param.RefLine.HeightScale = 1.0;
    param.RefLine.FakeFilterRange = 1e6;
    param.FilterFlags = (mode & 0x02) ? 0x213u : 0u;
    param.YRange[1] = param.ZRange[1] = param.XRange[1] = 100.0;
    param.FlipY = (mode & 0x04) ? 1u : 0u;
    const SKoNLROIRect roi{0, 64, 0, 64};

    CKoTarsaDetectLaserBlock* laserBlock = nullptr;
    CKoTarsaDetectLaserBlock::CreateInstance(&laserBlock);
    laserBlock->SetResultData(blocks, container, surfaces, roi, roi, q, 1, 2, 7);
    laserBlock->ProcessData(param);
    for (uint32_t format = 0; format <= 7; ++format) {
        int count = 0;
        laserBlock->Get3DResult(static_cast<EKoResultDataType>(format), count);
        laserBlock->Get2DResult(static_cast<EKoResultDataType>(format), count);
    }
    IKoSurface* left = nullptr;
    IKoSurface* right = nullptr;
    laserBlock->QuerySurface(&left, &right);
    KoSafeRelease(&left);
    KoSafeRelease(&right);
    KoSafeRelease(&laserBlock);

    CKoDetectLaserResult* result = new CKoDetectLaserResult();
    result->SetResultData(container, surfaces, roi, roi, q, 1, 2, 7);
    result->ProcessResult(param);
    for (uint32_t format = 0; format <= 2; ++format) {
        int count = 0;
        result->Get3DResult(static_cast<EKoResultDataType>(format), count);
    }
    result->GetSurface(&left, &right);
    KoSafeRelease(&left);
    KoSafeRelease(&right);
    KoSafeRelease(&result);
    KoSafeRelease(&container);
    return 0;
}
