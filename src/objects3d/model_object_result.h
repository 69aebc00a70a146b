// CKoDetect3DModelObjectResult: the pooled result of the 3D model detection
// (detect type 11). SetResultData decodes the whole payload at once.
//
// Payload (little-endian, counts unsigned 32-bit):
//   header: three unread words, H (line section length rule), C objects
//   3D section: C entries (two unread words; G grab points of 3 doubles, the
//     first kept; P points; L line records of 8 bytes; K panels of a count n
//     and n values)
//   2D section: M entries (M <= C) for the first M objects (an unread word;
//     the object type; a grab point flag and, when it is not 0, left and
//     right grab point as four doubles; P2 point pairs of four doubles; L2
//     line records; K2 panels)
//   line section: a count N and N 216-byte line records
//   image: the rest, a compressed image
#pragma once

#include <vector>

#include "foundation/element_footprint.h"
#include "tarsa/base/surface.h"
#include "tarsa/objects3d/model_object_result.h"

// SetResultData code: null payload, length 0, or a truncated 3D or 2D
// section, or more 2D entries than objects.
static const int c_nKo3DModelBadPayload = -59998;

class CKoLeCursor;

class CKoDetect3DModelObjectResult final : public IKoDetect3DObjectResult, public IKoElementFootprint {
public:
    CKoDetect3DModelObjectResult() = default;

    // Returns 0 or c_nKo3DModelBadPayload. A null payload or length 0
    // changes nothing; a truncated section keeps the objects decoded before
    // it, with no lines and no image.
    int SetResultData(unsigned char* data, unsigned int length, IKoSurfacePool* surfacePool);

    // IKoPoolElement: releases the image and empties objects and lines;
    // time stamp and valid flag stay.
    void ClearResource() override;

    // IKoDetectResult
    bool GetSurface(IKoSurface** left, IKoSurface** right) override;
    unsigned long long GetTimeStamp() override { return m_nTimeStamp; }
    unsigned long long GetFrameIndex() override { return 0; }
    void GetDesc(char* desc) override;

    // IKoDetect3DObjectResult
    int Get3DObjectResultCnt() override { return static_cast<int>(m_objects.size()); }
    unsigned int Get3DObjectType(int index) override;
    SKo3DObject3DInfo* Get3DObjectResult(int index) override;
    SKo3DObject2DInfo* Get2DObjectResult(int index) override;
    SKoNL3DPoint* Get3DObjectGrabPoint(int index) override;
    SKoNL3DLineResult* Get3DLineResult(int& count) override;
    SKoNL2DLineResult* Get2DLineResult(int& count) override;

    // The result's own operations.
    virtual void SetTimeStamp(unsigned int timeStamp) { m_nTimeStamp = timeStamp; }
    virtual void ValidResult(bool valid) { m_bValid = valid; }
    virtual bool IsValidResult() { return m_bValid; }

    // IKoElementFootprint: declared after the result's own operations, so
    // that their table keeps its order.
    uint64_t HeldBytes() const override;
    void Trim() override;
    uint64_t InUseBytes() const override;

private:
    ~CKoDetect3DModelObjectResult() override;

    SKo3DObjectInfo* _Object(int index);
    static bool _Read3DEntry(CKoLeCursor& cursor, SKo3DObject3DInfo& info);
    static bool _Read2DEntry(CKoLeCursor& cursor, uint32_t& type, SKo3DObject2DInfo& info);
    void _ReadLines(CKoLeCursor& cursor, unsigned int length, uint32_t lineRule);

    IKoSurface* m_pImage = nullptr;
    unsigned int m_nTimeStamp = 0;
    bool m_bValid = true;
    std::vector<SKo3DObjectInfo> m_objects;
    std::vector<SKoNL3DLineResult> m_lines3D;
    std::vector<SKoNL2DLineResult> m_lines2D;
};
