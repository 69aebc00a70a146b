// The synchronous command exchange with one device over one TCP connection.
//
// SendData packs a catalogue command into a frame, sends it and blocks the
// calling thread until the device has acknowledged it, executed it and sent
// the end-of-execution frame with its status -- or until nothing has arrived
// for the time-out (every received frame restarts the count-down), or the
// link broke. The TCP client's receive thread hands every frame to
// OnReceiveData, which follows the command in flight, consumes the device's
// exception reports and passes the command's frames (in receive mode: all
// frames) to the registered IKoCmdTransferCallBack.
//
// Locks, in their order: the send lock keeps one command in flight (held for
// the whole of SendData); under it, the reply lock (the expected reply) or the
// client lock (the TCP client pointer against a concurrent ReConnect; a send
// holds a reference to the client, not the lock), never both. The sending
// lock is held around the socket send alone (and by Shutdown around its
// disconnect, with the client lock under it); it is never waited for by a
// command waiting for its reply, and Shutdown never takes the send lock.
// Only the reply lock is taken on the receive thread, briefly and never
// around a callback.
// The whole order of the library's locks is in docs/threads.md.
//
// The TCP client comes from the transfer's client factory
// (net/tcp_client_factory.h), asked once at creation and once per
// reconnect; a wrapper installed there sees every frame sent and received. Callbacks running on the receive
// thread must not call ReConnect (it joins that thread) or SendData (the reply
// it waits for would queue behind the callback).
#pragma once

#include <atomic>
#include <mutex>

#include "foundation/ko_ref.h"
#include "net/tcp_client_factory.h"
#include "protocol/cmd_transfer_callback.h"
#include "protocol/package_parser.h"
#include "tarsa/base/alarm_clock.h"
#include "tarsa/base/mem_block.h"
#include "tarsa/net/tcp_client.h"
#include "tarsa/protocol/command.h"
#include "tarsa/unknown.h"

class CKoTarsaCmdTransfer : public IKoTCPClientNotify, public IKoUnknown {
public:
    // State of the command in flight.
    enum EKoCmdExeStatus : int32_t {
        KoCmdExe_Idle = 0,
        KoCmdExe_Sent = 1,          // waiting for the acknowledgement
        KoCmdExe_Acknowledged = 2,
        KoCmdExe_Executing = 3,
        KoCmdExe_Ended = 4,
    };

    // Connects to address:port. Protocol version 3 and later: frames of the
    // command are matched by unique id; earlier versions match by triple only.
    static bool CreateInstance(IKoRandomMemBlockPool* pool, char* address, unsigned int port,
                               unsigned int protocolVersion, CKoTarsaCmdTransfer** transfer);
    // The same with the clients made by factory (the plain client when it is
    // empty); the transfer keeps a copy for its reconnects.
    static bool CreateInstance(IKoRandomMemBlockPool* pool, char* address, unsigned int port,
                               unsigned int protocolVersion, KoTCPClientFactory factory,
                               CKoTarsaCmdTransfer** transfer);

    // IKoTCPClientNotify (receive thread, or the sender for a failed send).
    void OnReceiveData(IKoMemBlock* block) override;
    void OnSocketBroken(EKoNotifySocketFailed reason) override;
    bool CanUseCircleBuffer(unsigned char* buffer, unsigned int length) override;

    ~CKoTarsaCmdTransfer() override;

    // 0, the status the device reported in its end frame (also when the
    // link broke after that frame), or -79996 (link broken, nothing sent /
    // broke before the end frame), -79967 (no such command),
    // -79950 (no frame block), -79997 (nothing received for timeoutMs).
    virtual int SendData(EKoTarsaDeviceCmd cmd, unsigned char* payload, unsigned int length, unsigned int timeoutMs);
    // Stores the callback; its address is also the "Device %p" of log lines.
    virtual void Register(IKoCmdTransferCallBack* callback);
    // 0 when the link is intact; otherwise a new connection: 0, -69998 or
    // -69999; -79996 once shut down.
    virtual int ReConnect();
    // Whether the link is intact (no broken report since the last connect).
    virtual bool IsConnect();

    // Ends the transfer for good, from any thread but the receive thread:
    // a command waiting in SendData returns -79996 at once (whatever its
    // time-out), later sends and reconnects are refused with -79996, and the
    // connection is closed, its receive thread joined, so no callback runs
    // once this returns. Takes neither the send lock nor waits for a command:
    // the owner calls it before giving up its reference while a sender may
    // still hold one of its own.
    void Shutdown();

    // Receive mode: every frame is handed to the callback (continuous capture
    // and detection).
    void SwitchRecvMode(bool on);

private:
    CKoTarsaCmdTransfer() = default;
    int _Init(IKoRandomMemBlockPool* pool, char* address, unsigned int port, unsigned int protocolVersion,
              KoTCPClientFactory factory);
    int _ReConnect();
    void* _LogID() const { return m_pLogID.load(); }

    void _HandleFrame(IKoMemBlock* block);
    // A frame was dropped for want of memory: logged, and the command in
    // flight (if any) ends with c_nKoOutOfMemory.
    void _OnExhausted();
    void _ProcessException(SKoCommand const& cmd, unsigned char const* payload, int length);
    void _ProcessExceptionEx(SKoCommand const& cmd, unsigned char const* payload, int length);
    void _TrackWithUniqueID(SKoCommand const& cmd, SKoProcFunParam const& param);
    void _TrackWithoutUniqueID(SKoCommand const& cmd, SKoProcFunParam const& param);
    void _HandOn(SKoCommand const& cmd, SKoProcFunParam const& param);
    void _OnEndFrame(SKoProcFunParam const& param);
    void _NotifyWorkStatus(EKoDeviceWorkStatus status);
    SKoCommand _ExpectedReply();

    KoRef<IKoTCPClient> m_pClient;       // guarded by m_clientLock
    KoTCPClientFactory m_clientFactory;  // set by _Init, then only read
    KoRef<CKoPackageParser> m_pParser;
    KoRef<IKoRandomMemBlockPool> m_pPool;
    std::mutex m_sendLock;
    KoRef<IKoAlarmClock> m_pAlarmClock;
    std::atomic<int32_t> m_eExeStatus{KoCmdExe_Idle};
    SKoCommand m_cmdExpectedReply;  // guarded by m_replyLock
    std::atomic<int32_t> m_nResultCode{0};
    std::atomic<IKoCmdTransferCallBack*> m_pCallBack{nullptr};
    std::atomic<bool> m_bRecvMode{false};
    unsigned int m_nProtocolVersion = 0;
    std::atomic<bool> m_bBroken{false};
    std::atomic<bool> m_bClosed{false};  // set once by Shutdown
    char m_szAddress[16] = {};
    unsigned int m_nPort = 0;
    std::atomic<void*> m_pLogID{nullptr};

    std::mutex m_replyLock;   // the expected reply: written by the sender, read on the receive thread
    std::mutex m_clientLock;  // the TCP client pointer against ReConnect
    // Held around a send on the client and by Shutdown around its disconnect,
    // so the socket is never closed under a send. Recursive: a failed send
    // reports the broken link on the sending thread, whose listeners may
    // close the device from there.
    std::recursive_mutex m_sendingLock;
};
