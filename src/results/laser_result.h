// CKoDetectLaserResult: the pooled laser result (detect types 0, 1, 17, 20,
// 21). It keeps the frame's payload container and decodes it on demand into
// arrays of its own; clearing keeps their storage, so a recycled result
// decodes the next profile without allocating.
#pragma once

#include <vector>

#include "foundation/element_footprint.h"
#include "results/laser_decode.h"
#include "results/laser_frame.h"
#include "tarsa/base/surface.h"
#include "tarsa/results/laser_result.h"
#include "tarsa/results/result_data_mem_block.h"
#include "tarsa/results/roi_rect.h"

struct SKoCoalBlockData;

class CKoDetectLaserResult final : public IKoDetectLaserResult, public IKoElementFootprint {
public:
    CKoDetectLaserResult() = default;

    // Takes the frame: references on the container and the surface pool,
    // copies of the rest. Returns 0.
    int SetResultData(IKoTarsaResultDataMemBlock* payload, IKoSurfacePool* surfacePool, SKoNLROIRect const& leftROI,
                      SKoNLROIRect const& rightROI, double* qMatrix, unsigned long long timeStamp,
                      unsigned long long frameIndex, unsigned int fixDisparity);

    // IKoPoolElement
    void ClearResource() override;

    // IKoDetectResult
    bool GetSurface(IKoSurface** left, IKoSurface** right) override;
    unsigned long long GetTimeStamp() override { return m_frame.nTimeStamp; }
    unsigned long long GetFrameIndex() override { return m_frame.nFrameIndex; }
    void GetDesc(char* desc) override;

    // IKoDetectLaserResult
    int ProcessResult(SKoLaserResultAfterProcParam const& param) override;
    void QueryColorSurface(IKoSurface** color) override { (void)color; }
    void* Get3DResult(EKoResultDataType type, int& count) override;
    void* Get2DResult(EKoResultDataType type, int& count) override;
    void GetOffsetValue(double& xOffset, double& secondOffset) override;
    unsigned int GetEncodeNo() override { return 0; }
    float GetSwingAngle(bool& valid) override;
    bool IsEndOnceScan() override { return false; }
    void ClearSourceData() override {}
    void Dump(char const* path) override { (void)path; }

    // The result's own operations.
    virtual void ValidResult(bool valid) { (void)valid; }
    virtual bool IsValidResult() { return true; }
    virtual unsigned int GetDValue(unsigned int& value);
    virtual unsigned long long GetFrameIdx() { return 0xFFFFFFFFull; }
    virtual void GetVolume(SKoCoalBlockData* data, float* volume);

    // IKoElementFootprint: the arrays kept for the next frame. Declared after
    // the result's own operations, so that their table keeps its order (the
    // overriders of a second base take entries after them).
    uint64_t HeldBytes() const override;
    void Trim() override;
    uint64_t InUseBytes() const override;

    // Decodes for a format unless the last decoding still holds; returns 0
    // or a decoder code. Queries do not report it.
    int Decode(EKoResultDataType type);

private:
    ~CKoDetectLaserResult() override;

    bool _HasAfterProcessing() const;
    int _DecodeFormat0(unsigned char* data, uint32_t length);
    int _DecodeFormat1(unsigned char* data, uint32_t length);
    // Copies N records without after-processing (x offset only).
    void _DecodeFast(unsigned char const* records, uint32_t count);
    // Per-record decoding with correction, filters and flip.
    void _DecodeSlow(unsigned char const* records, uint32_t count);
    void _DecodeImages(unsigned char* data, uint32_t length, uint32_t offset);
    // The pixels of the last format-0 decoding, made at the first query that
    // hands them out (the 3D queries do not need them).
    void ProjectPendingPixels();

    KoUninitVector<SKoNL2DPosition> m_2DPositions;  // overwritten whole by each projection
    KoUninitVector<SKoNL3DPosition> m_3DPositions;  // overwritten whole by each decoding
    KoUninitVector<uint32_t> m_keptRecords;         // slow path: the record of each kept point
    bool m_bPixelsPending = false;
    bool m_bPixelsNumbered = false;  // slow path: pixels numbered, from m_keptRecords
    uint32_t m_nDecodedRecords = 0;  // N of the decoding whose pixels are pending
    std::vector<SKoNL3DPointF> m_3DPointsF;
    std::vector<SKoNL2DPoint> m_leftPixels;
    std::vector<SKoNL2DPoint> m_rightPixels;
    SKoLaserFrame m_frame;
};
