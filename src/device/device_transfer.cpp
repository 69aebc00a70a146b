// The device's calls into its command transfer.
#include <cstring>
#include <mutex>
#include <utility>

#include "device/tarsa_device.h"
#include "protocol/cmd_transfer.h"
#include "tarsa/base/log.h"

int CKoTarsaDevice::_CreateCmdTransfer()
{
    // A transfer left from a link that broke is replaced.
    _ReleaseCmdTransfer();
    // The record's address field need not be terminated within its 16 bytes.
    char address[sizeof(m_DeviceInfo.szIP) + 1];
    std::memcpy(address, m_DeviceInfo.szIP, sizeof(m_DeviceInfo.szIP));
    address[sizeof(m_DeviceInfo.szIP)] = 0;
    CKoTarsaCmdTransfer* transfer = nullptr;
    if (!CKoTarsaCmdTransfer::CreateInstance(m_pMemBlockPool, address, g_nTarsaRecvPort,
                                             m_DeviceInfo.nProtocolVersion, GetTCPClientFactory(), &transfer)) {
        return c_nKoConnectFailed;
    }
    transfer->Register(this);
    m_pCmdTransfer = transfer;
    return 0;
}

void CKoTarsaDevice::SetTCPClientFactory(KoTCPClientFactory factory)
{
    std::lock_guard<std::mutex> guard(m_ClientFactoryLock);
    m_ClientFactory = std::move(factory);
}

KoTCPClientFactory CKoTarsaDevice::GetTCPClientFactory()
{
    std::lock_guard<std::mutex> guard(m_ClientFactoryLock);
    return m_ClientFactory;
}

void CKoTarsaDevice::_ReleaseCmdTransfer() { KoSafeRelease(&m_pCmdTransfer); }

int CKoTarsaDevice::_TransferSend(EKoTarsaDeviceCmd cmd, unsigned char* data, unsigned int length,
                                  unsigned int timeOut)
{
    return m_pCmdTransfer->SendData(cmd, data, length, timeOut);
}

int CKoTarsaDevice::_TransferReConnect() { return m_pCmdTransfer->ReConnect(); }

bool CKoTarsaDevice::_TransferIsConnect() { return m_pCmdTransfer->IsConnect(); }

void CKoTarsaDevice::_SwitchRecvMode(bool on)
{
    if (m_pCmdTransfer != nullptr) {
        m_pCmdTransfer->SwitchRecvMode(on);
    }
}
