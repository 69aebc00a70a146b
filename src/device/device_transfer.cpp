// The device's calls into its command transfer.
//
// Until the command transfer is part of the library a device cannot
// connect: opening fails as a refused connection and every command reports a
// lost link.
#include "device/tarsa_device.h"
#include "tarsa/base/log.h"

int CKoTarsaDevice::_CreateCmdTransfer()
{
    _ReleaseCmdTransfer();
    KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Device %p: No Command Transfer", static_cast<void*>(this));
    return c_nKoConnectFailed;
}

void CKoTarsaDevice::_ReleaseCmdTransfer() { m_pCmdTransfer = nullptr; }

int CKoTarsaDevice::_TransferSend(EKoTarsaDeviceCmd, unsigned char*, unsigned int, unsigned int)
{
    return c_nKoLinkLost;
}

int CKoTarsaDevice::_TransferReConnect() { return c_nKoConnectFailed; }

bool CKoTarsaDevice::_TransferIsConnect() { return false; }

void CKoTarsaDevice::_SwitchRecvMode(bool) {}
