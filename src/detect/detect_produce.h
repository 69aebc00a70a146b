// The cow teat, red dates and asparagus detectors (codes 8, 9, 10). Their
// detections all start with command 91, without payload.
#pragma once

#include "detect/detector_common.h"

class CKoDetectCowNipple : public CKoDetectCommon<IKoDetectCowNipple> {
public:
    static bool CreateInstance(IKoDetect** detect);

    int Detect() override;
    // An unchanged pair answers 0 unsent; first > second is refused (-1);
    // otherwise command 77 with 0, first, second. Returns the device's
    // status; a pair the device refused is not kept.
    int SetDetectCowNippleParam(int first, int second) override;
    int GetDetectCowNippleParam(int& first, int& second) override;

    virtual int AttachDevice(IKoDevice* device);
    virtual void DetachDevice();

private:
    CKoDetectCowNipple() : m_payload(c_nKoCowNipplePayloadCapacity) {}
    ~CKoDetectCowNipple() override;
    bool _Init();

    IKoTarsaDetectDevice* m_pDevice = nullptr;
    int m_nFirst = 0;
    int m_nSecond = 0;
    CKoMemFile m_payload;
};

class CKoDetectRedDates : public CKoDetectCommon<IKoDetectRedDates> {
public:
    static bool CreateInstance(IKoDetect** detect);

    int Detect() override;
    // Kept on the host; nothing is sent.
    int SetTargetWidth(double width) override;

    virtual int AttachDevice(IKoDevice* device);
    virtual void DetachDevice();

private:
    CKoDetectRedDates() = default;
    ~CKoDetectRedDates() override;
    bool _Init() { return true; }

    IKoTarsaDetectDevice* m_pDevice = nullptr;
    double m_dTargetWidth = 0.0;
};

class CKoDetectAsparagus : public CKoDetectCommon<IKoDetectAsparagus> {
public:
    static bool CreateInstance(IKoDetect** detect);

    int Detect() override;
    // Kept on the host; nothing is sent.
    int SetTargetWidth(double width) override;

    virtual int AttachDevice(IKoDevice* device);
    virtual void DetachDevice();

private:
    CKoDetectAsparagus() = default;
    ~CKoDetectAsparagus() override;
    bool _Init() { return true; }

    IKoTarsaDetectDevice* m_pDevice = nullptr;
    double m_dTargetWidth = 0.0;
};
