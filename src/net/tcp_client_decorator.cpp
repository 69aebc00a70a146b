/*
 * Passes calls down to the wrapped client and that client's notifications back up to the notify
 * stored by Connect. A frame climbs through OnReceiveData, OnFrame and DeliverFrame; in a stack,
 * the notify is the next wrapper out. Optional interfaces are looked up by cast, with a fallback
 * when the inner client lacks them. _Init must have succeeded before the forwarding calls, which
 * use m_pInner unchecked.
 */
#include "net/tcp_client_decorator.h"

#include "tarsa/status.h"

CKoTCPClientDecorator::~CKoTCPClientDecorator()
{
    KoSafeRelease(&m_pInner);
}

bool CKoTCPClientDecorator::_Init(IKoTCPClient* inner)
{
    if (inner == nullptr) {
        return false;
    }
    m_pInner = inner;
    m_pInner->AddRef();
    // Points into the object m_pInner already keeps alive, so it takes no reference of its own.
    m_pInnerReceive = dynamic_cast<IKoTCPCallerReceive*>(inner);
    return true;
}

uint32_t CKoTCPClientDecorator::Release()
{
    // fetch_sub gives the count before the drop: 2 returns 1, while 1 means this was the last
    // reference. The local copy serves the return, as members are gone after the delete.
    const uint32_t before = m_nRefCount.fetch_sub(1, std::memory_order_seq_cst);
    if (before == 1) {
        // The inner client's receive thread calls this object's hooks: it is
        // joined while every member of the derived class still lives.
        if (m_pInner != nullptr) {
            m_pInner->DisConnect();
        }
        delete this;
    }
    return before - 1;
}

void CKoTCPClientDecorator::SetMaxFrameLength(uint32_t bytes)
{
    if (auto* cutter = dynamic_cast<IKoFrameCutterControl*>(m_pInner)) {
        cutter->SetMaxFrameLength(bytes);
    }
}

SKoCutterCounts CKoTCPClientDecorator::GetCutterCounts()
{
    auto* cutter = dynamic_cast<IKoFrameCutterControl*>(m_pInner);
    return cutter != nullptr ? cutter->GetCutterCounts() : SKoCutterCounts();
}

void CKoTCPClientDecorator::SetRecvProtocol(SKoProtocolInfo const& info) { m_pInner->SetRecvProtocol(info); }

bool CKoTCPClientDecorator::Connect(char const* address, unsigned int port, IKoTCPClientNotify* notify)
{
    m_pNotify.store(notify);
    // Null for a null notify or one without the interface; CanDeliverOnCaller then answers false.
    // Another wrapper has the interface, so the question climbs the stack.
    m_pNotifyDelivery.store(dynamic_cast<IKoCallerDelivery*>(notify));
    return m_pInner->Connect(address, port, this);
}

bool CKoTCPClientDecorator::SendData(unsigned char const* data, unsigned int length)
{
    return m_pInner->SendData(data, length);
}

bool CKoTCPClientDecorator::SendData(IKoMemBlock* block) { return m_pInner->SendData(block); }

void CKoTCPClientDecorator::SetLinkOptions(SKoTCPLinkOptions const& options)
{
    if (IKoTCPLinkOptions* inner = dynamic_cast<IKoTCPLinkOptions*>(m_pInner)) {
        inner->SetLinkOptions(options);
    }
}

int CKoTCPClientDecorator::LastConnectStatus()
{
    if (IKoTCPLinkOptions* inner = dynamic_cast<IKoTCPLinkOptions*>(m_pInner)) {
        return inner->LastConnectStatus();
    }
    return m_pInner->IsConnect() ? 0 : c_nKoConnectFailed;
}

void CKoTCPClientDecorator::DisConnect() { m_pInner->DisConnect(); }

bool CKoTCPClientDecorator::IsConnect() { return m_pInner->IsConnect(); }

void CKoTCPClientDecorator::EnableLoseData(bool lose) { m_pInner->EnableLoseData(lose); }

char const* CKoTCPClientDecorator::GetLocalAddr() { return m_pInner->GetLocalAddr(); }

void CKoTCPClientDecorator::OnReceiveData(IKoMemBlock* block)
{
    // Taken before OnFrame, so this wrapper's own work does not shift it. Each wrapper stamps
    // anew: an outer one's time comes after the inner one's work.
    const SKoHostReceiveTime time{std::chrono::steady_clock::now(), std::chrono::system_clock::now()};
    OnFrame(block, time);
}

void CKoTCPClientDecorator::OnFrame(IKoMemBlock* block, SKoHostReceiveTime const& /*time*/) { DeliverFrame(block); }

void CKoTCPClientDecorator::DeliverFrame(IKoMemBlock* block)
{
    IKoTCPClientNotify* notify = m_pNotify.load();
    if (notify != nullptr) {
        notify->OnReceiveData(block);
    }
}

void CKoTCPClientDecorator::OnSocketBroken(EKoNotifySocketFailed reason)
{
    IKoTCPClientNotify* notify = m_pNotify.load();
    if (notify != nullptr) {
        notify->OnSocketBroken(reason);
    }
}

bool CKoTCPClientDecorator::CanUseCircleBuffer(unsigned char* buffer, unsigned int length)
{
    IKoTCPClientNotify* notify = m_pNotify.load();
    return notify != nullptr && notify->CanUseCircleBuffer(buffer, length);
}

int CKoTCPClientDecorator::ReceiveUntil(IKoCallerGoal& goal, unsigned int milliseconds)
{
    if (!FramesOnCallers() || m_pInnerReceive == nullptr) {
        return KoCallerReceive_Unavailable;
    }
    return m_pInnerReceive->ReceiveUntil(goal, milliseconds);
}

bool CKoTCPClientDecorator::CanDeliverOnCaller(IKoMemBlock* frame)
{
    IKoCallerDelivery* delivery = m_pNotifyDelivery.load();
    // Every wrapper in a stack must agree, and the final notify too; one refusal makes
    // CKoTCPClient put the frame on its hand-back list for the receive thread.
    return FramesOnCallers() && delivery != nullptr && delivery->CanDeliverOnCaller(frame);
}
