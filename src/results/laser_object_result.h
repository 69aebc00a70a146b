// CKoDetectLaserObjectResult: groups successive laser profiles into one
// object against a ground height (see tarsa/results/laser_object_result.h).
#pragma once

#include <vector>

#include "foundation/element_footprint.h"
#include "foundation/ko_ref.h"
#include "tarsa/results/laser_object_result.h"

class CKoDetectLaserObjectResult final : public IKoDetectLaserObjectResult, public IKoElementFootprint {
public:
    // The most profiles one object keeps; later ones are not collected.
    static const size_t c_nMaxLines = 8000;
    // Fewer collected profiles (the closing one included) are no object.
    static const size_t c_nMinLines = 5;

    CKoDetectLaserObjectResult() = default;

    // IKoPoolElement: releases the collected profiles, zeroes the time stamp,
    // clears the valid and object-open flags. Ground height and the line
    // table's storage stay.
    void ClearResource() override;

    // IKoDetectResult
    bool GetSurface(IKoSurface** left, IKoSurface** right) override;
    unsigned long long GetTimeStamp() override { return m_nTimeStamp; }
    unsigned long long GetFrameIndex() override { return 0; }
    void GetDesc(char* desc) override;

    // IKoDetectLaserObjectResult
    int PushLaserResult(IKoDetectLaserResult* line) override;
    SKoNL3DLaserLine* Get3DLaserLineResult(int& count) override;
    void setGroundHeight(double height) override { m_dGroundHeight = height; }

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
    ~CKoDetectLaserObjectResult() override;

    // Whether one of the profile's points lies strictly above the ground.
    bool _IsOccupied(SKoNL3DPosition const* points, int count) const;

    std::vector<KoRef<IKoDetectLaserResult>> m_lines;
    std::vector<SKoNL3DLaserLine> m_lineTable;
    unsigned int m_nTimeStamp = 0;
    bool m_bValid = true;
    bool m_bObjectOpen = false;
    double m_dGroundHeight = 0.0;
};
