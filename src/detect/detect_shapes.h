// The line, rectangle and triangle detectors (codes 4, 5, 6).
//
// Their payloads start with the shape kind (1 line, 3 triangle, 4 rectangle)
// and a selector (0 distance range, 1 detection targets), as 32-bit integers.
#pragma once

#include <vector>

#include "detect/detector_common.h"

class CKoDetectLine : public CKoDetectCommon<IKoDetectLine> {
public:
    static bool CreateInstance(IKoDetect** detect);

    // Command 62 with the shape kind.
    int Detect() override;
    // Refuses minimum >= maximum; an unchanged range answers 0 unsent.
    // Otherwise stops a running detection (command 19, its result ignored)
    // and sends the range (command 70). A range the device refused is not
    // kept, so that setting it again sends it again.
    int SetDetectDistance(int minimum, int maximum) override;
    void GetDetectDistance(int& minimum, int& maximum) override;
    void SetCheckShapeCount(int count) override { m_nCheckShapeCount = count; }
    int GetCheckShapeCount() override { return m_nCheckShapeCount; }

    virtual int AttachDevice(IKoDevice* device);
    virtual void DetachDevice();

private:
    CKoDetectLine() : m_payload(c_nKoShapePayloadCapacity) {}
    ~CKoDetectLine() override;
    bool _Init();

    IKoTarsaDetectDevice* m_pDevice = nullptr;
    int m_nMinDistance = 0;
    int m_nMaxDistance = 0;
    int m_nCheckShapeCount = 0;
    CKoMemFile m_payload;
};

class CKoDetectRect : public CKoDetectCommon<IKoDetectRect> {
public:
    static bool CreateInstance(IKoDetect** detect);

    // Command 65 with the stored target sizes (also none).
    int Detect() override;
    // An unchanged range is refused (-1) unsent, as is minimum >= maximum;
    // otherwise command 71. A range the device refused is not kept.
    int SetDetectDistance(int minimum, int maximum) override;
    void GetDetectDistance(int& minimum, int& maximum) override;
    void SetCheckShapeCount(int count) override { m_nCheckShapeCount = count; }
    int GetCheckShapeCount() override { return m_nCheckShapeCount; }
    // Stores the targets for the next Detect (needs an attached device).
    int SetDetectRectParam(std::vector<SKoNLSizeD> const& sizes) override;
    void GetDetectRectParam(std::vector<SKoNLSizeD>& sizes) override { sizes = m_targetSizes; }

    virtual int AttachDevice(IKoDevice* device);
    virtual void DetachDevice();

private:
    CKoDetectRect() : m_payload(c_nKoShapePayloadCapacity) {}
    ~CKoDetectRect() override;
    bool _Init();

    IKoTarsaDetectDevice* m_pDevice = nullptr;
    int m_nMinDistance = 0;
    int m_nMaxDistance = 0;
    std::vector<SKoNLSizeD> m_targetSizes;
    int m_nCheckShapeCount = 0;
    CKoMemFile m_payload;
};

class CKoDetectTriangle : public CKoDetectCommon<IKoDetectTriangle> {
public:
    static bool CreateInstance(IKoDetect** detect);

    // Command 66 with the stored target triangles (also none).
    int Detect() override;
    // Stores and sends the range (command 84) every time, unchecked.
    int SetDetectDistance(int minimum, int maximum) override;
    void GetDetectDistance(int& minimum, int& maximum) override;
    void SetCheckShapeCount(int count) override { m_nCheckShapeCount = count; }
    int GetCheckShapeCount() override { return m_nCheckShapeCount; }
    // Stores the targets for the next Detect (needs an attached device).
    int SetDetectTriangleParam(std::vector<SKoNLTriangleInfo> const& triangles) override;
    void GetDetectTriangleParam(std::vector<SKoNLTriangleInfo>& triangles) override { triangles = m_targetTriangles; }

    // Not virtual in this detector.
    int AttachDevice(IKoDevice* device);
    virtual void DetachDevice();

private:
    CKoDetectTriangle() : m_payload(c_nKoShapePayloadCapacity) {}
    ~CKoDetectTriangle() override;
    bool _Init();

    IKoTarsaDetectDevice* m_pDevice = nullptr;
    int m_nMinDistance = 0;
    int m_nMaxDistance = 0;
    std::vector<SKoNLTriangleInfo> m_targetTriangles;
    int m_nCheckShapeCount = 0;
    CKoMemFile m_payload;
};
