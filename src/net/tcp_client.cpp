#include "net/tcp_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <new>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tarsa/base/log.h"

namespace {

const int c_nRecvBufferBytes = 4194304;      // SO_RCVBUF asked for at connect
const unsigned int c_nLoseDataChunk = 1500;  // bytes dropped per read in lose-data mode
const int c_nWaitMilliseconds = 1000;        // each readiness wait; also the stop-event poll period
const int c_nRecvThreadPriority = 4;
const int c_nStopPollMilliseconds = 50;       // stop-event poll period while draining a burst
const uint32_t c_nProtocolMarkerField = 128;  // size of the head and tail marker fields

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

// Bytes of a frame kept in the header buffer: the head marker and the length field.
uint32_t HeaderLength(SKoProtocolInfo const& info)
{
    const uint32_t lengthEnd = info.nLengthOffset + info.nLengthSize;
    return lengthEnd > info.nHeadLength ? lengthEnd : info.nHeadLength;
}

uint32_t ReadLengthField(SKoProtocolInfo const& info, unsigned char const* header)
{
    unsigned char const* field = header + info.nLengthOffset;
    uint32_t value = 0;
    if (info.bNetworkOrder != 0) {
        for (uint32_t i = 0; i < info.nLengthSize; ++i) {
            value = (value << 8) | field[i];
        }
    } else {
        for (uint32_t i = 0; i < info.nLengthSize; ++i) {
            value |= static_cast<uint32_t>(field[i]) << (8 * i);
        }
    }
    return value;
}

bool IsRetryable(int error)
{
    return error == EINTR || error == EAGAIN || error == EWOULDBLOCK;
}

// What the receive thread holds between reads.
struct SRecvState {
    bool bBody = false;  // false: collecting the header; true: receiving into the block
    uint32_t nReceived = 0;
    unsigned char header[c_nKoTCPHeaderBufferSize] = {};
    uint32_t nTotal = 0;
    uint32_t nBodyDue = 0;
    IKoMemBlock* pBlock = nullptr;
    unsigned char* pData = nullptr;

    void DropBlock()
    {
        if (pBlock != nullptr) {
            pBlock->UnLockMemory();
            KoSafeRelease(&pBlock);
        }
        pData = nullptr;
    }
    void Reset()
    {
        DropBlock();
        bBody = false;
        nReceived = 0;
        nTotal = 0;
        nBodyDue = 0;
        std::memset(header, 0, sizeof(header));
    }
};

// Keeps the received header bytes from the first place where the head marker
// (or, at the end of the bytes, the start of it) lies; drops everything before.
void Resynchronise(SRecvState& state, SKoProtocolInfo const& info)
{
    for (uint32_t position = 1; position < state.nReceived; ++position) {
        const uint32_t remaining = state.nReceived - position;
        const uint32_t compared = remaining < info.nHeadLength ? remaining : info.nHeadLength;
        if (std::memcmp(state.header + position, info.szHead, compared) == 0) {
            std::memmove(state.header, state.header + position, remaining);
            state.nReceived = remaining;
            return;
        }
    }
    state.nReceived = 0;
}

}  // namespace

SKoProtocolInfo CKoTCPClient::DefaultProtocol()
{
    SKoProtocolInfo info;
    std::memset(&info, 0, sizeof(info));
    std::memcpy(info.szHead, "cmds", 4);
    std::memcpy(info.szTail, "cmde", 4);
    info.nHeadLength = 4;
    info.nTailLength = 4;
    info.nLengthOffset = 16;
    info.nLengthSize = 4;
    info.bWholeLength = 0;
    info.bNetworkOrder = 0;
    return info;
}

bool CKoTCPClient::IsUsableProtocol(SKoProtocolInfo const& info)
{
    if (info.nLengthSize != 2 && info.nLengthSize != 4) {
        return false;
    }
    if (info.nHeadLength > c_nKoTCPHeaderBufferSize || info.nTailLength > c_nProtocolMarkerField) {
        return false;
    }
    const uint64_t lengthEnd = static_cast<uint64_t>(info.nLengthOffset) + info.nLengthSize;
    return lengthEnd <= c_nKoTCPHeaderBufferSize;
}

