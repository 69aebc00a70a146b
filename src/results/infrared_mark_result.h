// CKoDetectInfraredMarkResult: the sorted infrared marks of one frame and
// its two eye images. The marks are copies; the result does not keep the
// payload.
#pragma once

#include <vector>

#include "foundation/element_footprint.h"
#include "tarsa/base/surface.h"
#include "tarsa/results/infrared_mark_result.h"
#include "tarsa/results/roi_rect.h"

// SetResultData codes.
static const int c_nKoInfraredMarkNoPayload = -79993;  // 0xFFFEC787: null address or length 0
// A negative mark count, or mark records (or the count itself) beyond the
// payload: the frame is refused and the result stays empty.
static const int c_nKoInfraredMarkTruncated = -79982;

class CKoDetectInfraredMarkResult final : public IKoDetectInfraredMarkResult, public IKoElementFootprint {
public:
    static const unsigned int c_nMarkRecordSize = 176;

    CKoDetectInfraredMarkResult() = default;

    // Copies and sorts the marks and decodes the images placed at the
    // regions' origins. Returns 0 or one of the codes above.
    int SetResultData(unsigned char* data, unsigned int length, IKoSurfacePool* surfacePool,
                      SKoNLROIRect const& leftROI, SKoNLROIRect const& rightROI, unsigned long long timeStamp,
                      unsigned long long frameIndex);

    // IKoPoolElement: releases both images, empties the marks (storage
    // stays), zeroes the time stamp.
    void ClearResource() override;

    // IKoDetectResult
    bool GetSurface(IKoSurface** left, IKoSurface** right) override;
    unsigned long long GetTimeStamp() override { return m_nTimeStamp; }
    unsigned long long GetFrameIndex() override { return m_nFrameIndex; }
    void GetDesc(char* desc) override { (void)desc; }

    // IKoDetectInfraredMarkResult
    SKoCircleMarkPosInfo* GetMarkPos(int& count) override;
    void SaveFile(char const* path) override { (void)path; }

    // The result's own operations.
    virtual void ValidResult(bool valid) { (void)valid; }
    virtual bool IsValidResult() { return true; }

    // IKoElementFootprint: declared after the result's own operations, so
    // that their table keeps its order.
    uint64_t HeldBytes() const override;
    void Trim() override;
    uint64_t InUseBytes() const override;

private:
    ~CKoDetectInfraredMarkResult() override;

    // A frame whose marks cannot be read: empties the marks and drops the
    // images (the time stamp and frame index are the frame's); returns
    // c_nKoInfraredMarkTruncated.
    int _Refuse();

    std::vector<SKoCircleMarkPosInfo> m_marks;
    unsigned long long m_nTimeStamp = 0;
    unsigned long long m_nFrameIndex = 0;
    IKoSurface* m_pLeftImage = nullptr;
    IKoSurface* m_pRightImage = nullptr;
};
