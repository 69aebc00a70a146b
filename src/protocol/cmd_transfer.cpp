#include "protocol/cmd_transfer.h"

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "foundation/deadline.h"
#include "foundation/ko_ref.h"
#include "foundation/le_read.h"
#include "tarsa/base/kernel.h"
#include "tarsa/base/log.h"
#include "tarsa/status.h"

namespace {

// The device's exception reports.
const int c_nExceptionGroup = 1;
const int c_nExceptionItem = 16;
const int c_nExceptionExItem = 17;
const int c_nDataAction = 4;
// A log line holds at most 2047 characters (the logging layer cuts the
// rest): the hex text of more bytes than this would never be seen.
const int c_nMaxExceptionBytesLogged = 2048 / 3;

// The transfer whose receive callback runs on this thread (null: none). A
// broken link reported from a failed send, or by the device breaking the
// link itself, runs on a host thread, which is no receive thread.
thread_local CKoTarsaCmdTransfer const* t_pDelivering = nullptr;

// Sets a thread-local marker for one scope and puts the previous one back
// (a device's callback may drive another device).
class CKoThreadMark {
public:
    CKoThreadMark(CKoTarsaCmdTransfer const*& slot, CKoTarsaCmdTransfer const* value)
        : m_slot(slot), m_previous(slot)
    {
        m_slot = value;
    }
    ~CKoThreadMark() { m_slot = m_previous; }
    CKoThreadMark(CKoThreadMark const&) = delete;
    CKoThreadMark& operator=(CKoThreadMark const&) = delete;

private:
    CKoTarsaCmdTransfer const*& m_slot;
    CKoTarsaCmdTransfer const* m_previous;
};

// What a retiring thread needs: the client to disconnect and the transfer the
// client's receive thread may still be calling.
struct SKoRetirement {
    KoRef<IKoTCPClient> client;
    KoRef<CKoTarsaCmdTransfer> transfer;
    KoRef<IKoThread> thread;
};

}  // namespace

bool CKoTarsaCmdTransfer::CreateInstance(IKoRandomMemBlockPool* pool, char* address, unsigned int port,
                                         unsigned int protocolVersion, CKoTarsaCmdTransfer** transfer)
{
    return CreateInstance(pool, address, port, protocolVersion, KoTCPClientFactory(), transfer);
}

bool CKoTarsaCmdTransfer::CreateInstance(IKoRandomMemBlockPool* pool, char* address, unsigned int port,
                                         unsigned int protocolVersion, KoTCPClientFactory factory,
                                         CKoTarsaCmdTransfer** transfer)
{
    return Create(pool, address, port, protocolVersion, std::move(factory), SKoTCPLinkOptions(), transfer) == 0;
}

int CKoTarsaCmdTransfer::Create(IKoRandomMemBlockPool* pool, char* address, unsigned int port,
                                unsigned int protocolVersion, KoTCPClientFactory factory,
                                SKoTCPLinkOptions const& options, CKoTarsaCmdTransfer** transfer)
{
    if (transfer == nullptr) {
        return c_nKoInvalidArgument;
    }
    *transfer = nullptr;
    CKoTarsaCmdTransfer* created = new (std::nothrow) CKoTarsaCmdTransfer();
    if (created == nullptr) {
        return c_nKoCreateTCPClientFailed;
    }
    created->m_sLinkOptions = options;
    const int r = created->_Init(pool, address, port, protocolVersion, std::move(factory));
    if (r != 0) {
        KoSafeRelease(&created);
        return r;
    }
    *transfer = created;
    return 0;
}

