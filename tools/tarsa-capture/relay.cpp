/*
 * Carries one TCP conversation at a time, and UDP datagrams, between a host and a device, and logs
 * each piece with its time before passing it on. Start opens the sockets and launches a thread on
 * _Run, which does the polling, accepting and forwarding. _Record appends to the log under m_lock,
 * the same lock Events and WaitForClosed take to read it from other threads. Stop must join that
 * thread before it closes the descriptors, which the thread uses without a lock. Start does not
 * clear the log or the counters, so they run on across restarts of one object.
 */
#include "relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace tarsacapture {

namespace {

double Now()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

sockaddr_in Address(uint32_t ip, uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(ip);
    address.sin_port = htons(port);
    return address;
}

// A stream socket may take fewer bytes than offered, so the loop goes on from where the last send
// ended: of 65536 bytes with 40000 taken, 25536 remain for the next pass. A count of 0 succeeds
// without a call.
bool SendAll(int fd, uint8_t const* bytes, size_t count)
{
    while (count > 0) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE
        // and by default end the process; with it the send fails and returns an error.
        const ssize_t sent = ::send(fd, bytes, count, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes += sent;
        count -= static_cast<size_t>(sent);
    }
    return true;
}

// Takes the descriptor by reference and sets it to -1, so a second call does nothing and cannot
// close an unrelated descriptor that has since received the same number.
void CloseFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

Relay::~Relay()
{
    Stop();
}

bool Relay::Start(std::string const& relayIp, std::string const& deviceIp, uint16_t tcpPort, uint16_t udpPort,
                  std::string& error)
{
    Stop();
    in_addr relay{};
    in_addr device{};
    // inet_pton returns 1 just for a well-formed dotted address, so host names are refused here,
    // before a socket exists.
    if (::inet_pton(AF_INET, relayIp.c_str(), &relay) != 1 || ::inet_pton(AF_INET, deviceIp.c_str(), &device) != 1) {
        error = "not IPv4 addresses: " + relayIp + ", " + deviceIp;
        return false;
    }
    m_deviceIp = ntohl(device.s_addr);
    m_tcpPort = tcpPort;
    m_udpPort = udpPort;
    const sockaddr_in tcpLocal = Address(ntohl(relay.s_addr), tcpPort);
    const sockaddr_in udpLocal = Address(ntohl(relay.s_addr), udpPort);
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    m_udpDevice = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    // Lets the bind below succeed while connections of an earlier run on this port are still in
    // TIME_WAIT.
    if (m_listen >= 0) {
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    }
    const sockaddr_in udpDevice = Address(m_deviceIp, udpPort);
    // The tests run left to right and stop at the first failure, so listen follows a successful
    // bind. Connecting the datagram socket sends nothing: it fixes the peer, so send needs no
    // address and datagrams from other senders are filtered out.
    if (m_listen < 0 || m_udp < 0 || m_udpDevice < 0 ||
        ::bind(m_listen, reinterpret_cast<sockaddr const*>(&tcpLocal), sizeof(tcpLocal)) != 0 ||
        ::listen(m_listen, 4) != 0 ||
        ::bind(m_udp, reinterpret_cast<sockaddr const*>(&udpLocal), sizeof(udpLocal)) != 0 ||
        ::connect(m_udpDevice, reinterpret_cast<sockaddr const*>(&udpDevice), sizeof(udpDevice)) != 0) {
        // The message is built before Stop, whose close calls could overwrite errno.
        error = "relay on " + relayIp + ": " + std::strerror(errno);
        Stop();
        return false;
    }
    // The Stop at the top left the flag raised; unless it is lowered before the thread starts,
    // _Run would return at once.
    m_stop = false;
    m_thread = std::thread([this] { _Run(); });
    return true;
}

void Relay::Stop()
{
    // _Run tests this flag between polls that wait at most 10 ms. A connection still open at this
    // point is closed without a kClose event.
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    CloseFd(m_host);
    CloseFd(m_device);
    CloseFd(m_listen);
    CloseFd(m_udp);
    CloseFd(m_udpDevice);
}

// Checks the count every 5 ms and gives up the lock before sleeping so that _Record can get in.
// The count is tested before the deadline, so a time-out of 0 still succeeds when enough
// connections have already closed. The steady clock keeps the wait unaffected by changes to the
// system time.
bool Relay::WaitForClosed(size_t count, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_closed >= count) {
                return true;
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<RelayEvent> Relay::Events() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events;
}

void Relay::_Record(RelayEvent event)
{
    event.time = Now();
    std::lock_guard<std::mutex> guard(m_lock);
    // The counter and the log change under one lock, so once WaitForClosed has seen a close,
    // Events already contains it.
    if (event.kind == RelayEvent::kClose) {
        ++m_closed;
    }
    m_events.push_back(std::move(event));
}

// Returns false when the connection should end: the sender closed (recv gives 0), reading failed,
// or the other side no longer takes data. The chunk is logged before it is sent, so it appears in
// the log even if the send fails.
bool Relay::_Forward(int from, int to, bool fromHost)
{
    uint8_t buffer[65536];
    const ssize_t got = ::recv(from, buffer, sizeof(buffer), 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    if (got <= 0) {
        return false;
    }
    RelayEvent event;
    event.kind = RelayEvent::kData;
    event.fromHost = fromHost;
    event.connection = m_connections;
    event.hostIp = m_hostIp;
    event.hostPort = m_hostPort;
    event.bytes.assign(buffer, buffer + got);
    _Record(std::move(event));
    return SendAll(to, buffer, static_cast<size_t>(got));
}

// An end on one side closes both sockets. hostFirst is the direction being served at that moment,
// which also covers a failed send to the opposite side. Setting m_host to -1 lets _Run accept the
// next connection.
void Relay::_CloseConnection(bool hostFirst)
{
    RelayEvent event;
    event.kind = RelayEvent::kClose;
    event.fromHost = hostFirst;
    event.connection = m_connections;
    event.hostIp = m_hostIp;
    event.hostPort = m_hostPort;
    CloseFd(m_host);
    CloseFd(m_device);
    _Record(std::move(event));
}

void Relay::_Run()
{
    while (!m_stop) {
        pollfd all[5];
        nfds_t count = 0;
        all[count++] = {m_listen, POLLIN, 0};
        all[count++] = {m_udp, POLLIN, 0};
        all[count++] = {m_udpDevice, POLLIN, 0};
        // m_host and m_device are set and cleared together, so one test covers both, and the array
        // never needs more than its five entries.
        if (m_host >= 0) {
            all[count++] = {m_host, POLLIN, 0};
            all[count++] = {m_device, POLLIN, 0};
        }
        if (::poll(all, count, 10) <= 0) {
            continue;
        }
        for (nfds_t i = 0; i < count; ++i) {
            // poll reports hang-ups and errors even though they were not requested; treating them
            // as readable lets the following recv return the end or the error.
            if ((all[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            const int fd = all[i].fd;
            // While a conversation is open this test fails and a new client stays in the listen
            // queue until _CloseConnection has run.
            if (fd == m_listen && m_host < 0) {
                sockaddr_in peer{};
                socklen_t size = sizeof(peer);
                const int host = ::accept4(m_listen, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
                if (host < 0) {
                    continue;
                }
                const int device = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const sockaddr_in target = Address(m_deviceIp, m_tcpPort);
                // The host has already been accepted, so if the device cannot be reached its
                // socket is closed again; no event is logged and no connection number is used up.
                if (device < 0 || ::connect(device, reinterpret_cast<sockaddr const*>(&target), sizeof(target)) != 0) {
                    ::close(host);
                    if (device >= 0) {
                        ::close(device);
                    }
                    continue;
                }
                m_host = host;
                m_device = device;
                m_hostIp = ntohl(peer.sin_addr.s_addr);
                m_hostPort = ntohs(peer.sin_port);
                ++m_connections;
                RelayEvent event;
                event.kind = RelayEvent::kConnect;
                event.fromHost = true;
                event.connection = m_connections;
                event.hostIp = m_hostIp;
                event.hostPort = m_hostPort;
                _Record(std::move(event));
                break;  // the set of sockets changed
            } else if (fd == m_udp) {
                uint8_t buffer[65536];
                sockaddr_in peer{};
                socklen_t size = sizeof(peer);
                const ssize_t got = ::recvfrom(m_udp, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&peer), &size);
                if (got < 0) {
                    continue;
                }
                // The latest sender becomes the address for the device's replies, so with two
                // hosts taking turns a reply goes to whichever sent last.
                m_udpHostIp = ntohl(peer.sin_addr.s_addr);
                m_udpHostPort = ntohs(peer.sin_port);
                RelayEvent event;
                event.kind = RelayEvent::kDatagram;
                event.fromHost = true;
                event.hostIp = m_udpHostIp;
                event.hostPort = m_udpHostPort;
                event.bytes.assign(buffer, buffer + got);
                _Record(std::move(event));
                ::send(m_udpDevice, buffer, static_cast<size_t>(got), MSG_NOSIGNAL);
            } else if (fd == m_udpDevice) {
                uint8_t buffer[65536];
                const ssize_t got = ::recv(m_udpDevice, buffer, sizeof(buffer), 0);
                // Port 0 means that no host has sent yet, so there is nowhere to deliver the
                // datagram. It is read first all the same, which takes it off the queue; otherwise
                // poll would report it again and again.
                if (got < 0 || m_udpHostPort == 0) {
                    continue;
                }
                RelayEvent event;
                event.kind = RelayEvent::kDatagram;
                event.fromHost = false;
                event.hostIp = m_udpHostIp;
                event.hostPort = m_udpHostPort;
                event.bytes.assign(buffer, buffer + got);
                _Record(std::move(event));
                const sockaddr_in host = Address(m_udpHostIp, m_udpHostPort);
                ::sendto(m_udp, buffer, static_cast<size_t>(got), MSG_NOSIGNAL, reinterpret_cast<sockaddr const*>(&host),
                         sizeof(host));
            } else if (fd == m_host && m_host >= 0) {
                if (!_Forward(m_host, m_device, true)) {
                    _CloseConnection(true);
                    // The remaining entries of the array may name the socket just closed, so the
                    // set is rebuilt before going on.
                    break;
                }
            } else if (fd == m_device && m_device >= 0) {
                if (!_Forward(m_device, m_host, false)) {
                    _CloseConnection(false);
                    break;
                }
            }
        }
    }
}

}  // namespace tarsacapture
