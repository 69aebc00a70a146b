// CKoDetectLaserPeakValleyResult: peaks and valleys of one laser profile,
// decoded from a peak/valley payload. Clearing keeps the arrays' storage.
#pragma once

#include <vector>

#include "foundation/element_footprint.h"
#include "foundation/ko_ref.h"
#include "tarsa/base/surface.h"
#include "tarsa/results/laser_peak_valley_result.h"

// SetResultData codes.
static const int c_nKoPeakValleyNoPayload = -59998;
static const int c_nKoPeakValleyDecodeFailed = -59997;  // includes a payload shorter than its counts
static const int c_nKoPeakValleyNoList = -59996;

struct SKo3DFeaturePoint;

class CKoDetectLaserPeakValleyResult final : public IKoDetectLaserPeakValleyResult, public IKoElementFootprint {
public:
    CKoDetectLaserPeakValleyResult() = default;

    // Decodes the payload (never beyond length bytes) into the four arrays.
    // Returns 0 or one of the codes above; on an error the arrays are empty
    // (a null payload or length 0 changes nothing).
    int SetResultData(unsigned char* data, unsigned int length);

    // IKoPoolElement: empties the four arrays; image, time stamp and valid
    // flag stay.
    void ClearResource() override;

    // IKoDetectResult
    bool GetSurface(IKoSurface** left, IKoSurface** right) override;
    unsigned long long GetTimeStamp() override { return m_nTimeStamp; }
    unsigned long long GetFrameIndex() override { return 0; }
    void GetDesc(char* desc) override;

    // IKoDetectLaserPeakValleyResult
    SKoNL3DPosition* Get3DPeakResult(int& count) override;
    SKoNL3DPosition* Get3DValleyResult(int& count) override;
    SKoNL2DPosition* Get2DPeakResult(int& count) override;
    SKoNL2DPosition* Get2DValleyResult(int& count) override;

    // The result's own operations.
    virtual void SetSurface(IKoSurface* surface);
    virtual void SetTimeStamp(unsigned int timeStamp) { m_nTimeStamp = timeStamp; }
    virtual void ValidResult(bool valid) { m_bValid = valid; }
    virtual bool IsValidResult() { return m_bValid; }

    // IKoElementFootprint: declared after the result's own operations, so
    // that their table keeps its order.
    uint64_t HeldBytes() const override;
    void Trim() override;
    uint64_t InUseBytes() const override;

private:
    ~CKoDetectLaserPeakValleyResult() override;

    static void _Fill(SKo3DFeaturePoint const* records, unsigned int count, std::vector<SKoNL2DPosition>& points2D,
                      std::vector<SKoNL3DPosition>& points3D);

    std::vector<SKoNL2DPosition> m_peaks2D;
    std::vector<SKoNL3DPosition> m_peaks3D;
    std::vector<SKoNL2DPosition> m_valleys2D;
    std::vector<SKoNL3DPosition> m_valleys3D;
    KoRef<IKoSurface> m_pImage;
    unsigned int m_nTimeStamp = 0;
    bool m_bValid = true;
};