int CKoTarsaCmdTransfer::_Init(IKoRandomMemBlockPool* pool, char* address, unsigned int port,
                               unsigned int protocolVersion, KoTCPClientFactory factory)
{
    m_clientFactory = std::move(factory);
    if (!KoCreateAlarmClock(m_pAlarmClock.Put()) || !CKoPackageParser::CreateInstance(m_pParser.Put())) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Create Alarm Clock or Parser Failed");
        return c_nKoCreateTCPClientFailed;
    }
    if (pool == nullptr) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Create TCP Client Failed");
        return c_nKoCreateTCPClientFailed;
    }
    m_pPool = KoRef<IKoRandomMemBlockPool>::Share(pool);
    if (address == nullptr) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Device %p: TCP Connect Without Address", _LogID());
        return c_nKoConnectFailed;
    }
    KoRef<IKoTCPClient> client;
    const int r = _Connect(address, port, client);
    if (r != 0) {
        if (r != c_nKoCreateTCPClientFailed) {
            KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Device %p: TCP Connect %s:%d Failed", _LogID(), address,
                                 static_cast<int>(port));
        }
        return r;
    }
    {
        std::lock_guard<std::mutex> guard(m_clientLock);
        m_pClient = std::move(client);
        m_pReceiveCastFor = nullptr;
    }
    // A dotted IPv4 text takes at most 15 characters; the field stays terminated.
    _kostrcpy(m_szAddress, sizeof(m_szAddress), address);
    m_szAddress[sizeof(m_szAddress) - 1] = '\0';
    m_nPort = port;
    m_nProtocolVersion = protocolVersion;
    return 0;
}

int CKoTarsaCmdTransfer::_Connect(char const* address, unsigned int port, KoRef<IKoTCPClient>& client)
{
    if (!KoMakeTCPClient(m_clientFactory, m_pPool.Get(), client.Put())) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Create TCP Client Failed");
        return c_nKoCreateTCPClientFailed;
    }
    IKoTCPLinkOptions* options = dynamic_cast<IKoTCPLinkOptions*>(client.Get());
    if (options != nullptr) {
        std::lock_guard<std::mutex> guard(m_optionsLock);
        options->SetLinkOptions(m_sLinkOptions);
    }
    if (client->Connect(address, port, this)) {
        return 0;
    }
    const int status = options != nullptr ? options->LastConnectStatus() : c_nKoConnectFailed;
    client.Reset();
    return status == c_nKoConnectTimedOut ? c_nKoConnectTimedOut : c_nKoConnectFailed;
}

void CKoTarsaCmdTransfer::SetLinkOptions(SKoTCPLinkOptions const& options)
{
    std::lock_guard<std::mutex> guard(m_optionsLock);
    m_sLinkOptions = options;
}

bool CKoTarsaCmdTransfer::IsOnReceiveThread() const { return t_pDelivering == this; }

CKoTarsaCmdTransfer::~CKoTarsaCmdTransfer()
{
    {
        std::lock_guard<std::mutex> guard(m_clientLock);
        if (m_pClient) {
            m_pClient->DisConnect();  // joins the receive thread: no frame arrives after this
        }
        m_pClient.Reset();
        m_pReceiveCastFor = nullptr;
    }
}

void CKoTarsaCmdTransfer::Register(IKoCmdTransferCallBack* callback)
{
    m_pCallerPolicy.store(dynamic_cast<IKoCallerCommandPolicy*>(callback));
    m_pCallBack.store(callback);
    m_pLogID.store(static_cast<void*>(callback));
}

bool CKoTarsaCmdTransfer::IsConnect() { return !m_bBroken.load(); }

void CKoTarsaCmdTransfer::SwitchRecvMode(bool on) { m_bRecvMode.store(on); }

bool CKoTarsaCmdTransfer::CanUseCircleBuffer(unsigned char* /*buffer*/, unsigned int /*length*/) { return false; }

int CKoTarsaCmdTransfer::ReConnect()
{
    if (!m_bBroken.load()) {
        return 0;
    }
    return _ReConnect();
}

