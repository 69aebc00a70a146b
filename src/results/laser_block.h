// CKoTarsaDetectLaserBlock: the laser profile handed to the host's data
// callback. Made from a recycle bin (the factory's): at its last Release it
// gives back its frame and goes back to the bin with its work buffer, or is
// deleted when the bin is full or it was made alone.
//
// The point arrays live in one work buffer from the memory block pool, reused
// across decodings and replaced only by a larger one; a profile of more than
// 2048 points gets a buffer that holds all of them.
#pragma once

#include <memory>

#include "foundation/recycle_bin.h"
#include "results/laser_decode.h"
#include "results/laser_frame.h"
#include "tarsa/base/mem_block.h"
#include "tarsa/base/surface.h"
#include "tarsa/results/laser_block.h"
#include "tarsa/results/result_data_mem_block.h"
#include "tarsa/results/roi_rect.h"

class CKoTarsaDetectLaserBlock final : public IKoLaserEyeResultBlock {
public:
    using Bin = CKoRecycleBin<CKoTarsaDetectLaserBlock>;

    static bool CreateInstance(CKoTarsaDetectLaserBlock** block);
    // The same, reusing a block kept in `bin` when it holds one (null: a new one).
    static bool CreateInstance(std::shared_ptr<Bin> const& bin, CKoTarsaDetectLaserBlock** block);

    uint32_t Release() override;

    // Takes the frame: references on the three interfaces, copies of the
    // rest. Returns 0.
    int SetResultData(IKoRandomMemBlockPool* blockPool, IKoTarsaResultDataMemBlock* payload,
                      IKoSurfacePool* surfacePool, SKoNLROIRect const& leftROI, SKoNLROIRect const& rightROI,
                      double* qMatrix, unsigned long long timeStamp, unsigned long long frameIndex,
                      unsigned int fixDisparity);

    // IKoBaseDataBlock
    bool QuerySurface(IKoSurface** left, IKoSurface** right) override;
    void QueryColorSurface(IKoSurface** color) override;
    unsigned long long GetFrameIndex() override { return m_frame.nFrameIndex; }
    unsigned long long GetTimeStamp() override { return m_frame.nTimeStamp; }

    // IKoLaserEyeResultBlock
    void ProcessData(SKoLaserResultAfterProcParam const& param) override;
    unsigned long long GetOriTimeStamp() override { return m_frame.nTimeStamp; }
    unsigned long long GetOriFrameIndex() override { return m_frame.nFrameIndex; }
    unsigned int GetEncodeNo() override { return 0; }
    float GetSwingAngle(bool& valid) override;
    void SetEndOnceScan(unsigned char end) override { (void)end; }
    bool IsEndOnceScan() override { return false; }
    bool IsEndAngle() override { return false; }
    int GetXOffset(double& xOffset, double& secondOffset) override;
    void* Get3DResult(EKoResultDataType type, int& count) override;
    void* Get2DResult(EKoResultDataType type, int& count) override;
    int GetResult(EKoResultDataType type, void* points3D, void* points2D, int& count) override;
    bool IsValidFrameIndex() override { return true; }
    unsigned int QuerySaveDataTotleSize() override { return 0; }
    void SaveData(char const* path, double value, IKoDebugSaveProgress* progress) override;
    unsigned int GetOriPointCount() override { return m_frame.nPointCount; }
    void GetVolume(SKoCoalBlockData* data, float* volume) override;
    unsigned int GetBlockID() override { return 0; }
    bool IsLastLine() override { return false; }

    // The block's own operations.
    virtual void GetDesc(char* desc);
    virtual void ClearResource();
    virtual void ValidResult(bool valid) { (void)valid; }
    virtual bool IsValidResult() { return true; }
    virtual unsigned int GetDValue(unsigned int& value);
    virtual unsigned long long GetFrameIdx() { return 0xFFFFFFFFull; }
    virtual void ClearSourceData() {}

    // Decodes for a format unless the last decoding still holds; returns 0
    // or a decoder code (c_nKoLaserPayload...). Queries do not report it.
    int Decode(EKoResultDataType type);

private:
    friend Bin;
    CKoTarsaDetectLaserBlock() = default;
    ~CKoTarsaDetectLaserBlock() override;

    // Locks a work buffer of at least `size` bytes, aligned for doubles, and
    // returns its address (null when the pool cannot supply one).
    unsigned char* _LockWorkBuffer(uint32_t size);
    // Decodes N records in format F into the work buffer; returns false when
    // no work buffer could be had.
    template <typename T3, typename T2>
    bool _DecodeRecords(unsigned char const* records, uint32_t count);
    bool _DecodeFormat(EKoResultDataType type, unsigned char const* records, uint32_t count);

    // The pixels of the last decoding, made at the first Get2DResult.
    void _ProjectPendingPixels();

    SKoLaserFrame m_frame;
    KoUninitVector<uint32_t> m_keptRecords;  // the record of each kept point
    bool m_bPixelsPending = false;
    void* m_p3DPoints = nullptr;  // in the work buffer
    void* m_p2DPoints = nullptr;
    IKoRandomMemBlockPool* m_pBlockPool = nullptr;
    IKoMemBlock* m_pWorkBuffer = nullptr;
    std::shared_ptr<Bin> m_pBin;  // where it goes back to; none for a block made alone
};
