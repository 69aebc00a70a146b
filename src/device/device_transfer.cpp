// The device's calls into its command transfer.
#include <cstring>
#include <mutex>
#include <utility>

#include "device/tarsa_device.h"
#include "protocol/cmd_transfer.h"
#include "tarsa/base/log.h"
#include "tarsa/status.h"

int CKoTarsaDevice::_CreateCmdTransfer()
{
    // A transfer left from a link that broke is replaced.
    _ReleaseCmdTransfer();
    // The record's address field need not be terminated within its 16 bytes.
    char address[sizeof(m_DeviceInfo.szIP) + 1];
    std::memcpy(address, m_DeviceInfo.szIP, sizeof(m_DeviceInfo.szIP));
    address[sizeof(m_DeviceInfo.szIP)] = 0;
    CKoTarsaCmdTransfer* transfer = nullptr;
    const int r = CKoTarsaCmdTransfer::Create(m_pMemBlockPool, address, g_nTarsaRecvPort, m_DeviceInfo.nProtocolVersion,
                                              KoWrapTCPClientFactory(GetTCPClientFactory(), _StreamHealthWrap()),
                                              _LinkOptions(), &transfer);
    if (r != 0) {
        return r;
    }
    transfer->Register(this);
    std::lock_guard<std::mutex> guard(m_TransferLock);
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

void CKoTarsaDevice::_ReleaseCmdTransfer()
{
    CKoTarsaCmdTransfer* transfer = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_TransferLock);
        std::swap(transfer, m_pCmdTransfer);
    }
    if (transfer == nullptr) {
        return;
    }
    // A command may still wait inside it on another thread (holding its own
    // reference): the shutdown wakes it with a lost link and joins the
    // receive thread without waiting for that command, which frees the
    // transfer with the last reference when it returns.
    transfer->Shutdown();
    KoSafeRelease(&transfer);
}

KoRef<CKoTarsaCmdTransfer> CKoTarsaDevice::_Transfer()
{
    std::lock_guard<std::mutex> guard(m_TransferLock);
    return KoRef<CKoTarsaCmdTransfer>::Share(m_pCmdTransfer);
}

int CKoTarsaDevice::_TransferSend(CKoTarsaCmdTransfer* transfer, EKoTarsaDeviceCmd cmd, unsigned char* data,
                                  unsigned int length, unsigned int timeOut)
{
    const int r = transfer != nullptr ? transfer->SendData(cmd, data, length, timeOut) : c_nKoLinkLost;
    _RecordSetting(cmd, data, length, r);  // what a recovery sends again
    return r;
}

int CKoTarsaDevice::_TransferReConnect(CKoTarsaCmdTransfer* transfer)
{
    return transfer != nullptr ? transfer->ReConnect() : c_nKoLinkLost;
}

bool CKoTarsaDevice::_TransferIsConnect(CKoTarsaCmdTransfer* transfer)
{
    return transfer != nullptr && transfer->IsConnect();
}

void CKoTarsaDevice::_SwitchRecvMode(bool on)
{
    const KoRef<CKoTarsaCmdTransfer> transfer = _Transfer();
    if (transfer) {
        transfer->SwitchRecvMode(on);
    }
}