void CKoTarsaCmdTransfer::Shutdown()
{
    // Closed before the clock stops: a sender that arms its clock after this
    // stop (which clears the stop's mark) sees the flag right after arming.
    m_bClosed.store(true);
    m_bBroken.store(true);
    if (m_eExeStatus.load() != KoCmdExe_Ended) {
        m_nResultCode.store(c_nKoLinkLost);
    }
    m_pAlarmClock->Stop();
    // A send in progress ends first (its socket waits are bounded): closing
    // the socket under it would let it write to a number the system may
    // already have handed to another file.
    std::lock_guard<std::recursive_mutex> sending(m_sendingLock);
    KoRef<IKoTCPClient> client;
    {
        std::lock_guard<std::mutex> guard(m_clientLock);
        client = std::move(m_pClient);
        m_pReceiveCastFor = nullptr;
    }
    _RetireClient(std::move(client));
}

void CKoTarsaCmdTransfer::_RetireClient(KoRef<IKoTCPClient> client)
{
    if (!client) {
        return;
    }
    if (!IsOnReceiveThread()) {
        client->DisConnect();  // joins the receive thread: no frame arrives after this
        return;
    }
    // On the client's own receive thread, which cannot join itself: a thread
    // of its own disconnects it once this callback has returned, holding the
    // transfer the receive thread is still inside. Frames arriving until then
    // are dropped (the transfer is closed or its link broken).
    std::unique_ptr<SKoRetirement> retirement(new (std::nothrow) SKoRetirement());
    if (retirement != nullptr && KoKernel::KoCreateThread(retirement->thread.Put(), 0xFFFFFFFFu) &&
        retirement->thread) {
        retirement->client = std::move(client);
        retirement->transfer = KoRef<CKoTarsaCmdTransfer>::Share(this);
        IKoThread* thread = retirement->thread.Get();
        if (thread->Start(&CKoTarsaCmdTransfer::_RetireThreadProc, "KoLinkRetire", retirement.get())) {
            SKoRetirement* handed = retirement.release();
            if (thread->Run(0)) {
                return;
            }
            retirement.reset(handed);  // never ran: taken back
        }
        client = std::move(retirement->client);
    }
    // No thread to be had: the receive thread gives up waiting for itself
    // after its 2000 ms and the client is left to end with it.
    KoLogUtils::PrintLog(KoLogUtils::c_nLogWarning, "Device %p: Disconnect On The Receive Thread", _LogID());
    client->DisConnect();
}

unsigned int CKoTarsaCmdTransfer::_RetireThreadProc(void* user, IKoEvent* /*stopEvent*/)
{
    std::unique_ptr<SKoRetirement> retirement(static_cast<SKoRetirement*>(user));
    retirement->client->DisConnect();
    retirement->client.Reset();
    retirement->transfer.Reset();
    // The thread object goes last, released from its own function (it is
    // then detached and ends on its own).
    return 0;
}

int CKoTarsaCmdTransfer::_ReConnect()
{
    std::lock_guard<std::mutex> reconnecting(m_reconnectLock);
    if (m_bClosed.load()) {
        return c_nKoLinkLost;  // shut down: its owner closed the device
    }
    if (!m_bBroken.load()) {
        return 0;  // another caller reconnected while this one waited for the lock
    }
    {
        // A send on the old client ends before its socket is closed.
        std::lock_guard<std::recursive_mutex> sending(m_sendingLock);
        KoRef<IKoTCPClient> old;
        {
            std::lock_guard<std::mutex> guard(m_clientLock);
            old = std::move(m_pClient);
            m_pReceiveCastFor = nullptr;
        }
        _RetireClient(std::move(old));
    }
    // The connect (up to the connect time-out) holds no lock a sender or a
    // Shutdown waits for.
    KoRef<IKoTCPClient> client;
    const int r = _Connect(m_szAddress, m_nPort, client);
    if (r != 0) {
        if (r != c_nKoCreateTCPClientFailed) {
            KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Device %p: ReConnect %s:%d Failed", _LogID(), m_szAddress,
                                 static_cast<int>(m_nPort));
        }
        return r;
    }
    {
        std::lock_guard<std::mutex> guard(m_clientLock);
        // Shutdown marks the transfer closed before it takes this lock: a
        // client installed after its look would never be disconnected.
        if (!m_bClosed.load()) {
            m_pClient = client;
            m_pReceiveCastFor = nullptr;
            m_bBroken.store(false);
            client.Reset();
        }
    }
    if (client) {
        client->DisConnect();
        return c_nKoLinkLost;
    }
    KoLogUtils::PrintLog(KoLogUtils::c_nLogInfo, "Device %p: ReConnect %s:%d Success", _LogID(), m_szAddress,
                         static_cast<int>(m_nPort));
    return 0;
}

