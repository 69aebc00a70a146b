// CKoDetectFactory: one pool per registered result kind (factory/result_kinds.h),
// the dispatch of a result frame to the kind of the device's detect type, the
// detectors and the laser block.
//
// The factory holds no lock: its operations touch only the pools, which lock
// themselves, so they may run concurrently.
#pragma once

#include <memory>

#include "factory/result_kinds.h"
#include "foundation/ko_ref.h"
#include "results/laser_block.h"
#include "tarsa/results/detect_factory.h"
#include "tarsa/results/laser_result.h"

class IKoDetectLaserObjectResult;

class CKoDetectFactory final : public IKoDetectFactory {
public:
    static bool CreateInstance(IKoDetectFactory** factory);

    bool CreateDetectObj(unsigned int type, IKoDevice* device, IKoDetect** detect) override;
    bool CreateDetectResult(unsigned int type, IKoTarsaResultDataMemBlock* payload, IKoSurfacePool* surfacePool,
                            SKoCreateDetectResultParam const& param, IKoDetectResult** result) override;
    bool CreateDetectLaserBlock(IKoTarsaResultDataMemBlock* payload, IKoRandomMemBlockPool* blockPool,
                                IKoSurfacePool* surfacePool, SKoCreateDetectResultParam const& param,
                                IKoLaserEyeResultBlock** block) override;

    // Draws a laser object result from its pool.
    virtual bool CreateLaserObjectResult(IKoDetectLaserObjectResult** result);

private:
    CKoDetectFactory() = default;
    ~CKoDetectFactory() override;
    bool _Init();

    // The pool of the kind whose results report resultType; null when the
    // kind has none.
    IKoPoolUnknown* _PoolOf(unsigned int resultType) const;

    // m_pools[i] belongs to g_koResultKinds[i]; null where creation failed.
    KoRef<IKoPoolUnknown> m_pools[c_nKoMaxResultKinds];
    // Released laser blocks, kept with their work buffers for the next
    // profiles (null: each block is made new). A data callback usually lets
    // each block go before the next arrives; eight blocks of 2048 points keep
    // about 0.8 MiB.
    static constexpr size_t c_nKeptLaserBlocks = 8;
    std::shared_ptr<CKoTarsaDetectLaserBlock::Bin> m_pLaserBlockBin;
};
