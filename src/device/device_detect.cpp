// Detection and capture: single and continuous detection, capture and
// single images, the detect type switch, the rebar record, and the reply
// handlers of result, image and object frames.
#include <cstring>

#include "device/tarsa_device.h"
#include "tarsa/base/log.h"

// ---- operations ------------------------------------------------------------

// Placeholders return "not supported" until detection is built.
int CKoTarsaDevice::Detect(unsigned char*, int, IKoDetectResult**) { return c_nKoNotSupported; }
int CKoTarsaDevice::DetectLaser(IKoLaserEyeResultBlock**) { return c_nKoNotSupported; }
int CKoTarsaDevice::SwitchDetectType(unsigned int, unsigned char*, unsigned int) { return c_nKoNotSupported; }
int CKoTarsaDevice::StartCapture() { return c_nKoNotSupported; }
int CKoTarsaDevice::GetCaptureImage(IKoSurface**, IKoSurface**, unsigned int) { return c_nKoNotSupported; }
int CKoTarsaDevice::StopCapture() { return c_nKoNotSupported; }
int CKoTarsaDevice::StartDetect(unsigned int) { return c_nKoNotSupported; }
int CKoTarsaDevice::GetAutoDetectResult(IKoDetectResult**, unsigned int) { return c_nKoNotSupported; }
int CKoTarsaDevice::StopDetect() { return c_nKoNotSupported; }
int CKoTarsaDevice::BeginGetAutoDetect(IKoEyeDeviceDataCallBack*, IKoSignal**) { return c_nKoNotSupported; }
int CKoTarsaDevice::EndGetAutoDetect() { return c_nKoNotSupported; }
int CKoTarsaDevice::GetImage(IKoSurface**, IKoSurface**, unsigned int) { return c_nKoNotSupported; }
int CKoTarsaDevice::_QueryImageData(IKoMemBlock*, IKoSurface**, IKoSurface**) { return c_nKoNotSupported; }

bool CKoTarsaDevice::IsAutoDetecting() { return !m_bStopped.load(); }
int CKoTarsaDevice::PreAutoDetect() { return 0; }
int CKoTarsaDevice::GetAutoDetectBlock(IKoLaserEyeResultBlock**, unsigned int) { return 0; }

int CKoTarsaDevice::GetRebarResult(SKoRebarResult& result)
{
    std::lock_guard<std::mutex> lock(m_DetectLock);
    result = m_RebarResult;
    return 0;
}

// ---- reply handlers ------------------------------------------------------------

int CKoTarsaDevice::OnReturnDetectResult(SKoProcFunParam*) { return c_nKoNotSupported; }
int CKoTarsaDevice::OnCmdRecvAutoDetectResult(SKoProcFunParam*) { return c_nKoNotSupported; }

void CKoTarsaDevice::_KeepMemBlock(IKoMemBlock*& slot, IKoMemBlock* block)
{
    KoSafeAddRef(block);
    KoSafeRelease(&slot);
    slot = block;
}

int CKoTarsaDevice::OnCmdRecvImageResult(SKoProcFunParam* param)
{
    if (param == nullptr) {
        return _CheckParam(param, false);
    }
    std::lock_guard<std::mutex> lock(m_ImageLock);
    _KeepMemBlock(m_pImageBlock, param->pMemBlock);
    return 0;
}

int CKoTarsaDevice::OnCmdTransImage(SKoProcFunParam* param)
{
    if (param == nullptr) {
        return _CheckParam(param, false);
    }
    {
        std::lock_guard<std::mutex> lock(m_ImageLock);
        _KeepMemBlock(m_pImageBlock, param->pMemBlock);
    }
    m_pImageEvent->Set();
    return 0;
}

int CKoTarsaDevice::OnCmdReturnResultCount(SKoProcFunParam* param)
{
    const int r = _CheckParam(param, param != nullptr && param->nLength > 0);
    if (r != 0) {
        return r;
    }
    std::lock_guard<std::mutex> lock(m_DetectLock);
    KoSafeRelease(&m_RebarResult.pImage);
    m_RebarResult.nResult = 0;
    m_RebarResult.Items.clear();
    m_RebarResult.Positions.clear();
    KoParseRebarResult(m_DeviceInfo.nProtocolVersion, static_cast<unsigned int*>(param->pData),
                       static_cast<unsigned int>(param->nLength), m_pSurfacePool, &m_RebarResult);
    return 0;
}

int CKoTarsaDevice::OnCmdObjectCome(SKoProcFunParam* param)
{
    if (param == nullptr) {
        return _CheckParam(param, false);
    }
    IKoTarsaDeviceCallBack* callBack = m_pCallBack.load();
    if (callBack != nullptr) {
        callBack->OnDeviceCallBack(c_nKoCallBackObjectCome, param->pData, param->nLength);
    }
    _NotifyHost(KoDeviceWork_ObjectCome);
    return 0;
}

int CKoTarsaDevice::OnCmdObjectLeave(SKoProcFunParam* param)
{
    if (param == nullptr) {
        return _CheckParam(param, false);
    }
    IKoTarsaDeviceCallBack* callBack = m_pCallBack.load();
    if (callBack != nullptr) {
        callBack->OnDeviceCallBack(c_nKoCallBackObjectLeave, param->pData, param->nLength);
    }
    _NotifyHost(KoDeviceWork_ObjectLeave);
    return 0;
}