SKoCommand CKoTarsaCmdTransfer::_ExpectedReply()
{
    std::lock_guard<std::mutex> guard(m_replyLock);
    return m_cmdExpectedReply;
}

int CKoTarsaCmdTransfer::SendData(EKoTarsaDeviceCmd cmd, unsigned char* payload, unsigned int length,
                                  unsigned int timeoutMs)
{
    // The time-out counts from here: the wait for another command in flight
    // comes out of it.
    const CKoDeadline deadline(timeoutMs);
    std::unique_lock<CKoTimedLock> sendGuard(m_sendLock, std::defer_lock);
    if (!deadline.Take(sendGuard)) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Device %p: Cmd %d Not Sent, Link Busy For %u ms", _LogID(),
                             static_cast<int>(cmd), timeoutMs);
        return c_nKoLinkWaitTimedOut;
    }
    if (m_bBroken.load()) {
        return c_nKoLinkLost;
    }
    // What is left of the time-out is the longest silence waited through; a
    // command whose whole time-out went in the wait is not sent.
    const unsigned int silenceMs = deadline.LeftMs();
    if (silenceMs == 0 && timeoutMs > 0) {
        return c_nKoLinkWaitTimedOut;
    }
    SKoCommand request;
    SKoCommand reply;
    if (!m_pParser->ReqGenerateCommand(cmd, request, reply)) {
        return c_nKoPackCommandFailed;
    }
    int frameSize = 0;
    if (!m_pParser->PackageData(request, payload, length, nullptr, &frameSize)) {
        return c_nKoPackCommandFailed;
    }
    KoRef<IKoMemBlock> block;
    if (!m_pPool->Allocate(static_cast<unsigned int>(frameSize), block.Put()) || !block) {
        return c_nKoNoMemBlock;
    }
    KoLockedMemory frame(block.Get());
    if (!frame.Ok() || frame.Data() == nullptr || frame.Length() != static_cast<uint32_t>(frameSize)) {
        return c_nKoNoMemBlock;
    }
    if (!m_pParser->PackageData(request, payload, length, frame.Data(), &frameSize)) {
        return c_nKoPackCommandFailed;
    }

    {
        std::lock_guard<std::mutex> guard(m_replyLock);
        m_cmdExpectedReply = reply;
    }
    m_nResultCode.store(0);
    // A stop's time-out bounds the whole command: the frames of the stream,
    // which go on while the device has not stopped, do not extend it.
    m_bWholeTimeOut.store(cmd == KoTarsaCmd_StopDetect || cmd == KoTarsaCmd_StopCapture);
    m_eExeStatus.store(KoCmdExe_Sent);
    // Armed before the frame leaves: a device that answers at once stops the
    // clock before this thread waits, and the wait still returns at once.
    m_pAlarmClock->Start(silenceMs);
    if (m_bClosed.load()) {
        // Shut down before the clock was armed: its stop came too early to
        // wake this wait, which (with the infinite time-out) would never end.
        m_pAlarmClock->Stop();
        m_eExeStatus.store(KoCmdExe_Idle);
        return c_nKoLinkLost;
    }

    // The send holds a reference to the client rather than the client lock: a
    // failed send reports OnSocketBroken on this thread, and whoever hears of
    // it may reconnect (replacing the client) before the send returns.
    KoRef<IKoTCPClient> client;
    if (!m_bBroken.load()) {
        std::lock_guard<std::mutex> guard(m_clientLock);
        client = m_pClient;
    }
    bool sent = false;
    {
        std::lock_guard<std::recursive_mutex> sending(m_sendingLock);
        sent = client && client->SendData(frame.Data(), frame.Length());
    }
    frame.UnLock();
    if (!sent) {
        m_pAlarmClock->Stop();
        m_eExeStatus.store(KoCmdExe_Idle);
        return c_nKoLinkLost;
    }
    KoLogUtils::PrintLog(KoLogUtils::c_nLogInfo, "Device: %p Send Cmd Group %d Item %d Action %d %u", _LogID(), request.nGroup,
                         request.nItem, request.nAction, request.nUniqueID);

    // The reply is read on this thread where the client offers it, for as
    // long as the silence may last; the clock then says how it went (its
    // wait returns at once once stopped, and covers the restarts of a
    // command that outlasts one silence).
    if (client && !m_bBroken.load()) {
        if (auto* receive = dynamic_cast<IKoTCPCallerReceive*>(client.Get())) {
            auto ended = KoCallerGoal([this] {
                return m_eExeStatus.load() == KoCmdExe_Ended || m_bBroken.load() || m_bClosed.load();
            });
            receive->ReceiveUntil(ended, silenceMs);
        }
    }
    client.Reset();

    int result = c_nKoTimeOut;
    if (m_pAlarmClock->Wait()) {
        result = m_nResultCode.load();
        // Only the end frame and a broken link stop the clock; a link that broke
        // between its report and this command's start leaves no code behind.
        if (result == 0 && m_eExeStatus.load() != KoCmdExe_Ended) {
            result = c_nKoLinkLost;
        }
    }
    if (result != 0) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Device %p: Tarsa Device Return ErrorCode %d", _LogID(), result);
    }
    m_pAlarmClock->Stop();
    m_eExeStatus.store(KoCmdExe_Idle);
    return result;
}

