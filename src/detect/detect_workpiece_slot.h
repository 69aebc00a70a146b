// The workpiece slot detector (code 7).
#pragma once

#include <vector>

#include "detect/detector_common.h"

// The distance range as the device's configuration text: maximum first.
extern char const* const c_szKoSlotDistanceFormat;

class CKoDetectWorkpieceSlot : public CKoDetectCommon<IKoDetectWorkPieceSlot> {
public:
    static bool CreateInstance(IKoDetect** detect);

    // Command 67, no payload.
    int Detect() override;
    // An unchanged range is refused (-1) unsent, as is minimum >= maximum;
    // otherwise command 76 with the configuration text and its NUL. A range
    // the device refused is not kept.
    int SetDetectDistance(int minimum, int maximum) override;
    void GetDetectDistance(int& minimum, int& maximum) override;
    void SetCheckShapeCount(int count) override { m_nCheckShapeCount = count; }
    int GetCheckShapeCount() override { return m_nCheckShapeCount; }
    // Command 78 with the one direction byte (flag false) when it changes;
    // 0 unsent when unchanged. A direction the device refused is not kept.
    int SetCatchDirect(unsigned char direction) override;
    unsigned char GetCatchDirect() override { return m_nCatchDirect; }
    // Command 82 / 81 with the file's whole content; the result is not
    // reported. Nothing is sent for a missing, empty or oversized file.
    void SendWorkpieceStandardFile(char const* path) override;
    void SendMachineDataFile(char const* path) override;

    // Also asks the device for its catch direction (command 80; its result is
    // ignored).
    virtual int AttachDevice(IKoDevice* device);
    virtual void DetachDevice();

    // Stores a direction reported by the device; nothing is sent.
    void UpdateCatchDirect(unsigned char direction) { m_nCatchDirect = direction; }

private:
    CKoDetectWorkpieceSlot() = default;
    ~CKoDetectWorkpieceSlot() override;
    bool _Init() { return true; }
    void _SendFile(EKoTarsaDeviceCmd cmd, char const* path);

    IKoTarsaDetectDevice* m_pDevice = nullptr;
    int m_nMinDistance = 0;
    int m_nMaxDistance = 0;
    int m_nCheckShapeCount = 0;
    unsigned char m_nCatchDirect = 0;
};
