// The UDP transfer: one socket on one card, with an optional receive thread.
#include "net/udp_transfer.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/interface_name.h"
#include "tarsa/base/log.h"
#include "tarsa/net/network_utils.h"

namespace {

const int c_nReceiveBufferBytes = 134217728;  // 128 MiB
const unsigned int c_nRunWaitMilliseconds = 2;  // only while paused
const unsigned int c_nStopWaitMilliseconds = 2000;

}  // namespace

bool KoCreateUDPTransfer(IKoUDPTransfer::EKoUDPType type, IKoUDPTransfer** transfer, bool flag)
{
    return CKoUDPTransfer::CreateInstance(type, flag, transfer);
}

bool CKoUDPTransfer::CreateInstance(IKoUDPTransfer::EKoUDPType type, bool flag, IKoUDPTransfer** transfer)
{
    if (transfer == nullptr) {
        return false;
    }
    CKoUDPTransfer* object = new (std::nothrow) CKoUDPTransfer(type, flag);
    if (object != nullptr && !object->_Init()) {
        KoSafeRelease(&object);
    }
    *transfer = object;
    return *transfer != nullptr;
}

CKoUDPTransfer::CKoUDPTransfer(IKoUDPTransfer::EKoUDPType type, bool flag)
    : m_eType(type), m_nFlag(flag ? 1u : 0u)
{
    std::memset(&m_sCard, 0, sizeof(m_sCard));
}

bool CKoUDPTransfer::_Init()
{
    m_nWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return m_nWakeFd >= 0 && KoKernel::KoCreateEvent(true, false, m_pRunEvent.Put()) &&
           KoKernel::KoCreateEvent(true, true, m_pIdleEvent.Put());
}

void CKoUDPTransfer::_WakeReceiver()
{
    const uint64_t one = 1;
    ssize_t ignored = ::write(m_nWakeFd, &one, sizeof(one));
    (void)ignored;  // a full counter wakes the receiver all the same
}

CKoUDPTransfer::~CKoUDPTransfer()
{
    DisConnect();  // the events go after it, with the members
    if (m_nWakeFd >= 0) {
        ::close(m_nWakeFd);
    }
}

bool CKoUDPTransfer::SetOption(SKoNetCardInfo const& card, unsigned int remotePort, unsigned int recvOption)
{
    // A port past 65535 would be cut to another port on the wire (65536 + 6679
    // to 6679): refused, as the TCP client refuses it.
    if (m_nSocket.load() >= 0 || remotePort > 65535) {
        return false;
    }
    m_sCard = card;
    m_sCard.szName[sizeof(m_sCard.szName) - 1] = '\0';
    m_nRemotePort = remotePort;
    m_nRecvOption = recvOption;
    return true;
}

bool CKoUDPTransfer::Connect(IKoUDPTransferNotify* notify)
{
    if (m_nSocket.load() >= 0) {
        return false;  // already connected: DisConnect first
    }
    const int s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s < 0) {
        return false;
    }
    if (m_eType == eKoUDPBroadcast) {
        const int on = 1;
        if (::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) {
            ::close(s);
            return false;
        }
    }
    int nonBlocking = 1;
    (void)::ioctl(s, FIONBIO, &nonBlocking);
    (void)::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &c_nReceiveBufferBytes, sizeof(c_nReceiveBufferBytes));

    const bool receiving = m_nRecvOption != c_nKoUDPSendOnly;
    if (receiving) {
        ifreq request;
        KoCopyInterfaceName(request.ifr_name, m_sCard.szName);
        if (::setsockopt(s, SOL_SOCKET, SO_BINDTODEVICE, &request, sizeof(request)) == 0) {
            KoLogUtils::PrintLog(KoLogUtils::c_nLogInfo, "Bind NetCard %s \r\n", m_sCard.szName);
            m_nBound = 1;
        }
    }
    // The notify is in place before the receive thread can deliver.
    m_pNotify = notify;
    m_nSocket = s;
    if (receiving && KoKernel::KoCreateThread(m_pRecvThread.Put(), 0xFFFFFFFFu)) {
        if (m_pRecvThread->Start(_RecvThreadProc, "UDPRecv", this) && m_pRecvThread->Run(0)) {
            m_pRunEvent->Set();
        } else {
            m_pRecvThread.Reset();
        }
    }
    return true;
}

bool CKoUDPTransfer::DisConnect()
{
    if (m_nSocket.load() < 0) {
        return true;
    }
    m_pRunEvent->Reset();
    if (m_pRecvThread) {
        m_pRecvThread->Stop();
        _WakeReceiver();
        m_pRecvThread->Wait(c_nStopWaitMilliseconds);
        m_pRecvThread.Reset();  // joins a thread that outlived the wait
    }
    ::close(m_nSocket.exchange(-1));
    m_pIdleEvent->Set();
    m_pRunEvent->Reset();
    m_pNotify = nullptr;
    m_nBound = 0;
    return true;
}

