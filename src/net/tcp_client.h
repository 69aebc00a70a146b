// CKoTCPClient: the TCP connection to one device (see tarsa/net/tcp_client.h).
//
// The socket side only: connecting, sending, and receiving -- on the
// client's receive thread, or on a host thread that waits for the link
// (IKoTCPCallerReceive, net/tcp_caller_receive.h; the receive side is in
// tcp_client_receive.cpp). The cutting of the byte stream into frames
// (header, length checks, resynchronisation, the frame's block) is
// CKoFrameCutter's (net/frame_cutter.h); every failure of the receiving
// leaves it through one path on the receive thread, which logs it and
// reports the link broken once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "foundation/ko_ref.h"
#include "net/frame_cutter.h"
#include "net/frame_cutter_control.h"
#include "net/tcp_caller_receive.h"
#include "tarsa/base/kernel.h"
#include "tarsa/base/mem_block.h"
#include "net/tcp_link_options.h"
#include "tarsa/net/tcp_client.h"

class CKoDeadline;
struct SKoTCPReadState;

class CKoTCPClient : public IKoTCPClient,
                     public IKoFrameCutterControl,
                     public IKoTCPLinkOptions,
                     public IKoTCPCallerReceive {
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

    // IKoTCPCallerReceive: available while connected, when the notify given
    // to Connect offers IKoCallerDelivery.
    int ReceiveUntil(IKoCallerGoal& goal, unsigned int milliseconds) override;

    // The framing set at creation: the command frame ("cmds" ... "cmde",
    // 32-bit little-endian payload length at offset 16).
    static SKoProtocolInfo DefaultProtocol();
    // Whether a framing fits the header buffer and the marker fields.
    static bool IsUsableProtocol(SKoProtocolInfo const& info);

private:
    CKoTCPClient();
    ~CKoTCPClient() override;
    bool _Init(IKoRandomMemBlockPool* pool);

    // What one read came to.
    enum EKoRead { KoRead_Bytes, KoRead_None, KoRead_Failed, KoRead_Stopped };
    // How a read waits: not at all (draining), in the read (the socket's
    // receive time-out), or not because a readiness wait just said bytes are there.
    enum EKoReadWait { KoReadWait_None, KoReadWait_InRead, KoReadWait_Polled };

    static unsigned int _RecvThreadProc(void* user, IKoEvent* stopEvent);
    void _RecvLoop(IKoEvent* stopEvent);
    // One read and the frames it completes, handed on (caller: a waiting
    // caller's read, which hands back what the notify will not take there).
    // The token's holder only.
    EKoRead _ReadOnce(SKoTCPReadState& s, EKoReadWait wait, IKoCallerDelivery* caller);
    // Hands on each whole frame the cutter has, from `event` on.
    CKoFrameCutter::EKoCutEvent _DeliverCut(SKoTCPReadState& s, CKoFrameCutter::EKoCutEvent event,
                                            IKoCallerDelivery* caller);
    // Copies bytes through the cutter's areas as they open, handing on the
    // frames they complete.
    CKoFrameCutter::EKoCutEvent _Feed(SKoTCPReadState& s, unsigned char const* bytes, uint32_t left,
                                      CKoFrameCutter::EKoCutEvent event, IKoCallerDelivery* caller);
    void _Deliver(SKoTCPReadState& s, KoRef<IKoMemBlock> const& frame, IKoCallerDelivery* caller);
    // The framing and frame bound, taken at each frame's start.
    void _StartFrame(SKoTCPReadState& s);
    // Receives on a caller's thread, which holds the token, until the goal
    // holds, the time runs out, or the frames go back to the receive thread
    // (c_nHandedBack); lets the token go in every case.
    int _LeadOnCaller(IKoCallerGoal& goal, CKoDeadline const& deadline);
    // Connect: the reading's state for a new socket (false: no memory).
    bool _PrepareReading(int socketFd);
    // DisConnect, after the stop is marked and the receive thread woken:
    // waits for a caller reading to let the token go.
    void _AwaitCallerReader();
    bool _TakeReader(int who);
    void _ReleaseReader();
    // Wakes the threads following a reader (after a batch, or the token let go).
    void _WakeFollowers();
    void _WakeReceiveThread();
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
    // The receiving's state (the token holder's) and the token: which thread
    // reads (c_nReaderFree, c_nReaderThread, c_nReaderCaller).
    std::unique_ptr<SKoTCPReadState> m_pRead;
    std::atomic<int> m_nReader{0};
    IKoCallerDelivery* m_pCallerDelivery = nullptr;  // the notify's, or null
    std::atomic<bool> m_bReaderStop{false};   // DisConnect has begun
    std::atomic<bool> m_bReaderEnded{false};  // no thread receives on this connection any more
    std::atomic<uint32_t> m_nRecvPark{0};     // futex: the receive thread away from the socket
    std::atomic<uint32_t> m_nProgress{0};     // futex: callers following a reader
    std::atomic<int> m_nFollowers{0};         // callers asleep on m_nProgress
    std::atomic<int> m_nWantLead{0};          // ... of which want the token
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
