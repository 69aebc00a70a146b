// CKoTCPClientDecorator: the base of every wrapper around a TCP client.
//
// It forwards each IKoTCPClient call to the client it wraps (the inner
// client) and puts itself between the inner client and the notify given to
// Connect, so a wrapper overrides only what it wants to see or change:
//   - sends: override SendData (both forms) and call the base to send;
//   - received frames: override OnFrame, which gets each whole frame on the
//     receive thread together with the host time it came off the socket
//     (the moment the inner client handed it on, before any parsing), and
//     call DeliverFrame (or the base OnFrame) to pass it on -- or not;
//   - a broken link: override OnSocketBroken and call the base.
// Wrappers stack: a decorator may wrap another decorator.
//
// A waiting host thread may receive in the inner client's place
// (net/tcp_caller_receive.h) only through wrappers that say their OnFrame
// may run on such a thread (FramesOnCallers); through any other, every
// frame is handed on on the receive thread, as before.
//
// Lifetime: the decorator holds one reference to the inner client. When its
// own last reference goes, it first disconnects the inner client (joining its
// receive thread) and only then destroys itself, so no hook of a derived
// class runs while that class's members are being destroyed.
//
// Threads: OnFrame and a receive-side OnSocketBroken run on the inner
// client's receive thread, one call at a time; SendData and a send-side
// OnSocketBroken run on the sender's thread (the command transfer sends under
// its send lock, so one at a time). A wrapper's own state shared between the
// two sides needs its own lock, taken alone.
#pragma once

#include <atomic>
#include <chrono>

#include "net/frame_cutter_control.h"
#include "net/tcp_caller_receive.h"
#include "net/tcp_link_options.h"
#include "tarsa/net/tcp_client.h"

// When a frame reached the host: the steady clock for intervals, the system
// clock for wall time (as a recording stores it).
struct SKoHostReceiveTime {
    std::chrono::steady_clock::time_point steady;
    std::chrono::system_clock::time_point wall;
};

class CKoTCPClientDecorator : public IKoTCPClient,
                              public IKoFrameCutterControl,
                              public IKoTCPLinkOptions,
                              public IKoTCPCallerReceive,
                              public IKoCallerDelivery,
                              public IKoTCPClientNotify {  // public: the inner client finds IKoCallerDelivery from it
public:
    // ---- IKoFrameCutterControl: forwarded to the inner client when it has
    // a cutter (nothing, and zero counts, when it has none) -------------------
    void SetMaxFrameLength(uint32_t bytes) override;
    SKoCutterCounts GetCutterCounts() override;

    // ---- IKoTCPClient: each forwards to the inner client --------------------
    void SetRecvProtocol(SKoProtocolInfo const& info) override;
    // Connects the inner client with this decorator as its notify; frames and
    // failures then reach notify through OnFrame / OnSocketBroken.
    bool Connect(char const* address, unsigned int port, IKoTCPClientNotify* notify) override;
    bool SendData(unsigned char const* data, unsigned int length) override;
    bool SendData(IKoMemBlock* block) override;
    void DisConnect() override;
    bool IsConnect() override;
    void EnableLoseData(bool lose) override;
    char const* GetLocalAddr() override;

    // ---- IKoTCPLinkOptions: forwarded to the inner client when it takes them
    // (a client that does not connects with its own defaults; its status is
    // then 0 after a connect that worked, c_nKoConnectFailed otherwise).
    void SetLinkOptions(SKoTCPLinkOptions const& options) override;
    int LastConnectStatus() override;
    // IKoTCPCallerReceive: the inner client's, when this wrapper and the
    // inner client allow it (else KoCallerReceive_Unavailable).
    int ReceiveUntil(IKoCallerGoal& goal, unsigned int milliseconds) override;
    // IKoCallerDelivery (asked by the inner client): the notify's answer,
    // when this wrapper allows it (else false).
    bool CanDeliverOnCaller(IKoMemBlock* frame) override;

    // Disconnects the inner client before the destructors run (see above).
    uint32_t Release() override;

protected:
    CKoTCPClientDecorator() = default;
    ~CKoTCPClientDecorator() override;
    // Keeps a reference to inner; false for a null inner. A derived class's
    // _Init calls it first.
    bool _Init(IKoTCPClient* inner);

    IKoTCPClient* Inner() const { return m_pInner; }

    // Whether OnFrame (and what it calls) may run on a waiting host thread,
    // one call at a time as on the receive thread. False unless a wrapper
    // says so.
    virtual bool FramesOnCallers() const { return false; }

    // Receive thread: one whole frame (the block is guaranteed only for the
    // call; keeping it means adding a reference). The default delivers it.
    virtual void OnFrame(IKoMemBlock* block, SKoHostReceiveTime const& time);
    // Hands a frame on to the notify given to Connect.
    void DeliverFrame(IKoMemBlock* block);

    // ---- IKoTCPClientNotify (from the inner client) -------------------------
    // Stamps the host time and calls OnFrame.
    void OnReceiveData(IKoMemBlock* block) final;
    // The default tells the notify given to Connect.
    void OnSocketBroken(EKoNotifySocketFailed reason) override;
    bool CanUseCircleBuffer(unsigned char* buffer, unsigned int length) override;

private:
    IKoTCPClient* m_pInner = nullptr;  // one reference
    IKoTCPCallerReceive* m_pInnerReceive = nullptr;  // the inner client's, or null
    // Set by Connect before the inner client starts its receive thread.
    std::atomic<IKoTCPClientNotify*> m_pNotify{nullptr};
    std::atomic<IKoCallerDelivery*> m_pNotifyDelivery{nullptr};  // the notify's, or null
};
