// SKoLaserFrame: what the laser block and the laser result keep of a frame
// to decode its payload on demand: the payload container, the surface pool
// the images come from, the regions, Q matrix and fixed disparity the
// decoding needs, the frame's stamps, the after-processing settings and the
// state of the last decoding. It holds references on the container, the
// pool and the decoded images, given back when cleared or destroyed.
#pragma once

#include <cstdint>

#include "tarsa/base/surface.h"
#include "tarsa/points.h"
#include "tarsa/results/laser_param.h"
#include "tarsa/results/result_data_mem_block.h"
#include "tarsa/results/roi_rect.h"

struct SKoLaserFrame {
    SKoLaserFrame() = default;
    ~SKoLaserFrame();
    SKoLaserFrame(SKoLaserFrame const&) = delete;
    SKoLaserFrame& operator=(SKoLaserFrame const&) = delete;

    // Takes a new frame: references on the container and the pool, copies of
    // the rest (the Q matrix only when given). It is decoded at the next
    // query.
    void Take(IKoTarsaResultDataMemBlock* payload, IKoSurfacePool* surfacePool, SKoNLROIRect const& leftROI,
              SKoNLROIRect const& rightROI, double const* qMatrix, unsigned long long timeStamp,
              unsigned long long frameIndex, unsigned int fixDisparity);
    // Gives the references back and resets the stamps, the settings, the Q
    // matrix and the point count; the regions and the fixed disparity stay.
    void Clear();
    // New after-processing settings are decoded at the next query.
    void SetParam(SKoLaserResultAfterProcParam const& param);
    // True when a query for this format can use the last decoding.
    bool IsDecoded(EKoResultDataType type) const { return static_cast<uint32_t>(type) == nLastFormat && !bDirty; }
    void MarkDecoded(EKoResultDataType type);
    // Hands out references on the decoded images (either pointer may be null).
    void QueryImages(IKoSurface** left, IKoSurface** right) const;

    IKoTarsaResultDataMemBlock* pPayload = nullptr;
    IKoSurfacePool* pSurfacePool = nullptr;
    IKoSurface* pLeftImage = nullptr;
    IKoSurface* pRightImage = nullptr;
    SKoNLROIRect leftROI = {};
    SKoNLROIRect rightROI = {};
    double QMatrix[16] = {};
    unsigned long long nTimeStamp = 0;
    unsigned long long nFrameIndex = 0;
    uint32_t nFixDisparity = 0;
    SKoLaserResultAfterProcParam param;
    uint32_t nLastFormat = 0xFFFFFFFFu;
    bool bDirty = true;
    uint32_t nPointCount = 0;  // points of the last decoding
};
