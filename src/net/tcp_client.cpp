#include "net/tcp_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <vector>

#include "foundation/ko_ref.h"
#include "foundation/no_throw.h"
#include "net/frame_cutter.h"
#include "net/socket_wait.h"
#include "net/tcp_read_state.h"
#include "tarsa/base/log.h"
#include "tarsa/status.h"

namespace {

const int c_nRecvBufferBytes = 4194304;  // SO_RCVBUF asked for at connect
const int c_nWaitMilliseconds = 1000;    // a send's longest wait for room
const int c_nRecvThreadPriority = 4;

}  // namespace

SKoProtocolInfo CKoTCPClient::DefaultProtocol() { return CKoFrameCutter::DefaultProtocol(); }

bool CKoTCPClient::IsUsableProtocol(SKoProtocolInfo const& info) { return CKoFrameCutter::IsUsableProtocol(info); }

bool CKoTCPClient::CreateInstance(IKoRandomMemBlockPool* pool, IKoTCPClient** client)
{
    if (client == nullptr) {
        return false;
    }
    // The members' own allocations may fail in the constructor or in _Init.
    CKoTCPClient* created = KoCallNoThrow<CKoTCPClient*>(nullptr, [] { return new CKoTCPClient(); });
    if (created != nullptr && !KoCallNoThrow(false, [&] { return created->_Init(pool); })) {
        created->Release();
        created = nullptr;
    }
    *client = created;
    return created != nullptr;
}

CKoTCPClient::CKoTCPClient() : m_sProtocol(DefaultProtocol())
{
    std::memset(m_szLocalAddr, 0, sizeof(m_szLocalAddr));
}

CKoTCPClient::~CKoTCPClient()
{
    DisConnect();
}

bool CKoTCPClient::_Init(IKoRandomMemBlockPool* pool)
{
    if (pool == nullptr) {
        return false;
    }
    m_sProtocol = DefaultProtocol();
    m_pPool = KoRef<IKoRandomMemBlockPool>::Share(pool);
    return true;
}

void CKoTCPClient::SetRecvProtocol(SKoProtocolInfo const& info)
{
    if (!IsUsableProtocol(info)) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError,
                             "TCP Recv Protocol Refused: head %u length field %u+%u exceeds %u bytes\n",
                             info.nHeadLength, info.nLengthOffset, info.nLengthSize, c_nKoTCPHeaderBufferSize);
        return;
    }
    std::lock_guard<std::mutex> guard(m_protocolLock);
    m_sProtocol = info;
}

SKoProtocolInfo CKoTCPClient::_CurrentProtocol()
{
    std::lock_guard<std::mutex> guard(m_protocolLock);
    return m_sProtocol;
}

bool CKoTCPClient::Connect(char const* address, unsigned int port, IKoTCPClientNotify* notify)
{
    if (m_nSocket.load() >= 0) {
        return true;
    }
    m_nLastConnectStatus.store(c_nKoConnectFailed);
    in_addr parsed{};
    if (address == nullptr || port > 65535 || inet_aton(address, &parsed) == 0) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "_connet error\n");
        return false;
    }
    const int socketFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socketFd < 0) {
        return false;
    }
    const int recvBuffer = c_nRecvBufferBytes;
    setsockopt(socketFd, SOL_SOCKET, SO_RCVBUF, &recvBuffer, sizeof(recvBuffer));
    // A command leaves in one send and waits for its reply: no frame is to
    // be held back for more bytes that will not come.
    const int noDelay = 1;
    setsockopt(socketFd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
    KoLogUtils::PrintLog(KoLogUtils::c_nLogInfo, "CONNETCT device ip : %s\n", address);

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    peer.sin_addr = parsed;
    const int connected = _ConnectSocket(socketFd, &peer, sizeof(peer));
    m_nLastConnectStatus.store(connected);
    if (connected != 0) {
        close(socketFd);
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "_connet error\n");
        return false;
    }
    _ApplyKeepAlive(socketFd);

    m_pNotify = notify;
    m_bBrokenReported.store(false);
    if (!_PrepareReading(socketFd)) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Create TCP Recv Thread Failed\n");
        close(socketFd);
        m_nLastConnectStatus.store(c_nKoConnectFailed);
        return false;
    }
    m_nSocket.store(socketFd);

    // Without its receive thread the connection would look open but never
    // deliver a frame: close it and report the connect as failed.
    KoRef<IKoThread> thread;
    if (!KoKernel::KoCreateThread(thread.Put(), 0xFFFFFFFFu) || !thread ||
        !thread->Start(&CKoTCPClient::_RecvThreadProc, "KoTCPRecv", this)) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Create TCP Recv Thread Failed\n");
        m_nSocket.store(-1);
        close(socketFd);
        m_nLastConnectStatus.store(c_nKoConnectFailed);
        return false;
    }
    thread->SetPriority(c_nRecvThreadPriority);
    if (!thread->Run(0)) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Create TCP Recv Thread Failed\n");
        m_nSocket.store(-1);
        close(socketFd);
        m_nLastConnectStatus.store(c_nKoConnectFailed);
        return false;
    }
    m_pRecvThread = std::move(thread);
    return true;
}