int CKoTarsaCmdTransfer::ReceiveOnCaller(IKoCallerGoal& goal, unsigned int milliseconds)
{
    if (m_bBroken.load() || IsOnReceiveThread()) {
        return KoCallerReceive_Unavailable;
    }
    KoRef<IKoTCPClient> client;
    IKoTCPCallerReceive* receive = nullptr;
    {
        // The cast is made once per client (a host waits here per result).
        std::lock_guard<std::mutex> guard(m_clientLock);
        client = m_pClient;
        if (m_pReceiveCastFor != client.Get()) {
            m_pReceiveCastFor = client.Get();
            m_pReceiveCast = dynamic_cast<IKoTCPCallerReceive*>(client.Get());
        }
        receive = m_pReceiveCast;
    }
    return receive != nullptr ? receive->ReceiveUntil(goal, milliseconds) : KoCallerReceive_Unavailable;
}

bool CKoTarsaCmdTransfer::CanDeliverOnCaller(IKoMemBlock* block)
{
    if (m_bClosed.load()) {
        return true;  // dropped wherever it is handed on
    }
    SKoCommand cmd;
    void* payload = nullptr;
    int length = 0;
    if (!m_pParser->ParseData(block, &cmd, &payload, &length)) {
        return true;  // dropped as unreadable
    }
    // Exception reports become the host's notices.
    if (cmd.nGroup == c_nExceptionGroup && (cmd.nItem == c_nExceptionItem || cmd.nItem == c_nExceptionExItem)) {
        return false;
    }
    IKoCallerCommandPolicy* policy = m_pCallerPolicy.load();
    return policy != nullptr && policy->CanHandleOnCaller(cmd);
}

void CKoTarsaCmdTransfer::OnReceiveData(IKoMemBlock* block)
{
    const CKoThreadMark mark(t_pDelivering, this);
    // Shut down from a callback on this thread: the client is disconnected
    // on another thread meanwhile, and nothing more reaches the owner.
    if (m_bClosed.load()) {
        return;
    }
    // The receive thread must survive an exhausted host: an allocation that
    // fails while a frame is handled drops that frame (and fails the command
    // it belonged to) instead of ending the process.
    try {
        _HandleFrame(block);
    } catch (std::bad_alloc const&) {
        _OnExhausted();
    } catch (std::length_error const&) {
        _OnExhausted();
    }
}

