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
#include "tarsa/base/log.h"
#include "tarsa/status.h"

namespace {

const int c_nRecvBufferBytes = 4194304;      // SO_RCVBUF asked for at connect
// Bytes that may follow the frame being received in the same read: the next
// frames of a command's reply (acknowledgement, begin, data, end) and the
// start of a large one. The rest of a large frame is read straight into its
// block, so at most this much of a frame is copied.
const uint32_t c_nStagingBytes = 16384;
// The longest frame read in place at a frame's start (a block of the last
// large frame's length, offered before its header is known): a wrong guess
// costs a copy of what the read put there, so the guess is bounded.
const uint32_t c_nInPlaceMaxBytes = 1u << 20;
const int c_nWaitMilliseconds = 1000;        // each readiness wait; also the stop-event poll period
const int c_nRecvThreadPriority = 4;
const int c_nStopPollMilliseconds = 50;       // stop-event poll period while draining a burst

// Waits for the socket to become ready: > 0 ready, 0 time-out, < 0 failed
// (including a descriptor that is not open).
int WaitSocket(int socketFd, short events, int milliseconds)
{
    pollfd entry{};
    entry.fd = socketFd;
    entry.events = events;
    for (;;) {
        const int result = poll(&entry, 1, milliseconds);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result > 0 && (entry.revents & POLLNVAL) != 0) {
            return -1;
        }
        return result;
    }
}