void CKoTCPClient::SetLinkOptions(SKoTCPLinkOptions const& options) { m_sLinkOptions = options; }

int CKoTCPClient::LastConnectStatus() { return m_nLastConnectStatus.load(); }

int CKoTCPClient::_ConnectSocket(int socketFd, void const* peer, unsigned int peerSize)
{
    sockaddr const* address = static_cast<sockaddr const*>(peer);
    const unsigned int timeOut = m_sLinkOptions.nConnectTimeOutMs;
    const int flags = fcntl(socketFd, F_GETFL, 0);
    // The system's own limit, or a socket that cannot be made non-blocking:
    // the plain blocking connect.
    if (timeOut == 0xFFFFFFFFu || flags < 0 || fcntl(socketFd, F_SETFL, flags | O_NONBLOCK) != 0) {
        if (connect(socketFd, address, peerSize) == 0) {
            return 0;
        }
        return _ConnectFailed(socketFd, errno);
    }
    int error = 0;
    if (connect(socketFd, address, peerSize) != 0) {
        error = errno;
    }
    if (error == EINPROGRESS || error == EINTR) {
        // The wait is measured from here to its deadline, whatever wakes poll early.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeOut);
        error = ETIMEDOUT;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            pollfd entry{};
            entry.fd = socketFd;
            entry.events = POLLOUT;
            const int ready = poll(&entry, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready < 0) {
                error = errno;
                break;
            }
            if (ready == 0) {
                continue;  // the loop's deadline check ends it
            }
            int soError = 0;
            socklen_t size = sizeof(soError);
            error = getsockopt(socketFd, SOL_SOCKET, SO_ERROR, &soError, &size) != 0 ? errno : soError;
            break;
        }
    }
    // The rest of the client works on a blocking socket with readiness waits.
    fcntl(socketFd, F_SETFL, flags);
    if (error == 0) {
        return 0;
    }
    return _ConnectFailed(socketFd, error);
}

int CKoTCPClient::_ConnectFailed(int socketFd, int error)
{
    // A connect that ran out of time reads as one the system timed out.
    KoLogUtils::PrintLog(KoLogUtils::c_nLogInfo, "[%d] connected fd = %d  nRet = %d errno : %d str : %s\n", 47,
                         socketFd, -1, error, std::strerror(error));
    return error == ETIMEDOUT ? c_nKoConnectTimedOut : c_nKoConnectFailed;
}

void CKoTCPClient::_ApplyKeepAlive(int socketFd)
{
    SKoTCPLinkOptions const& options = m_sLinkOptions;
    const int on = options.bKeepAlive ? 1 : 0;
    bool applied = setsockopt(socketFd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) == 0;
    if (options.bKeepAlive) {
        const int idle = static_cast<int>(options.nKeepIdleSeconds);
        const int interval = static_cast<int>(options.nKeepIntervalSeconds);
        const int count = static_cast<int>(options.nKeepCount);
        // Keepalive probes only an idle connection: data the host sent that
        // the device never acknowledges (a command into a pulled cable) is
        // bounded by the user time-out, set to the same total.
        const unsigned int userTimeOut = (options.nKeepIdleSeconds + options.nKeepIntervalSeconds * options.nKeepCount) * 1000u;
        applied = applied && setsockopt(socketFd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle)) == 0 &&
                  setsockopt(socketFd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval)) == 0 &&
                  setsockopt(socketFd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof(count)) == 0 &&
                  setsockopt(socketFd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeOut, sizeof(userTimeOut)) == 0;
    }
    if (!applied) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogWarning, "TCP keepalive not applied on fd %d: %s\n", socketFd,
                             std::strerror(errno));
    }
}

bool CKoTCPClient::SendData(unsigned char const* data, unsigned int length)
{
    if (m_nSocket.load() < 0) {
        return false;
    }
    if (data == nullptr || length == 0) {
        return true;
    }
    return _SendBytes(data, length);
}

bool CKoTCPClient::SendData(IKoMemBlock* block)
{
    if (block == nullptr || m_nSocket.load() < 0) {
        return false;
    }
    const KoRef<IKoMemBlock> held = KoRef<IKoMemBlock>::Share(block);
    KoLockedMemory locked(held.Get());
    if (!locked.Ok()) {
        return false;
    }
    // A lock that gives no bytes sends nothing and succeeds.
    return locked.Data() == nullptr || locked.Length() == 0 || _SendBytes(locked.Data(), locked.Length());
}