void CKoTarsaCmdTransfer::_OnExhausted()
{
    KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Device %p: Out Of Memory, Frame Dropped", _LogID());
    if (m_eExeStatus.load() != KoCmdExe_Idle) {
        int32_t none = 0;
        m_nResultCode.compare_exchange_strong(none, c_nKoOutOfMemory);
    }
}

void CKoTarsaCmdTransfer::_HandleFrame(IKoMemBlock* block)
{
    SKoCommand cmd;
    void* payload = nullptr;
    int length = 0;
    if (!m_pParser->ParseData(block, &cmd, &payload, &length)) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogInfo, "Device %p:Parse Data Failed", _LogID());
        return;
    }
    KoLogUtils::PrintLog(KoLogUtils::c_nLogInfo, "Device %p:cmd:%3d-item:%3d-action:%3d UniqueID:%u", _LogID(), cmd.nGroup, cmd.nItem,
                         cmd.nAction, cmd.nUniqueID);
    // Every frame is a sign of life: the sender's time-out measures silence
    // (a stop's excepted).
    if (!m_bWholeTimeOut.load()) {
        m_pAlarmClock->Restart();
    }

    unsigned char const* data = static_cast<unsigned char const*>(payload);
    _ProcessException(cmd, data, length);
    _ProcessExceptionEx(cmd, data, length);

    if (!m_bRecvMode.load() && m_eExeStatus.load() == KoCmdExe_Idle) {
        return;
    }
    SKoProcFunParam param{block, payload, length};
    if (m_nProtocolVersion < 3) {
        _TrackWithoutUniqueID(cmd, param);
    } else {
        _TrackWithUniqueID(cmd, param);
    }
    if (!m_bWholeTimeOut.load()) {
        m_pAlarmClock->Restart();
    }
}

void CKoTarsaCmdTransfer::_HandOn(SKoCommand const& cmd, SKoProcFunParam const& param)
{
    IKoCmdTransferCallBack* callback = m_pCallBack.load();
    if (callback == nullptr) {
        return;
    }
    // Caught here rather than only around the whole frame, so that the
    // tracking goes on: an end frame whose handler ran out still ends the
    // command (with c_nKoOutOfMemory).
    try {
        callback->OnTransData(cmd, param);
    } catch (std::bad_alloc const&) {
        _OnExhausted();
    } catch (std::length_error const&) {
        _OnExhausted();
    }
}

void CKoTarsaCmdTransfer::_TrackWithUniqueID(SKoCommand const& cmd, SKoProcFunParam const& param)
{
    const SKoCommand expected = _ExpectedReply();
    if (cmd == expected) {
        m_eExeStatus.store(KoCmdExe_Acknowledged);
    }
    if (m_eExeStatus.load() == KoCmdExe_Executing || m_bRecvMode.load()) {
        _HandOn(cmd, param);
    }
    if (cmd.nGroup != c_nKoCmdGroupExecute || cmd.nAction != c_nKoCmdActionAck ||
        cmd.nUniqueID != expected.nUniqueID) {
        return;
    }
    if (cmd.nItem == c_nKoCmdItemExecuteBegin) {
        int32_t acknowledged = KoCmdExe_Acknowledged;
        if (m_eExeStatus.compare_exchange_strong(acknowledged, KoCmdExe_Executing)) {
            KoLogUtils::PrintLog(KoLogUtils::c_nLogInfo, "Device %p: ==> Begin Execute Command", _LogID());
        }
    } else if (cmd.nItem == c_nKoCmdItemExecuteEnd) {
        _OnEndFrame(param);
    }
}

