// The pooled red dates, asparagus and cow teat results.
//
// Their payloads are fixed records, optionally followed by a compressed image
// up to the end of the payload; a payload too short for its records is
// refused with -1 and changes nothing.
#pragma once

#include <vector>

#include "foundation/element_footprint.h"
#include "tarsa/base/surface.h"
#include "tarsa/detect/produce_results.h"

class CKoDetectRedDatesResult : public IKoDetectRedResult, public IKoElementFootprint {
public:
    CKoDetectRedDatesResult() = default;
    ~CKoDetectRedDatesResult() override;

    // Releases the image; measurements, time stamp and valid flag stay.
    void ClearResource() override;
    bool GetSurface(IKoSurface** left, IKoSurface** right) override;
    unsigned long long GetTimeStamp() override { return m_nTimeStamp; }
    unsigned long long GetFrameIndex() override { return 0; }
    void GetDesc(char* desc) override;

    double GetRedDatesAcreage() override { return m_dArea; }
    void GetRedDateSize(double& first, double& second, double& third) override;
    void GetRedDateObjBox(SKoNLROIRect& box) override { box = m_objectBox; }

    virtual void SetTimeStamp(unsigned int timeStamp) { m_nTimeStamp = timeStamp; }
    virtual void ValidResult(bool valid) { m_bValid = valid; }
    virtual bool IsValidResult() { return m_bValid; }

    // IKoElementFootprint: declared after the result's own operations, so
    // that their table keeps its order.
    uint64_t HeldBytes() const override;
    void Trim() override;
    uint64_t InUseBytes() const override;

    // 0: area; 16, 24, 32: size values; 40: object box; 104: optional image.
    // Returns 0, or -1 for a null payload or one shorter than 104 bytes.
    int SetResultData(unsigned char* data, unsigned int length, IKoSurfacePool* pool);

private:
    IKoSurface* m_pSurface = nullptr;
    unsigned int m_nTimeStamp = 0;
    bool m_bValid = true;
    double m_dArea = 0.0;
    double m_dSize[3] = {0.0, 0.0, 0.0};
    SKoNLROIRect m_objectBox = {0, 0, 0, 0};
};

class CKoDetectAsparagusResult : public IKoDetectAsparagusResult, public IKoElementFootprint {
public:
    CKoDetectAsparagusResult() = default;
    ~CKoDetectAsparagusResult() override;

    // Releases the image; measurements, time stamp and valid flag stay.
    void ClearResource() override;
    bool GetSurface(IKoSurface** left, IKoSurface** right) override;
    unsigned long long GetTimeStamp() override { return m_nTimeStamp; }
    unsigned long long GetFrameIndex() override { return 0; }
    void GetDesc(char* desc) override;

    void GetObjectPos(int& x, int& y) override;
    double GetObjectLength() override { return m_dLength; }

    virtual void SetTimeStamp(unsigned int timeStamp) { m_nTimeStamp = timeStamp; }
    virtual void ValidResult(bool valid) { m_bValid = valid; }
    virtual bool IsValidResult() { return m_bValid; }

    // IKoElementFootprint: declared after the result's own operations, so
    // that their table keeps its order.
    uint64_t HeldBytes() const override;
    void Trim() override;
    uint64_t InUseBytes() const override;

    // 0: position y (double, truncated toward zero); 8: length (double);
    // 16: position x (32-bit integer); 104: optional image.
    // Returns 0, or -1 for a null payload or one shorter than 104 bytes.
    int SetResultData(unsigned char* data, unsigned int length, IKoSurfacePool* pool);

private:
    IKoSurface* m_pSurface = nullptr;
    unsigned int m_nTimeStamp = 0;
    bool m_bValid = true;
    int32_t m_nPosX = 0;
    int32_t m_nPosY = 0;
    double m_dLength = 0.0;
};

class CKoDetectCowNippleResult : public IKoDetectCowNippleResult, public IKoElementFootprint {
public:
    CKoDetectCowNippleResult() = default;
    ~CKoDetectCowNippleResult() override;

    // Releases the image and empties both point arrays.
    void ClearResource() override;
    bool GetSurface(IKoSurface** left, IKoSurface** right) override;
    unsigned long long GetTimeStamp() override { return m_nTimeStamp; }
    unsigned long long GetFrameIndex() override { return 0; }
    void GetDesc(char* desc) override;

    SKoNL3DPosition* Get3DResult(int& count) override;
    SKoNL2DPosition* Get2DResult(int& count) override;

    virtual void SetSurface(IKoSurface* surface);
    virtual void SetTimeStamp(unsigned int timeStamp) { m_nTimeStamp = timeStamp; }
    virtual void ValidResult(bool valid) { m_bValid = valid; }
    virtual bool IsValidResult() { return m_bValid; }

    // IKoElementFootprint: declared after the result's own operations, so
    // that their table keeps its order.
    uint64_t HeldBytes() const override;
    void Trim() override;
    uint64_t InUseBytes() const override;

    // 0: T point records in the block; 4: n valid points (n <= T); 8: the
    // 128-byte records, of which the first n are decoded; 8 + 128 T: optional
    // image. Returns 0, or -1 for a null payload, one shorter than 16 bytes,
    // negative or inconsistent counts, or one shorter than its n records.
    int SetResultData(unsigned char* data, unsigned int length, IKoSurfacePool* pool);

private:
    IKoSurface* m_pSurface = nullptr;
    unsigned int m_nTimeStamp = 0;
    bool m_bValid = true;
    std::vector<SKoNL2DPosition> m_2DPoints;
    std::vector<SKoNL3DPosition> m_3DPoints;
};