bool CKoTCPClient::_SendBytes(unsigned char const* data, unsigned int length)
{
    const int socketFd = m_nSocket.load();
    unsigned int sent = 0;
    bool failed = false;
    while (sent < length) {
        // The send is tried first and never blocks: a command's frame almost
        // always fits the socket's buffer, and the readiness wait it would
        // otherwise take first is a system call on every command's path.
        // MSG_NOSIGNAL: a peer that has closed the connection makes the send
        // fail with EPIPE instead of ending the process with SIGPIPE.
        const ssize_t result = send(socketFd, data + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (result < 0 && KoIsRetryable(errno)) {
            // The buffer is full: wait for room, at most c_nWaitMilliseconds.
            const int ready = KoWaitSocket(socketFd, POLLOUT, c_nWaitMilliseconds);
            if (ready < 0) {
                KoLogUtils::PrintLog(KoLogUtils::c_nLogDebug, "Broken Send %d", ready);
                failed = true;
                break;
            }
            if (ready == 0) {
                KoLogUtils::PrintLog(KoLogUtils::c_nLogDebug, "Broken Send TimeOut");
                failed = true;
                break;
            }
            continue;
        }
        if (result <= 0) {
            KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Broken send return %d", static_cast<int>(result));
            failed = true;
            break;
        }
        sent += static_cast<unsigned int>(result);
    }
    if (failed) {
        _ReportBroken();
    }
    return !failed;
}

void CKoTCPClient::DisConnect()
{
    const int socketFd = m_nSocket.load();
    if (socketFd < 0) {
        return;
    }
    // The stop first, then the shutdown wakes the reading thread (the
    // receive thread or a waiting caller) from its wait, so that it sees the
    // stop without a second's delay (and does not take the shutdown for a
    // broken connection).
    m_bReaderStop.store(true, std::memory_order_seq_cst);
    if (m_pRecvThread) {
        m_pRecvThread->Stop();
    }
    shutdown(socketFd, SHUT_RDWR);
    _WakeReceiveThread();  // wherever it waits away from the socket
    if (m_pRecvThread) {
        m_pRecvThread->Wait(2000);
        m_pRecvThread.Reset();
    }
    _AwaitCallerReader();
    m_nSocket.store(-1);
    close(socketFd);
}

bool CKoTCPClient::IsConnect()
{
    return m_nSocket.load() >= 0;
}

void CKoTCPClient::EnableLoseData(bool lose)
{
    m_nLoseData.store(lose ? 1u : 0u);
}

void CKoTCPClient::SetMaxFrameLength(uint32_t bytes) { m_nMaxFrameLength.store(bytes, std::memory_order_relaxed); }

SKoCutterCounts CKoTCPClient::GetCutterCounts()
{
    SKoCutterCounts counts;
    counts.nResyncEpisodes = m_nCutEpisodes.load(std::memory_order_relaxed);
    counts.nSkippedBytes = m_nCutSkippedBytes.load(std::memory_order_relaxed);
    counts.nFalseFrames = m_nCutFalseFrames.load(std::memory_order_relaxed);
    return counts;
}

char const* CKoTCPClient::GetLocalAddr()
{
    const int socketFd = m_nSocket.load();
    if (socketFd < 0) {
        return nullptr;
    }
    sockaddr_in local{};
    socklen_t size = sizeof(local);
    char text[INET_ADDRSTRLEN] = {};
    if (getsockname(socketFd, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET ||
        inet_ntop(AF_INET, &local.sin_addr, text, sizeof(text)) == nullptr) {
        return nullptr;
    }
    _kostrcpy(m_szLocalAddr, sizeof(m_szLocalAddr), text);
    return m_szLocalAddr;
}

void CKoTCPClient::_ReportBroken()
{
    if (!m_bBrokenReported.exchange(true) && m_pNotify != nullptr) {
        m_pNotify->OnSocketBroken(eKoNotifySocketBroken);
    }
}

void CKoTCPClient::_PublishCutterCounts(CKoFrameCutter const& cutter)
{
    m_nCutEpisodes.store(cutter.ResyncEpisodes(), std::memory_order_relaxed);
    m_nCutSkippedBytes.store(cutter.SkippedBytes(), std::memory_order_relaxed);
    m_nCutFalseFrames.store(cutter.FalseFrames(), std::memory_order_relaxed);
}

TARSA_EXTERN_C bool KoCreateTCPClient(IKoRandomMemBlockPool* pool, IKoTCPClient** client)
{
    return CKoTCPClient::CreateInstance(pool, client);
}