void CKoTarsaCmdTransfer::_TrackWithoutUniqueID(SKoCommand const& cmd, SKoProcFunParam const& param)
{
    const SKoCommand expected = _ExpectedReply();
    if (cmd.nGroup == expected.nGroup && cmd.nItem == expected.nItem && cmd.nAction == expected.nAction) {
        m_eExeStatus.store(KoCmdExe_Executing);
    }
    if (m_eExeStatus.load() == KoCmdExe_Executing || m_bRecvMode.load()) {
        _HandOn(cmd, param);
    }
    if (cmd.nGroup != c_nKoCmdGroupExecute || cmd.nAction != c_nKoCmdActionAck ||
        m_eExeStatus.load() != KoCmdExe_Executing) {
        return;
    }
    if (cmd.nItem == c_nKoCmdItemExecuteBegin) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogInfo, "Device %p: ==> Begin Execute Command", _LogID());
    } else if (cmd.nItem == c_nKoCmdItemExecuteEnd) {
        _OnEndFrame(param);
    }
}

void CKoTarsaCmdTransfer::_OnEndFrame(SKoProcFunParam const& param)
{
    // An end frame too short to hold a status cannot say how the command went.
    int32_t status = c_nKoParseFrameFailed;
    if (param.nLength >= 4) {
        status = static_cast<int32_t>(KoReadLE32(static_cast<unsigned char const*>(param.pData)));
    }
    int32_t none = 0;
    if (status != 0) {
        m_nResultCode.compare_exchange_strong(none, status);
    }
    m_eExeStatus.store(KoCmdExe_Ended);
    m_pAlarmClock->Stop();
    KoLogUtils::PrintLog(KoLogUtils::c_nLogInfo, "Device %p: ==> End Execute Command || Status Code %d\r\n", _LogID(), status);
}

void CKoTarsaCmdTransfer::_NotifyWorkStatus(EKoDeviceWorkStatus status)
{
    IKoCmdTransferCallBack* callback = m_pCallBack.load();
    if (callback != nullptr) {
        callback->OnNotifyDeviceWorkStatus(status);
    }
}

void CKoTarsaCmdTransfer::_ProcessException(SKoCommand const& cmd, unsigned char const* payload, int length)
{
    if (cmd.nGroup != c_nExceptionGroup || cmd.nItem != c_nExceptionItem || cmd.nAction != c_nDataAction ||
        length != 12) {
        return;
    }
    const uint32_t type = KoReadLE32(payload);
    const uint32_t sub = KoReadLE32(payload + 4);
    const uint32_t value = KoReadLE32(payload + 8);
    void* id = _LogID();
    const int signedSub = static_cast<int>(sub);
    const int signedValue = static_cast<int>(value);
    switch (type) {
    case 1:
        if (sub != 0) {
            break;
        }
        if (value == 1) {
            KoLogUtils::PrintLog(KoLogUtils::c_nLogWarning, "Device %p: Comming", id);
            _NotifyWorkStatus(KoDeviceWork_Comming);
        } else if (value == 2) {
            KoLogUtils::PrintLog(KoLogUtils::c_nLogWarning, "Device %p: Reconnect", id);
            _NotifyWorkStatus(KoDeviceWork_Reconnect);
        } else if (value == 3) {
            KoLogUtils::PrintLog(KoLogUtils::c_nLogWarning, "Device %p: Eye Unstability", id);
            _NotifyWorkStatus(KoDeviceWork_EyeUnstability);
        } else if (value == 4) {
            KoLogUtils::PrintLog(KoLogUtils::c_nLogWarning, "Device %p: Eye TimeOut", id);
            _NotifyWorkStatus(KoDeviceWork_EyeTimeOut);
        }
        break;
    case 2:
        if (sub == 1) {
            KoLogUtils::PrintLog(KoLogUtils::c_nLogWarning, "Device %p: Memory %d", id, signedValue);
        } else if (sub == 2) {
            KoLogUtils::PrintLog(KoLogUtils::c_nLogWarning, "Device %p: Temperature %d", id, signedValue);
        }
        break;
    case 3:
        KoLogUtils::PrintLog(KoLogUtils::c_nLogWarning, "Device %p: Status %d, Value %d", id, signedSub, signedValue);
        break;
    case 4:
        if (sub == 1) {
            KoLogUtils::PrintLog(KoLogUtils::c_nLogWarning, "Device %p: Memory Full %u", id, value);
            _NotifyWorkStatus(KoDeviceWork_MemoryFull);
        } else if (sub == 2) {
            KoLogUtils::PrintLog(KoLogUtils::c_nLogWarning, "Device %p: Get Image Error %d", id, signedValue);
            _NotifyWorkStatus(KoDeviceWork_GetImageError);
        } else if (sub == 3) {
            KoLogUtils::PrintLog(KoLogUtils::c_nLogWarning, "Device %p: Task Full %u", id, value);
            _NotifyWorkStatus(KoDeviceWork_TaskFull);
        } else if (sub == 4) {
            KoLogUtils::PrintLog(KoLogUtils::c_nLogWarning, "Device %p: Error TimeStamp %u", id, value);
            _NotifyWorkStatus(KoDeviceWork_ErrorTimeStamp);
        }
        break;
    case 5:
        KoLogUtils::PrintLog(KoLogUtils::c_nLogWarning, "Device %p: Record Error PreTimeStamp %u, Current TimeStamp %u", id, sub, value);
        break;
    default:
        break;
    }
}