void CKoUDPTransfer::ResetNetCardInfo()
{
    m_pRunEvent->Reset();
    _WakeReceiver();
    m_pIdleEvent->Wait(c_nKoInfinite);
    m_pRunEvent->Set();
}

bool CKoUDPTransfer::IsConnect() { return m_nSocket.load() >= 0; }

bool CKoUDPTransfer::IsBindLocalNetWork() { return m_nBound.load() != 0; }

bool CKoUDPTransfer::SendData(unsigned char* data, unsigned int length)
{
    if (m_nSocket.load() < 0 || m_nRemotePort == 0) {
        return false;
    }
    unsigned char broadcast[4];
    CalcBroadCastIP(m_sCard.byIP, m_sCard.byMask, broadcast);
    char text[16];
    IPByte2String(broadcast, text);
    return _SendTo(text, data, length);
}

bool CKoUDPTransfer::SendData(char const* ip, unsigned char* data, unsigned int length)
{
    if (m_nSocket.load() < 0 || m_nRemotePort == 0 || ip == nullptr) {
        return false;
    }
    return _SendTo(ip, data, length);
}

bool CKoUDPTransfer::_SendTo(char const* ip, unsigned char const* data, unsigned int length)
{
    sockaddr_in target;
    std::memset(&target, 0, sizeof(target));
    target.sin_family = AF_INET;
    // inet_aton, not inet_addr: inet_addr answers 255.255.255.255 for a text
    // that is no address, which a broadcast socket would send to everyone.
    if (::inet_aton(ip, &target.sin_addr) == 0) {
        return false;
    }
    target.sin_port = htons(static_cast<uint16_t>(m_nRemotePort));
    if (data == nullptr) {
        length = 0;
    }
    // A datagram goes out whole or not at all; the loop covers a short count.
    unsigned int sent = 0;
    do {
        const ssize_t result = ::sendto(m_nSocket.load(), data + sent, length - sent, MSG_NOSIGNAL,
                                        reinterpret_cast<sockaddr*>(&target), sizeof(target));
        if (result < 0) {
            return false;
        }
        sent += static_cast<unsigned int>(result);
    } while (sent < length);
    return true;
}

unsigned int CKoUDPTransfer::_RecvThreadProc(void* user, IKoEvent* stopEvent)
{
    static_cast<CKoUDPTransfer*>(user)->_RecvLoop(stopEvent);
    return 0;
}

void CKoUDPTransfer::_RecvLoop(IKoEvent* stopEvent)
{
    while (!stopEvent->Wait(0)) {
        if (!m_pRunEvent->Wait(c_nRunWaitMilliseconds)) {
            m_pIdleEvent->Set();
            continue;
        }
        m_pIdleEvent->Reset();
        const int s = m_nSocket.load();
        if (s < 0) {
            continue;
        }
        // One blocking poll on the socket and the wake descriptor, which
        // DisConnect and a pause write: no periodic wake-ups while idle.
        // poll, not select: a select set cannot hold a descriptor above
        // FD_SETSIZE, which a host with many files open hands out.
        pollfd waits[2] = {{s, POLLIN, 0}, {m_nWakeFd, POLLIN, 0}};
        const int ready = ::poll(waits, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if ((waits[1].revents & POLLIN) != 0) {
            uint64_t count = 0;
            ssize_t ignored = ::read(m_nWakeFd, &count, sizeof(count));
            (void)ignored;
            continue;  // the loop's head sees the stop or the pause
        }
        if ((waits[0].revents & POLLNVAL) != 0) {
            break;
        }
        if ((waits[0].revents & (POLLIN | POLLERR)) == 0) {
            continue;
        }
        unsigned char buffer[c_nKoUDPMaxDatagram];
        std::memset(buffer, 0, sizeof(buffer));
        sockaddr_in sender;
        std::memset(&sender, 0, sizeof(sender));
        socklen_t senderLength = sizeof(sender);
        const ssize_t received =
            ::recvfrom(s, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (received < 0) {
            // Readiness can be spurious on a non-blocking socket: only a real
            // failure ends the thread.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                continue;
            }
            break;
        }
        IKoUDPTransferNotify* notify = m_pNotify.load();
        if (received == 0 || notify == nullptr) {
            continue;
        }
        IKoUDPTransferNotify::SKoHostInfo host;
        std::memset(&host, 0, sizeof(host));
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &sender.sin_addr, text, sizeof(text));
        _kostrcpy(host.szIP, sizeof(host.szIP), text);
        host.szIP[sizeof(host.szIP) - 1] = '\0';
        host.nPort = sender.sin_port;
        IKoUDPTransferNotify::SKoReplyMsg reply;
        std::memset(&reply, 0, sizeof(reply));
        notify->OnReceiveMsg(buffer, static_cast<int>(received), host, m_sCard, reply);
    }
    m_pIdleEvent->Set();
}
