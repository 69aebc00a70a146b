// The stream path's entry without a link (tarsa_device.h, AssumeStreamStarted).
#include "device/tarsa_device.h"

void CKoTarsaDevice::AssumeStreamStarted(uint32_t detectType, IKoEyeDeviceDataCallBack* callBack)
{
    {
        std::lock_guard<std::mutex> lock(m_DetectLock);
        m_nDetectType = detectType;
    }
    {
        std::lock_guard<std::mutex> lock(m_DataCallBackLock);
        m_pDataCallBack = callBack;
    }
    m_TimeStamp.Reset();
    m_bStopped.store(false);
}
