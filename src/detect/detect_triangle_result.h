// The pooled triangle result (detect type 6).
#pragma once

#include <vector>

#include "foundation/element_footprint.h"
#include "tarsa/base/surface.h"
#include "tarsa/detect/shape_results.h"

class CKoDetectTriangleResult : public IKoDetectTriangleResult, public IKoElementFootprint {
public:
    CKoDetectTriangleResult() = default;
    ~CKoDetectTriangleResult() override;

    // Releases the image and empties both arrays; the time stamp and the
    // valid flag are kept.
    void ClearResource() override;

    bool GetSurface(IKoSurface** left, IKoSurface** right) override;
    unsigned long long GetTimeStamp() override { return m_nTimeStamp; }
    unsigned long long GetFrameIndex() override { return 0; }
    void GetDesc(char* desc) override;

    SKoNL3DTriangleResult* Get3DResult(int& count) override;
    SKoNL2DTriangleResult* Get2DResult(int& count) override;

    virtual void SetSurface(IKoSurface* surface);
    virtual void SetTimeStamp(unsigned int timeStamp) { m_nTimeStamp = timeStamp; }
    virtual void ValidResult(bool valid) { m_bValid = valid; }
    virtual bool IsValidResult() { return m_bValid; }

    // IKoElementFootprint: declared after the result's own operations, so
    // that their table keeps its order.
    uint64_t HeldBytes() const override;
    void Trim() override;
    uint64_t InUseBytes() const override;

    // Decodes one triangle payload: a count N, N records of 336 bytes and an
    // optional image. 0 on success; -59998 for a null or empty payload
    // (nothing changes); -59997 when the count is below 1 or the payload
    // holds fewer than N records (the result is left empty).
    int SetResultData(unsigned char* data, unsigned int length, IKoSurfacePool* pool);

private:
    std::vector<SKoNL2DTriangleResult> m_2DResults;
    std::vector<SKoNL3DTriangleResult> m_3DResults;
    IKoSurface* m_pSurface = nullptr;
    unsigned int m_nTimeStamp = 0;
    bool m_bValid = true;
};
