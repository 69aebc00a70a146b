// The pooled workpiece slot result (detect type 7).
#pragma once

#include <vector>

#include "foundation/element_footprint.h"
#include "tarsa/base/surface.h"
#include "tarsa/detect/workpiece_slot_result.h"

class CKoDetectWorkPieceSlotResult : public IKoDetectWorkPieceSlotResult, public IKoElementFootprint {
public:
    CKoDetectWorkPieceSlotResult() = default;
    ~CKoDetectWorkPieceSlotResult() override;

    // Empties the four arrays and releases the image; the time stamp and the
    // valid flag are kept.
    void ClearResource() override;

    bool GetSurface(IKoSurface** left, IKoSurface** right) override;
    unsigned long long GetTimeStamp() override { return m_nTimeStamp; }
    unsigned long long GetFrameIndex() override { return 0; }
    void GetDesc(char* desc) override;

    SKoNL3DLineResult* Get3DLineResult(int& count) override;
    SKoNL2DLineResult* Get2DLineResult(int& count) override;
    SKoNL3DPosition* Get3DConnerPointResult(int& count) override;
    SKoNL2DPosition* Get2DConnerPointResult(int& count) override;

    virtual void SetSurface(IKoSurface* surface);
    virtual void SetTimeStamp(unsigned int timeStamp) { m_nTimeStamp = timeStamp; }
    virtual void ValidResult(bool valid) { m_bValid = valid; }
    virtual bool IsValidResult() { return m_bValid; }

    // IKoElementFootprint: declared after the result's own operations, so
    // that their table keeps its order.
    uint64_t HeldBytes() const override;
    void Trim() override;
    uint64_t InUseBytes() const override;

    // Decodes one slot payload: a word not read, L line records of 96 bytes,
    // C corner records of 40 bytes, then an optional image. The result is
    // emptied first. Returns 0, or -1 for a null or empty payload and for a
    // payload that ends before the records its counts announce (nothing is
    // decoded then).
    int SetResultData(unsigned char* data, unsigned int length, IKoSurfacePool* pool);

private:
    std::vector<SKoNL3DLineResult> m_3DLines;
    std::vector<SKoNL2DLineResult> m_2DLines;
    std::vector<SKoNL3DPosition> m_3DCorners;
    std::vector<SKoNL2DPosition> m_2DCorners;
    IKoSurface* m_pSurface = nullptr;
    unsigned int m_nTimeStamp = 0;
    bool m_bValid = true;
};