bool CKoTCPClient::CreateInstance(IKoRandomMemBlockPool* pool, IKoTCPClient** client)
{
    if (client == nullptr) {
        return false;
    }
    CKoTCPClient* created = new (std::nothrow) CKoTCPClient();
    if (created != nullptr && !created->_Init(pool)) {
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
    KoSafeRelease(&m_pPool);
}

bool CKoTCPClient::_Init(IKoRandomMemBlockPool* pool)
{
    if (pool == nullptr) {
        return false;
    }
    m_sProtocol = DefaultProtocol();
    m_pPool = pool;
    m_pPool->AddRef();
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
    KoLogUtils::PrintLog(KoLogUtils::c_nLogInfo, "CONNETCT device ip : %s\n", address);

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    peer.sin_addr = parsed;
    const int result = connect(socketFd, reinterpret_cast<sockaddr const*>(&peer), sizeof(peer));
    if (result != 0) {
        const int error = errno;
        KoLogUtils::PrintLog(KoLogUtils::c_nLogInfo, "[%d] connected fd = %d  nRet = %d errno : %d str : %s\n", 47,
                             socketFd, result, error, std::strerror(error));
        close(socketFd);
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "_connet error\n");
        return false;
    }

    m_pNotify = notify;
    m_bBrokenReported.store(false);
    m_nSocket.store(socketFd);

    // Without its receive thread the connection would look open but never
    // deliver a frame: close it and report the connect as failed.
    IKoThread* thread = nullptr;
    if (!KoKernel::KoCreateThread(&thread, 0xFFFFFFFFu) || thread == nullptr ||
        !thread->Start(&CKoTCPClient::_RecvThreadProc, "KoTCPRecv", this)) {
        KoSafeRelease(&thread);
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Create TCP Recv Thread Failed\n");
        m_nSocket.store(-1);
        close(socketFd);
        return false;
    }
    thread->SetPriority(c_nRecvThreadPriority);
    if (!thread->Run(0)) {
        KoSafeRelease(&thread);
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Create TCP Recv Thread Failed\n");
        m_nSocket.store(-1);
        close(socketFd);
        return false;
    }
    m_pRecvThread = thread;
    return true;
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
    block->AddRef();
    IKoMemBlock::SKoLockMemory locked{};
    bool sent = false;
    if (block->LockMemory(locked)) {
        sent = (locked.pData == nullptr || locked.nLength == 0) ? true : _SendBytes(locked.pData, locked.nLength);
        block->UnLockMemory();
    }
    block->Release();
    return sent;
}

