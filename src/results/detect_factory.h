// CKoDetectFactory: one pool per result kind, the dispatch of a result frame
// to the kind of the device's detect type, and the laser block.
//
// The factory holds no lock: its operations touch only the pools, which lock
// themselves, so they may run concurrently.
#pragma once

#include "results/result_pool.h"
#include "tarsa/results/detect_factory.h"
#include "tarsa/results/laser_result.h"

// Result interfaces of the other kinds; each pool needs only the name.
class IKoDetectLaserPeakValleyResult;
class IKoDetectLineResult;
class IKoDetectRectResult;
class IKoDetectTriangleResult;
class IKoDetectWorkPieceSlotResult;
class IKoDetectCowNippleResult;
class IKoDetectRedResult;
class IKoDetectAsparagusResult;
class IKoDetectLaserObjectResult;
class IKoDetectCircleResult;
class IKoDetectInfraredMarkResult;
class IKoDetect3DObjectResult;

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

    bool _CreateLaserResult(IKoTarsaResultDataMemBlock* payload, IKoSurfacePool* surfacePool,
                            SKoCreateDetectResultParam const& param, IKoDetectResult** result);
    bool _CreateCircleResult(IKoTarsaResultDataMemBlock* payload, IKoSurfacePool* surfacePool,
                             SKoCreateDetectResultParam const& param, IKoDetectResult** result);
    bool _Create3DObjectResult(IKoTarsaResultDataMemBlock* payload, IKoSurfacePool* surfacePool,
                               IKoDetectResult** result);
    bool _CreateInfraredMarkResult(IKoTarsaResultDataMemBlock* payload, IKoSurfacePool* surfacePool,
                                   SKoCreateDetectResultParam const& param, IKoDetectResult** result);

    IKoPool<IKoDetectLaserResult>* m_pLaserPool = nullptr;
    IKoPool<IKoDetectLaserPeakValleyResult>* m_pPeakValleyPool = nullptr;
    IKoPool<IKoDetectLineResult>* m_pLinePool = nullptr;
    IKoPool<IKoDetectRectResult>* m_pRectPool = nullptr;
    IKoPool<IKoDetectTriangleResult>* m_pTrianglePool = nullptr;
    IKoPool<IKoDetectWorkPieceSlotResult>* m_pWpSlotPool = nullptr;
    IKoPool<IKoDetectCowNippleResult>* m_pCowNipplePool = nullptr;
    IKoPool<IKoDetectRedResult>* m_pRedDatesPool = nullptr;
    IKoPool<IKoDetectAsparagusResult>* m_pAsparagusPool = nullptr;
    IKoPool<IKoDetectLaserObjectResult>* m_pLaserObjectPool = nullptr;
    IKoPool<IKoDetectCircleResult>* m_pCirclePool = nullptr;
    IKoPool<IKoDetectInfraredMarkResult>* m_pInfraredMarkPool = nullptr;
    IKoPool<IKoDetect3DObjectResult>* m_p3DObjectPool = nullptr;
};
