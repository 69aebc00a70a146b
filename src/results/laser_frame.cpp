/*
 * Keeps the inputs of a frame's decoding alive through counted references and tracks whether the
 * last decoding still holds. Take, Clear and a SetParam that changes something raise bDirty;
 * MarkDecoded lowers it and notes the format, and IsDecoded checks both.
 */
#include "results/laser_frame.h"

#include <cstring>

#include "tarsa/unknown.h"

SKoLaserFrame::~SKoLaserFrame()
{
    KoSafeRelease(&pLeftImage);
    KoSafeRelease(&pRightImage);
    KoSafeRelease(&pSurfacePool);
    KoSafeRelease(&pPayload);
}

void SKoLaserFrame::Take(IKoTarsaResultDataMemBlock* payload, IKoSurfacePool* surfacePool,
                         SKoNLROIRect const& left, SKoNLROIRect const& right, double const* qMatrix,
                         unsigned long long timeStamp, unsigned long long frameIndex, unsigned int fixDisparity)
{
    // The new reference is taken before the old one is given back: if the same container comes
    // again and this frame holds its last reference, releasing first would destroy it.
    KoSafeAddRef(payload);
    KoSafeRelease(&pPayload);
    pPayload = payload;
    KoSafeAddRef(surfacePool);
    KoSafeRelease(&pSurfacePool);
    pSurfacePool = surfacePool;
    leftROI = left;
    rightROI = right;
    // Without a matrix, the one already stored stays in force.
    if (qMatrix != nullptr) {
        std::memcpy(QMatrix, qMatrix, sizeof(QMatrix));
    }
    nTimeStamp = timeStamp;
    nFrameIndex = frameIndex;
    nFixDisparity = fixDisparity;
    bDirty = true;
}

void SKoLaserFrame::Clear()
{
    KoSafeRelease(&pLeftImage);
    KoSafeRelease(&pRightImage);
    nTimeStamp = 0;
    nFrameIndex = 0;
    KoSafeRelease(&pSurfacePool);
    KoSafeRelease(&pPayload);
    // nLastFormat keeps its value here, so this flag alone makes IsDecoded refuse the old format.
    bDirty = true;
    param.Reset();
    std::memset(QMatrix, 0, sizeof(QMatrix));
    nPointCount = 0;
}

void SKoLaserFrame::SetParam(SKoLaserResultAfterProcParam const& newParam)
{
    if (!(newParam == param)) {
        param = newParam;
        bDirty = true;
    }
}

void SKoLaserFrame::MarkDecoded(EKoResultDataType type)
{
    bDirty = false;
    nLastFormat = static_cast<uint32_t>(type);
}

void SKoLaserFrame::QueryImages(IKoSurface** left, IKoSurface** right) const
{
    if (left != nullptr) {
        *left = pLeftImage;
        KoSafeAddRef(pLeftImage);
    }
    if (right != nullptr) {
        *right = pRightImage;
        KoSafeAddRef(pRightImage);
    }
}
