// The synchronous command exchange with one device over one TCP connection.
//
// SendData packs a catalogue command into a frame, sends it and blocks the
// calling thread until the device has acknowledged it, executed it and sent
// the end-of-execution frame with its status -- or until its time-out ran
// out, or the link broke. The time-out counts from the call: the wait for the
// send lock (another command in flight) comes out of it, and what is left is
// the longest silence waited through (every received frame restarts that
// count-down). The TCP client's receive thread hands every frame to
// OnReceiveData, which follows the command in flight, consumes the device's
// exception reports and passes the command's frames (in receive mode: all
// frames) to the registered IKoCmdTransferCallBack. A sender waiting for
// its reply, and a host waiting in ReceiveOnCaller, read the socket
// themselves while no other thread does (net/tcp_caller_receive.h): the
// frames they hand on are those whose handling calls no host code (never an
// exception report; the callback's IKoCallerCommandPolicy says which of the
// others); the rest go back to the receive thread.
//
// Locks, in their order: the send lock keeps one command in flight (held for
// the whole of SendData; a timed lock); under it, the reply lock (the
// expected reply) or the client lock (the TCP client pointer; a send holds a
// reference to the client, not the lock), never both. The reconnect lock
// keeps one reconnect at a time and is never held by a sender. The sending
// lock is held around the socket send alone, and by Shutdown and a reconnect
// around the disconnect of a client (with the client lock under it), so a
// socket is never closed under a send; it is never waited for by a command
// waiting for its reply, and neither Shutdown nor a reconnect takes the send
// lock. Only the reply lock is taken on the receive thread, briefly and never
// around a callback.
// The whole order of the library's locks is in docs/threads.md.
//
// The TCP client comes from the transfer's client factory
// (net/tcp_client_factory.h), asked once at creation and once per
// reconnect; a wrapper installed there sees every frame sent and received.
// The link options (connect time-out, keepalive) are handed to each client
// before it connects (net/tcp_link_options.h).
//
// A callback running on the receive thread may call Shutdown or ReConnect:
// the client it replaces cannot join its own thread there, so it is
// disconnected on a short-lived thread of its own, which keeps the transfer
// alive until the receive thread has ended; frames still arriving after
// Shutdown are dropped. It must not call SendData (the reply it waits for
// would queue behind the callback).
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>

#include "foundation/ko_ref.h"
#include "foundation/timed_lock.h"
#include "net/tcp_caller_receive.h"
#include "net/tcp_client_factory.h"
#include "net/tcp_link_options.h"
#include "protocol/cmd_transfer_callback.h"
#include "protocol/package_parser.h"
#include "tarsa/base/alarm_clock.h"
#include "tarsa/base/mem_block.h"
#include "tarsa/net/tcp_client.h"
#include "tarsa/protocol/command.h"
#include "tarsa/unknown.h"

class CKoTarsaCmdTransfer : public IKoTCPClientNotify, public IKoCallerDelivery, public IKoUnknown {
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
    // The same with the link options for every connection; returns 0 with
    // *transfer set, or the status of the failure with *transfer null:
    // c_nKoConnectTimedOut, c_nKoConnectFailed, c_nKoCreateTCPClientFailed.
    static int Create(IKoRandomMemBlockPool* pool, char* address, unsigned int port, unsigned int protocolVersion,
                      KoTCPClientFactory factory, SKoTCPLinkOptions const& options, CKoTarsaCmdTransfer** transfer);

    // IKoTCPClientNotify (receive thread, or the sender for a failed send).
    void OnReceiveData(IKoMemBlock* block) override;
    void OnSocketBroken(EKoNotifySocketFailed reason) override;
    bool CanUseCircleBuffer(unsigned char* buffer, unsigned int length) override;

    ~CKoTarsaCmdTransfer() override;

    // Receives on the calling thread (see above) until goal holds or
    // `milliseconds` pass: an EKoCallerReceive. Unavailable when the link's
    // client does not offer it, or is closed or broken; the caller then
    // waits the ordinary way. Not from a receive callback.
    int ReceiveOnCaller(IKoCallerGoal& goal, unsigned int milliseconds);