void CKoTarsaCmdTransfer::_ProcessExceptionEx(SKoCommand const& cmd, unsigned char const* payload, int length)
{
    if (cmd.nGroup != c_nExceptionGroup || cmd.nItem != c_nExceptionExItem || cmd.nAction != c_nDataAction ||
        length <= 8) {
        return;
    }
    const int type = static_cast<int>(KoReadLE32(payload));
    const int32_t dataLength = static_cast<int32_t>(KoReadLE32(payload + 4));
    if (dataLength < 1) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogWarning, "Device %p: ExceptionData Type %d Length %d", _LogID(), type, dataLength);
        return;
    }
    if (KoLogUtils::GetLogLevel() < KoLogUtils::c_nLogWarning) {
        return;  // the line would be dropped: build nothing (a report may be megabytes)
    }
    // The text covers the data bytes the frame really holds, whatever L
    // claims, and no more than a log line can carry: 3 characters a byte.
    const int present = length - 8;
    int count = dataLength < present ? dataLength : present;
    if (count > c_nMaxExceptionBytesLogged) {
        count = c_nMaxExceptionBytesLogged;
    }
    std::string text;
    text.reserve(static_cast<size_t>(count) * 3);
    for (int i = 0; i < count; ++i) {
        char hex[4];
        _kosprintf(hex, sizeof(hex), " %02x", static_cast<unsigned int>(payload[8 + i]));
        text += hex;
    }
    KoLogUtils::PrintLog(KoLogUtils::c_nLogWarning, "Device %p: ExceptionData Type %d Length %d Data %s", _LogID(), type, dataLength,
                         text.c_str());
}

void CKoTarsaCmdTransfer::OnSocketBroken(EKoNotifySocketFailed /*reason*/)
{
    const CKoThreadMark mark(t_pDelivering, KoIsTCPReceiveThread() ? this : t_pDelivering);
    m_bBroken.store(true);
    // Once the end frame of the command in flight was taken, its status
    // stands: a link that breaks afterwards (a device restarting after a
    // reset closes it at once) does not turn it into a lost link. Both run on
    // the receive thread, in the order the bytes came.
    if (m_eExeStatus.load() != KoCmdExe_Ended) {
        m_nResultCode.store(c_nKoLinkLost);
    }
    m_pAlarmClock->Stop();  // a waiting sender returns -79996 at once
    if (!m_bClosed.load()) {
        _NotifyWorkStatus(KoDeviceWork_LinkLost);
    }
}
