// CKoUDPTransfer: a UDP socket tied to one card (see tarsa/net/udp_transfer.h).
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/ko_ref.h"
#include "tarsa/base/kernel.h"
#include "tarsa/net/udp_transfer.h"

class CKoUDPTransfer : public IKoUDPTransfer {
public:
    // Always succeeds unless memory or events run out.
    static bool CreateInstance(IKoUDPTransfer::EKoUDPType type, bool flag, IKoUDPTransfer** transfer);

    void ResetNetCardInfo() override;
    bool SetOption(SKoNetCardInfo const& card, unsigned int remotePort, unsigned int recvOption) override;
    bool Connect(IKoUDPTransferNotify* notify) override;
    bool SendData(unsigned char* data, unsigned int length) override;
    bool SendData(char const* ip, unsigned char* data, unsigned int length) override;
    bool DisConnect() override;
    bool IsBindLocalNetWork() override;
    bool IsConnect() override;

private:
    CKoUDPTransfer(IKoUDPTransfer::EKoUDPType type, bool flag);
    ~CKoUDPTransfer() override;
    bool _Init();
    void _WakeReceiver();

    static unsigned int _RecvThreadProc(void* user, IKoEvent* stopEvent);
    void _RecvLoop(IKoEvent* stopEvent);
    bool _SendTo(char const* ip, unsigned char const* data, unsigned int length);

    std::atomic<IKoUDPTransferNotify*> m_pNotify{nullptr};
    IKoUDPTransfer::EKoUDPType m_eType;
    [[maybe_unused]] uint32_t m_nFlag;  // kept from creation; no operation depends on it
    uint32_t m_nRemotePort = 0;
    uint32_t m_nRecvOption = c_nKoUDPSendOnly;
    std::atomic<int> m_nSocket{-1};
    KoRef<IKoThread> m_pRecvThread;
    KoRef<IKoEvent> m_pRunEvent;   // manual reset; set while the receive thread may receive
    KoRef<IKoEvent> m_pIdleEvent;  // manual reset; set whenever the receive thread is not receiving
    SKoNetCardInfo m_sCard;
    std::atomic<uint8_t> m_nBound{0};
    int m_nWakeFd = -1;  // eventfd: wakes the receive thread's poll for a stop or a pause
};