    // 0, the status the device reported in its end frame (also when the
    // link broke after that frame), or -79996 (link broken, nothing sent /
    // broke before the end frame), -79967 (no such command),
    // -79950 (no frame block), -79941 (timeoutMs ran out while another
    // command held the send lock: not sent), -79997 (the rest of timeoutMs
    // passed without a frame; for a stop, StopDetect or StopCapture, the
    // whole of it: the stream's frames do not extend it). c_nKoInfinite waits
    // without limit.
    virtual int SendData(EKoTarsaDeviceCmd cmd, unsigned char* payload, unsigned int length, unsigned int timeoutMs);
    // Stores the callback; its address is also the "Device %p" of log lines.
    virtual void Register(IKoCmdTransferCallBack* callback);
    // 0 when the link is intact; otherwise a new connection: 0, -69998,
    // -69999 or -79940 (not accepted within the connect time-out); -79996
    // once shut down. The connect runs outside the transfer's locks: a
    // Shutdown meanwhile returns at once (the reconnect then gives -79996).
    virtual int ReConnect();
    // Whether the link is intact (no broken report since the last connect).
    virtual bool IsConnect();
    // IKoCallerDelivery: not an exception report, and a frame the callback's
    // policy takes on a caller's thread. (Declared after the table's own
    // entries: an overrider of a second base's function takes a slot of
    // its own in this class's table, in the order of declaration.)
    bool CanDeliverOnCaller(IKoMemBlock* frame) override;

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

    // The options of the connections made from now on (reconnects).
    void SetLinkOptions(SKoTCPLinkOptions const& options);

    // Whether the calling thread is inside one of this transfer's receive
    // callbacks (OnReceiveData, or OnSocketBroken from the receive thread).
    bool IsOnReceiveThread() const;

private:
    CKoTarsaCmdTransfer() = default;
    int _Init(IKoRandomMemBlockPool* pool, char* address, unsigned int port, unsigned int protocolVersion,
              KoTCPClientFactory factory);
    int _ReConnect();
    // Makes and connects a client with the current options: 0 or a status.
    int _Connect(char const* address, unsigned int port, KoRef<IKoTCPClient>& client);
    // Disconnects a client taken out of m_pClient (under the sending lock);
    // on this transfer's receive thread, on a thread of its own.
    void _RetireClient(KoRef<IKoTCPClient> client);
    static unsigned int _RetireThreadProc(void* user, IKoEvent* stopEvent);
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
    // The caller receive of the client last asked for it (m_clientLock;
    // forgotten whenever m_pClient changes, so an address reused by a new
    // client is never taken for the old one).
    IKoTCPClient* m_pReceiveCastFor = nullptr;
    IKoTCPCallerReceive* m_pReceiveCast = nullptr;
    KoTCPClientFactory m_clientFactory;  // set by _Init, then only read
    KoRef<CKoPackageParser> m_pParser;
    KoRef<IKoRandomMemBlockPool> m_pPool;
    CKoTimedLock m_sendLock;
    KoRef<IKoAlarmClock> m_pAlarmClock;
    std::atomic<int32_t> m_eExeStatus{KoCmdExe_Idle};
    SKoCommand m_cmdExpectedReply;  // guarded by m_replyLock
    std::atomic<int32_t> m_nResultCode{0};
    std::atomic<IKoCmdTransferCallBack*> m_pCallBack{nullptr};
    std::atomic<IKoCallerCommandPolicy*> m_pCallerPolicy{nullptr};  // the callback's, or null
    std::atomic<bool> m_bRecvMode{false};
    std::atomic<bool> m_bWholeTimeOut{false};  // the command in flight is a stop (no restarts)
    unsigned int m_nProtocolVersion = 0;
    std::atomic<bool> m_bBroken{false};
    std::atomic<bool> m_bClosed{false};  // set once by Shutdown
    char m_szAddress[16] = {};
    unsigned int m_nPort = 0;
    std::atomic<void*> m_pLogID{nullptr};

    std::mutex m_replyLock;   // the expected reply: written by the sender, read on the receive thread
    std::mutex m_clientLock;  // the TCP client pointer against ReConnect
    std::mutex m_reconnectLock;  // one reconnect at a time; never taken by a sender
    std::mutex m_optionsLock;    // m_sLinkOptions only, taken alone
    SKoTCPLinkOptions m_sLinkOptions;
    // Held around a send on the client and by Shutdown and a reconnect
    // around a client's disconnect, so the socket is never closed under a
    // send. Recursive: a failed send reports the broken link on the sending
    // thread, whose listeners may close or reconnect the device from there.
    std::recursive_mutex m_sendingLock;
};
