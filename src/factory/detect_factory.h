// CKoDetectFactory: one pool per registered result kind (factory/result_kinds.h),
// the dispatch of a result frame to the kind of the device's detect type, the
// detectors and the laser block.
//
// The factory holds no lock: its operations touch only the pools, which lock
// themselves, so they may run concurrently.
#pragma once

#include "factory/result_kinds.h"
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
    IKoPoolUnknown* m_pools[c_nKoMaxResultKinds] = {};
};
