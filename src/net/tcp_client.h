// CKoTCPClient: the TCP connection to one device (see tarsa/net/tcp_client.h).
//
// The socket side only: connecting, sending, and a receive loop that waits
// for readiness, polls the stop event, notices a closed peer and reads. The
// cutting of the byte stream into frames (header, length checks,
// resynchronisation, the frame's block) is CKoFrameCutter's
// (net/frame_cutter.h); every failure of the loop leaves it through one
// path, which logs it and reports the link broken once.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "foundation/ko_ref.h"
#include "net/frame_cutter_control.h"
#include "tarsa/base/kernel.h"
#include "tarsa/base/mem_block.h"
#include "net/tcp_link_options.h"
#include "tarsa/net/tcp_client.h"

class CKoFrameCutter;

class CKoTCPClient : public IKoTCPClient, public IKoFrameCutterControl, public IKoTCPLinkOptions {
public:
    // False at once for a null output; a null pool makes initialisation fail.
    static bool CreateInstance(IKoRandomMemBlockPool* pool, IKoTCPClient** client);

    void SetRecvProtocol(SKoProtocolInfo const& info) override;
    bool Connect(char const* address, unsigned int port, IKoTCPClientNotify* notify) override;
    bool SendData(unsigned char const* data, unsigned int length) override;
    bool SendData(IKoMemBlock* block) override;
    void DisConnect() override;
    bool IsConnect() override;
    void EnableLoseData(bool lose) override;
    char const* GetLocalAddr() override;

    // ---- IKoFrameCutterControl (the receive loop's cutter) ------------------
    void SetMaxFrameLength(uint32_t bytes) override;
    SKoCutterCounts GetCutterCounts() override;

    // IKoTCPLinkOptions: the connect time-out and keepalive of the next Connect.
    void SetLinkOptions(SKoTCPLinkOptions const& options) override;
    int LastConnectStatus() override;

    // The framing set at creation: the command frame ("cmds" ... "cmde",
    // 32-bit little-endian payload length at offset 16).
    static SKoProtocolInfo DefaultProtocol();
    // Whether a framing fits the header buffer and the marker fields.
    static bool IsUsableProtocol(SKoProtocolInfo const& info);

private:
    CKoTCPClient();
    ~CKoTCPClient() override;
    bool _Init(IKoRandomMemBlockPool* pool);

    static unsigned int _RecvThreadProc(void* user, IKoEvent* stopEvent);
    void _RecvLoop(IKoEvent* stopEvent);
    // Connects socketFd within the connect time-out: 0 or a status.
    int _ConnectSocket(int socketFd, void const* peer, unsigned int peerSize);
    // Logs a failed connect: c_nKoConnectTimedOut for ETIMEDOUT, else c_nKoConnectFailed.
    static int _ConnectFailed(int socketFd, int error);
    void _ApplyKeepAlive(int socketFd);
    bool _SendBytes(unsigned char const* data, unsigned int length);
    // Calls OnSocketBroken(1) unless this connection was already reported.
    void _ReportBroken();
    // Makes the cutter's counts readable from other threads.
    void _PublishCutterCounts(CKoFrameCutter const& cutter);
    SKoProtocolInfo _CurrentProtocol();

    std::atomic<int> m_nSocket{-1};
    KoRef<IKoThread> m_pRecvThread;
    IKoTCPClientNotify* m_pNotify = nullptr;
    KoRef<IKoRandomMemBlockPool> m_pPool;
    SKoProtocolInfo m_sProtocol;
    std::atomic<uint32_t> m_nLoseData{0};
    char m_szLocalAddr[64];

    std::mutex m_protocolLock;           // guards m_sProtocol against the receive thread
    std::atomic<bool> m_bBrokenReported{false};
    // The cutter's bound (0: its largest) and its counts, published by the
    // receive loop after each read.
    std::atomic<uint32_t> m_nMaxFrameLength{0};
    std::atomic<uint64_t> m_nCutEpisodes{0};
    std::atomic<uint64_t> m_nCutSkippedBytes{0};
    std::atomic<uint64_t> m_nCutFalseFrames{0};

    SKoTCPLinkOptions m_sLinkOptions;       // set before Connect, read by Connect (same thread)
    std::atomic<int> m_nLastConnectStatus{0};
};
