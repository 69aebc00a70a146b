// The pooled circle result (detect type 12).
#pragma once

#include <memory>
#include <vector>

#include "foundation/element_footprint.h"
#include "tarsa/base/surface.h"
#include "tarsa/detect/circle_result.h"

class CKoDetectCircleResult : public IKoDetectCircleResult, public IKoElementFootprint {
public:
    CKoDetectCircleResult() = default;
    ~CKoDetectCircleResult() override;

    // Releases both images, frees every circle and point array, empties both
    // object lists, zeroes the time stamp, frame index and Q matrix and sets
    // the valid flag.
    void ClearResource() override;

    // Left image to the first output, right image to the second when given.
    bool GetSurface(IKoSurface** left, IKoSurface** right) override;
    unsigned long long GetTimeStamp() override { return m_nTimeStamp; }
    unsigned long long GetFrameIndex() override { return m_nFrameIndex; }
    // The circle result has no description: the buffer is left as it is.
    void GetDesc(char* desc) override { (void)desc; }

    int GetCircleResultCnt() override { return static_cast<int>(m_3DObjects.size()); }
    SKoNL3DCircleObjectResult* GetCircle3DResult(int& count) override;
    SKoNL2DCircleObjectResult* GetCircle2DResult(int& count) override;

    virtual void SetTimeStamp(unsigned int timeStamp) { m_nTimeStamp = timeStamp; }
    virtual void ValidResult(bool valid) { m_bValid = valid; }
    virtual bool IsValidResult() { return m_bValid; }

    // IKoElementFootprint: declared after the result's own operations, so
    // that their table keeps its order.
    uint64_t HeldBytes() const override;
    void Trim() override;
    uint64_t InUseBytes() const override;

    // Decodes one circle payload: an optional marker word (and two time words),
    // the detection section, then a left and a right image block, each placed
    // at the origin of its eye's region. Returns 0; -59998 for a null or empty
    // payload (nothing changes); -59997 when the detection section is cut
    // short or announces a negative count or more circles or points than its
    // bytes can hold: nothing is allocated for such counts, the result is left
    // without objects and marked invalid (IsValidResult false).
    int SetResultData(unsigned char* data, unsigned int length, IKoSurfacePool* pool, SKoNLROIRect const& leftROI,
                      SKoNLROIRect const& rightROI, unsigned long long timeStamp, unsigned long long frameIndex,
                      double const* qMatrix);

    // Decodes the detection section at data (length bytes available) through a
    // bounded read-only memory file; consumed receives the section's size.
    int _ParseDetectParam(unsigned char* data, unsigned int length, unsigned int& consumed);

private:
    void _FreeObjects();
    void _DecodeImages(unsigned char* data, unsigned int length, IKoSurfacePool* pool, SKoNLROIRect const& leftROI,
                       SKoNLROIRect const& rightROI);

    IKoSurface* m_pLeftSurface = nullptr;
    IKoSurface* m_pRightSurface = nullptr;
    unsigned long long m_nTimeStamp = 0;
    unsigned long long m_nFrameIndex = 0;
    bool m_bValid = true;
    std::vector<SKoNL3DCircleObjectResult> m_3DObjects;
    std::vector<SKoNL2DCircleObjectResult> m_2DObjects;
    double m_QMatrix[16] = {};

    // Storage of the arrays the object records point to.
    std::vector<std::unique_ptr<SKoNL3DCircleResult[]>> m_3DCircleArrays;
    std::vector<std::unique_ptr<SKoNL2DCircleResult[]>> m_2DCircleArrays;
    std::vector<std::unique_ptr<SKoNL3DPointF[]>> m_3DPointArrays;
    std::vector<std::unique_ptr<SKoNL2DPoint[]>> m_2DPointArrays;
};