bool IsRetryable(int error)
{
    return error == EINTR || error == EAGAIN || error == EWOULDBLOCK;
}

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
        if (result < 0 && IsRetryable(errno)) {
            // The buffer is full: wait for room, at most c_nWaitMilliseconds.
            const int ready = WaitSocket(socketFd, POLLOUT, c_nWaitMilliseconds);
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
    if (m_pRecvThread) {
        // The stop event first, then the shutdown wakes the thread from its
        // readiness wait, so that it sees the stop without a second's delay
        // (and does not take the shutdown for a broken connection).
        m_pRecvThread->Stop();
        shutdown(socketFd, SHUT_RDWR);
        m_pRecvThread->Wait(2000);
        m_pRecvThread.Reset();
    }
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

namespace {
thread_local bool t_bTCPReceiveThread = false;
}

bool KoIsTCPReceiveThread() { return t_bTCPReceiveThread; }

unsigned int CKoTCPClient::_RecvThreadProc(void* user, IKoEvent* stopEvent)
{
    t_bTCPReceiveThread = true;
    static_cast<CKoTCPClient*>(user)->_RecvLoop(stopEvent);
    KoLogUtils::PrintLog(KoLogUtils::c_nLogInfo, "Exit TCP Recv");
    return 0;
}

void CKoTCPClient::_RecvLoop(IKoEvent* stopEvent)
{
    const int socketFd = m_nSocket.load();
    CKoFrameCutter cutter(m_pPool.Get());
    // Taken once for the connection; null when memory runs out, and then
    // each read takes only what the frame being received still lacks.
    std::vector<unsigned char> staging;
    KoCallNoThrow(false, [&staging] {
        staging.resize(c_nStagingBytes);
        return true;
    });
    const uint32_t stagingBytes = static_cast<uint32_t>(staging.size());
    bool dataLeft = false;

    auto stopRequested = [stopEvent] { return stopEvent != nullptr && stopEvent->Wait(0); };
    // Why the loop ended on a failure (null: it was asked to stop).
    char const* failure = nullptr;
    long long failureValue = 0;
    // Polling the stop event costs a timed wait of the event, which is slow
    // next to a read: it is polled before every readiness wait and, while a
    // burst is drained without waiting, every c_nStopPollMilliseconds.
    auto lastStopPoll = std::chrono::steady_clock::now();

    // The framing is taken at each frame's start, as set by then.
    auto startFrame = [&] {
        if (cutter.AtFrameStart()) {
            cutter.SetProtocol(_CurrentProtocol());
            cutter.SetMaxFrameLength(m_nMaxFrameLength.load(std::memory_order_relaxed));
        }
    };
    // Hands on every whole frame the cutter has, up to the bytes it needs next.
    // The length of the last frame longer than the staging buffer (0: none
    // yet): a frame's start is received in place into a block of it, `spare`,
    // which becomes the frame when the frame has that length (a stream's
    // profiles have), so one read takes a whole frame without a copy.
    uint32_t expected = 0;
    KoRef<IKoMemBlock> spare;
    uint32_t spareLength = 0;
    auto deliver = [&](CKoFrameCutter::EKoCutEvent event) {
        // A false frame's bytes are cut again: they may hold several frames.
        while (event == CKoFrameCutter::KoCut_Frame) {
            _PublishCutterCounts(cutter);
            const uint32_t length = cutter.FrameLength();
            if (length > stagingBytes && length <= c_nInPlaceMaxBytes) {
                expected = length;
            }
            const KoRef<IKoMemBlock> frame = KoRef<IKoMemBlock>::Adopt(cutter.TakeFrame());
            if (m_pNotify != nullptr) {
                try {
                    m_pNotify->OnReceiveData(frame.Get());
                } catch (std::bad_alloc const&) {
                    // The receive thread outlives an exhausted host: the frame is dropped.
                    KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "TCP Recv Out Of Memory, Frame Dropped");
                }
            }
            event = cutter.Next();
        }
        return event;
    };
    // Copies bytes through the cutter's areas as they open, handing on the
    // frames they complete.
    auto feed = [&](unsigned char const* bytes, uint32_t left, CKoFrameCutter::EKoCutEvent event) {
        while (left > 0 && event == CKoFrameCutter::KoCut_NeedMore) {
            startFrame();
            uint32_t room = 0;
            unsigned char* area = cutter.WriteArea(&room);
            if (area == nullptr || room == 0) {
                return CKoFrameCutter::KoCut_NoBlock;
            }
            const uint32_t count = left < room ? left : room;
            std::memcpy(area, bytes, count);
            bytes += count;
            left -= count;
            event = deliver(cutter.Commit(count));
        }
        return event;
    };

    // The wait for bytes is the read itself (one system call per readiness
    // instead of a poll and a read), bounded by a receive time-out so that
    // the stop event is still polled every c_nWaitMilliseconds; DisConnect's
    // shutdown ends a read in progress at once. A socket that refuses the
    // time-out, or a loop without its staging buffer, waits in poll first.
    const timeval readTimeOut{c_nWaitMilliseconds / 1000, (c_nWaitMilliseconds % 1000) * 1000};
    const bool waitInRead =
        stagingBytes > 0 && setsockopt(socketFd, SOL_SOCKET, SO_RCVTIMEO, &readTimeOut, sizeof(readTimeOut)) == 0;

    for (;;) {
        const bool waiting = !dataLeft;
        if (waiting) {
            if (stopRequested()) {
                break;
            }
        } else {
            const auto now = std::chrono::steady_clock::now();
            if (now - lastStopPoll >= std::chrono::milliseconds(c_nStopPollMilliseconds)) {
                lastStopPoll = now;
                if (stopRequested()) {
                    break;
                }
            }
        }
        if (waiting && !waitInRead) {
            const int ready = WaitSocket(socketFd, POLLIN, c_nWaitMilliseconds);
            if (ready == 0) {
                continue;
            }
            if (ready < 0) {
                failure = "Broken Recv Select";
                failureValue = ready;
                break;
            }
            if (stopRequested()) {
                break;
            }
        }

        // One read per readiness: the rest of the frame being received goes
        // straight into its block (or its header), what follows into the
        // staging buffer, from which the frames are cut. In lose-data mode
        // everything goes to the staging buffer and is dropped.
        bool lose = m_nLoseData.load() != 0;
        iovec parts[2] = {};
        int partCount = 0;
        uint32_t capacity = 0;
        if (lose) {
            // A frame cut off half-way must not be completed with later bytes.
            cutter.Reset();
        }
        // A wait at a frame's start reads into the staging buffer alone, and
        // the framing and the lose-data flag are taken once the bytes are
        // there: a change made during the wait applies to them, as it did
        // when the wait came before the read (only a header's few bytes are
        // copied for it).
        const bool waitInThisRead = waiting && waitInRead;
        const bool waitAtFrameStart = waitInThisRead && cutter.AtFrameStart();
        if (!lose && !waitAtFrameStart) {
            startFrame();
            unsigned char* area = cutter.WriteArea(&capacity);
            parts[partCount++] = iovec{area, capacity};
        }
        // The frame this wait ends, received in place (see `expected`).
        KoLockedMemory spareArea;
        uint32_t spareBytes = 0;
        if (!lose && waitAtFrameStart && expected > 0) {
            if (spare && spareLength != expected) {
                spare.Reset();
            }
            if (!spare) {
                KoCallNoThrow(false, [&] { return m_pPool->Allocate(expected, spare.Put()); });
                spareLength = expected;
            }
            if (spare && spareArea.Lock(spare.Get()) && spareArea.Data() != nullptr &&
                spareArea.Length() == expected) {
                parts[partCount++] = iovec{spareArea.Data(), expected};
                spareBytes = expected;
            } else {
                // No such block: frames are cut from the staging buffer
                // until the next long one sets a length again.
                spareArea.UnLock();
                spare.Reset();
                expected = 0;
            }
        }
        if (stagingBytes > 0) {
            parts[partCount++] = iovec{staging.data(), stagingBytes};
        }
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = static_cast<size_t>(partCount);
        const ssize_t result = recvmsg(socketFd, &message, waitInThisRead ? 0 : MSG_DONTWAIT);
        if (result < 0 && IsRetryable(errno)) {
            dataLeft = false;  // drained (or the wait timed out): wait again
            continue;
        }
        // A stop asked for during the wait ends the loop before its bytes
        // are handed on (the shutdown that follows it may let them through).
        if (waitInThisRead && stopRequested()) {
            break;
        }
        if (result <= 0) {
            // Readable without bytes: the peer closed the connection or the
            // socket failed.
            failure = result == 0 ? "Broken Recv Closed" : "Broken RecvLength";
            failureValue = result;
            break;
        }
        const uint32_t received = static_cast<uint32_t>(result);
        // A full read may have left bytes behind: read again before waiting.
        dataLeft = received == capacity + spareBytes + stagingBytes;
        if (waitInThisRead) {
            lose = m_nLoseData.load() != 0;
        }
        if (lose) {
            cutter.Reset();  // with the part of a frame this read may have added
            continue;
        }

        CKoFrameCutter::EKoCutEvent event = CKoFrameCutter::KoCut_NoBlock;
        try {
            const uint32_t direct = received < capacity ? received : capacity;
            event = deliver(cutter.Commit(direct));
            uint32_t left = received - direct;
            // The bytes read in place: the frame itself when its header says
            // so, else cut like staged bytes.
            const uint32_t inPlace = left < spareBytes ? left : spareBytes;
            if (inPlace > 0) {
                left -= inPlace;
                startFrame();
                spareArea.UnLock();
                CKoFrameCutter::EKoCutEvent adopted = CKoFrameCutter::KoCut_NeedMore;
                if (event == CKoFrameCutter::KoCut_NeedMore && cutter.Adopt(spare.Get(), inPlace, &adopted)) {
                    spare.Reset();  // the frame's now
                    event = deliver(adopted);
                } else if (spareArea.Lock(spare.Get()) && spareArea.Length() == spareBytes) {
                    event = feed(spareArea.Data(), inPlace, event);
                    spareArea.UnLock();
                } else {
                    event = CKoFrameCutter::KoCut_NoBlock;  // a block that no longer gives its bytes
                }
            }
            // The staged bytes, through the cutter's areas as they open.
            event = feed(staging.data(), left, event);
        } catch (std::bad_alloc const&) {
            // A pool that throws instead of refusing: no block either.
            event = CKoFrameCutter::KoCut_NoBlock;
        }
        _PublishCutterCounts(cutter);
        if (event == CKoFrameCutter::KoCut_NoBlock) {
            failure = "Broken Recv Block";
            failureValue = cutter.FrameLength();
            break;
        }
    }

    // A failure seen after DisConnect asked the thread to stop (its shutdown
    // ends the stream) is the disconnect itself, not a broken connection.
    if (failure != nullptr) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "%s %lld", failure, failureValue);
        if (!stopRequested()) {
            _ReportBroken();
        }
    } else {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogDebug, "Exit TCP Recv Thread");
    }
}

TARSA_EXTERN_C bool KoCreateTCPClient(IKoRandomMemBlockPool* pool, IKoTCPClient** client)
{
    return CKoTCPClient::CreateInstance(pool, client);
}