bool CKoTCPClient::_SendBytes(unsigned char const* data, unsigned int length)
{
    const int socketFd = m_nSocket.load();
    unsigned int sent = 0;
    bool failed = false;
    while (sent < length) {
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
        // MSG_NOSIGNAL: a peer that has closed the connection makes the send
        // fail with EPIPE instead of ending the process with SIGPIPE.
        const ssize_t result = send(socketFd, data + sent, length - sent, MSG_NOSIGNAL);
        if (result < 0 && IsRetryable(errno)) {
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
    if (m_pRecvThread != nullptr) {
        // The stop event first, then the shutdown wakes the thread from its
        // readiness wait, so that it sees the stop without a second's delay
        // (and does not take the shutdown for a broken connection).
        m_pRecvThread->Stop();
        shutdown(socketFd, SHUT_RDWR);
        m_pRecvThread->Wait(2000);
        KoSafeRelease(&m_pRecvThread);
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

unsigned int CKoTCPClient::_RecvThreadProc(void* user, IKoEvent* stopEvent)
{
    static_cast<CKoTCPClient*>(user)->_RecvLoop(stopEvent);
    KoLogUtils::PrintLog(KoLogUtils::c_nLogInfo, "Exit TCP Recv");
    return 0;
}

void CKoTCPClient::_RecvLoop(IKoEvent* stopEvent)
{
    const int socketFd = m_nSocket.load();
    SRecvState state;
    SKoProtocolInfo info = _CurrentProtocol();
    uint32_t headerLength = HeaderLength(info);
    bool dataLeft = false;

    auto stopRequested = [stopEvent] { return stopEvent != nullptr && stopEvent->Wait(0); };
    // A failure seen after DisConnect asked the thread to stop (its shutdown
    // ends the stream) is the disconnect itself, not a broken connection.
    auto reportBroken = [&] {
        if (!stopRequested()) {
            _ReportBroken();
        }
    };
    // Polling the stop event costs a timed wait of the event, which is slow
    // next to a read: it is polled before every readiness wait and, while a
    // burst is drained without waiting, every c_nStopPollMilliseconds.
    auto lastStopPoll = std::chrono::steady_clock::now();

    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (!dataLeft || now - lastStopPoll >= std::chrono::milliseconds(c_nStopPollMilliseconds)) {
            lastStopPoll = now;
            if (stopRequested()) {
                KoLogUtils::PrintLog(KoLogUtils::c_nLogDebug, "Exit TCP Recv Thread");
                break;
            }
        }
        if (!dataLeft) {
            const int ready = WaitSocket(socketFd, POLLIN, c_nWaitMilliseconds);
            if (ready == 0) {
                continue;
            }
            if (ready < 0) {
                KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Broken Recv Select %d", ready);
                reportBroken();
                break;
            }
            if (stopRequested()) {
                KoLogUtils::PrintLog(KoLogUtils::c_nLogDebug, "Exit TCP Recv Thread");
                break;
            }
        }
        dataLeft = false;

        int available = 0;
        if (ioctl(socketFd, FIONREAD, &available) != 0) {
            KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Broken Recv Select %d", -1);
            reportBroken();
            break;
        }
        if (available <= 0) {
            // Readable without bytes: the peer closed the connection or the
            // socket failed. Starting over would spin on the closed socket.
            char probe = 0;
            const ssize_t peeked = recv(socketFd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
            if (peeked > 0 || (peeked < 0 && IsRetryable(errno))) {
                continue;
            }
            KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Broken Recv Closed %d", static_cast<int>(peeked));
            reportBroken();
            break;
        }

        if (m_nLoseData.load() != 0) {
            // A frame cut off half-way must not be completed with later bytes.
            state.Reset();
            unsigned char scratch[c_nLoseDataChunk];
            const ssize_t dropped = recv(socketFd, scratch, sizeof(scratch), 0);
            if (dropped < 0 && IsRetryable(errno)) {
                continue;
            }
            if (dropped <= 0) {
                KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Broken RecvLength %d", static_cast<int>(dropped));
                reportBroken();
                break;
            }
            dataLeft = dropped < available;
            continue;
        }

        if (!state.bBody) {
            if (state.nReceived == 0) {
                info = _CurrentProtocol();
                headerLength = HeaderLength(info);
            }
            const ssize_t result = recv(socketFd, state.header + state.nReceived, headerLength - state.nReceived, 0);
            if (result < 0 && IsRetryable(errno)) {
                continue;
            }
            if (result <= 0) {
                KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Broken RecvLength %d", static_cast<int>(result));
                reportBroken();
                break;
            }
            state.nReceived += static_cast<uint32_t>(result);
            dataLeft = result < available;
            if (state.nReceived < headerLength) {
                continue;
            }
            if (std::memcmp(state.header, info.szHead, info.nHeadLength) != 0) {
                Resynchronise(state, info);
                continue;
            }

            const uint32_t value = ReadLengthField(info, state.header);
            uint64_t total = 0;
            if (info.bWholeLength != 0) {
                total = value;
            } else {
                total = static_cast<uint64_t>(value) + info.nTailLength + headerLength;
            }
            if (total < headerLength || total > c_nKoTCPMaxFrameLength) {
                // Not a frame this client can hold: the stream cannot be
                // framed any further.
                KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Broken Frame Length %u", value);
                reportBroken();
                break;
            }
            state.nTotal = static_cast<uint32_t>(total);
            state.nBodyDue = state.nTotal - headerLength;

            IKoMemBlock::SKoLockMemory locked{};
            if (!m_pPool->Allocate(state.nTotal, &state.pBlock) || state.pBlock == nullptr) {
                state.pBlock = nullptr;
                KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Broken Recv Block %u", state.nTotal);
                reportBroken();
                break;
            }
            // The frame's receiver reads the block by its locked length: it must
            // be the frame's length exactly.
            if (!state.pBlock->LockMemory(locked) || locked.pData == nullptr || locked.nLength != state.nTotal) {
                KoSafeRelease(&state.pBlock);
                KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Broken Recv Block %u", state.nTotal);
                reportBroken();
                break;
            }
            state.pData = locked.pData;
            std::memcpy(state.pData, state.header, headerLength);
            state.nReceived = headerLength;
            state.bBody = true;
            if (state.nBodyDue != 0) {
                continue;
            }
        } else {
            const ssize_t result = recv(socketFd, state.pData + state.nReceived, state.nTotal - state.nReceived, 0);
            if (result < 0 && IsRetryable(errno)) {
                continue;
            }
            if (result <= 0) {
                KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Broken RecvLength %d", static_cast<int>(result));
                reportBroken();
                break;
            }
            dataLeft = result < available;
            state.nReceived += static_cast<uint32_t>(result);
            state.nBodyDue -= static_cast<uint32_t>(result);
            if (state.nBodyDue != 0) {
                continue;
            }
        }

        // The frame is complete.
        IKoMemBlock* frame = state.pBlock;
        state.pBlock = nullptr;
        frame->UnLockMemory();
        if (m_pNotify != nullptr) {
            m_pNotify->OnReceiveData(frame);
        }
        frame->Release();
        state.Reset();
    }
    state.Reset();
}

TARSA_EXTERN_C bool KoCreateTCPClient(IKoRandomMemBlockPool* pool, IKoTCPClient** client)
{
    return CKoTCPClient::CreateInstance(pool, client);
}
