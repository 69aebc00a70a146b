// Camera and algorithm settings of the device. Each setter sends one
// command; each query reads the reply buffer its reply handler filled.
#include <cstring>

#include "device/tarsa_device.h"

// Placeholders return "not supported" until the settings are built.
int CKoTarsaDevice::EnableDenoise(unsigned char) { return c_nKoNotSupported; }
int CKoTarsaDevice::SetExpose(EKoNLExposeMode, unsigned int) { return c_nKoNotSupported; }
int CKoTarsaDevice::GetExpose(EKoNLExposeMode&, unsigned int&) { return c_nKoNotSupported; }
int CKoTarsaDevice::SetDetectROI(SKoNLROIRect const&, SKoNLROIRect const&) { return c_nKoNotSupported; }
int CKoTarsaDevice::GetDetectROI(SKoNLROIRect&, SKoNLROIRect&) { return c_nKoNotSupported; }
int CKoTarsaDevice::SetCameraGain(unsigned int, unsigned short) { return c_nKoNotSupported; }
int CKoTarsaDevice::GetCameraGain(unsigned int, unsigned short&) { return c_nKoNotSupported; }
int CKoTarsaDevice::SetFrameRate(unsigned short) { return c_nKoNotSupported; }
int CKoTarsaDevice::GetFrameRate(unsigned short&) { return c_nKoNotSupported; }
int CKoTarsaDevice::EnableAWB(unsigned char) { return c_nKoNotSupported; }
int CKoTarsaDevice::IsEnableAWB(unsigned char&) { return c_nKoNotSupported; }
int CKoTarsaDevice::EnableAcc(unsigned char) { return c_nKoNotSupported; }
int CKoTarsaDevice::EnableDynamicROI(unsigned char) { return c_nKoNotSupported; }
int CKoTarsaDevice::EnableTransPicMode(unsigned char) { return c_nKoNotSupported; }
int CKoTarsaDevice::IsEnableTransPicMode(int*) { return c_nKoNotSupported; }
int CKoTarsaDevice::SetTriggerMode(unsigned int) { return c_nKoNotSupported; }
int CKoTarsaDevice::GetTriggerMode(unsigned int&) { return c_nKoNotSupported; }
int CKoTarsaDevice::Set3DModelDetectDistance(int, int) { return c_nKoNotSupported; }
int CKoTarsaDevice::Set3DModelThres(double, double, double) { return c_nKoNotSupported; }
int CKoTarsaDevice::Set3DModelMinSide(int) { return c_nKoNotSupported; }
int CKoTarsaDevice::Set3DModelData(SKoNL3DObjectDesc*, int) { return c_nKoNotSupported; }
int CKoTarsaDevice::SetDetectMode(unsigned int) { return c_nKoNotSupported; }
int CKoTarsaDevice::SetDetectThres(int, int) { return c_nKoNotSupported; }
int CKoTarsaDevice::GetDetectThres(int&, int&) { return c_nKoNotSupported; }
int CKoTarsaDevice::EnableEyeROI(bool) { return c_nKoNotSupported; }
int CKoTarsaDevice::IsEnableEyeROI(bool&) { return c_nKoNotSupported; }
int CKoTarsaDevice::EnableEdgeImage(bool) { return c_nKoNotSupported; }
int CKoTarsaDevice::IsEnableEdgeImage(bool&) { return c_nKoNotSupported; }
int CKoTarsaDevice::SetExposeThres(EKoExposeThresType, unsigned int) { return c_nKoNotSupported; }
int CKoTarsaDevice::GetExposeThres(EKoExposeThresType&, unsigned int&) { return c_nKoNotSupported; }
int CKoTarsaDevice::EnableEnhancedDetection(unsigned char) { return c_nKoNotSupported; }
int CKoTarsaDevice::IsEnableEnhancedDetection(int*) { return c_nKoNotSupported; }
int CKoTarsaDevice::EnableLowLevelLaserDetect(unsigned char) { return c_nKoNotSupported; }
int CKoTarsaDevice::IsEnableLowLevelLaserDetect(int*) { return c_nKoNotSupported; }
int CKoTarsaDevice::SetGap(unsigned int) { return c_nKoNotSupported; }
int CKoTarsaDevice::GetGap(int*) { return c_nKoNotSupported; }
int CKoTarsaDevice::SetRobotCalibParam(double*) { return c_nKoNotSupported; }
int CKoTarsaDevice::GetRobotCalibParam(double*) { return c_nKoNotSupported; }
int CKoTarsaDevice::SetLaserDetectMode(unsigned char) { return c_nKoNotSupported; }
int CKoTarsaDevice::SetDetectObjectCount(unsigned int) { return c_nKoNotSupported; }

// ---- answered locally ---------------------------------------------------------

bool CKoTarsaDevice::IsEnableDenoise() { return false; }
int CKoTarsaDevice::EnableFlashLight(unsigned char) { return c_nKoNotSupported; }
int CKoTarsaDevice::SetQMatrix(double*) { return c_nKoNotSupported; }

int CKoTarsaDevice::SetTransImageQuality(EKoNLImageCompress quality)
{
    m_eTransImageQuality = quality;
    return 0;
}

EKoNLImageCompress CKoTarsaDevice::GetTransImageQuality() { return m_eTransImageQuality; }

int CKoTarsaDevice::GetQMatrix(double* matrix)
{
    if (matrix == nullptr) {
        return c_nKoInvalidArgument;
    }
    std::memcpy(matrix, m_dQMatrix, sizeof(m_dQMatrix));
    return 0;
}
