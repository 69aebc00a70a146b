// A plain UDP socket on a loopback address, standing for the far end of a
// transfer in tests.
#pragma once

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarsa_test {

// Opens and binds an IPv4 datagram socket in the constructor and closes it in the destructor, so
// copying is deleted: two owners would close one descriptor twice. The constructor throws nothing
// on a failed bind; a test asks IsBound before it uses Port, Receive or SendTo.
class UdpPeer {
public:
    // Binds to address:port (port 0: one the system chooses).
    explicit UdpPeer(char const* address, uint16_t port = 0)
    {
        m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        const int on = 1;
        ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in local;
        std::memset(&local, 0, sizeof(local));
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        local.sin_addr.s_addr = ::inet_addr(address);
        m_bound = ::bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0;
        socklen_t length = sizeof(local);
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length);
        // Read back from the socket because with port 0 the number is known only after bind.
        m_port = ntohs(local.sin_port);
    }
    ~UdpPeer() { ::close(m_socket); }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    bool IsBound() const { return m_bound; }
    uint16_t Port() const { return m_port; }

    // Waits at most timeoutMs for one datagram; empty optional as false.
    bool Receive(std::vector<unsigned char>& data, sockaddr_in& from, int timeoutMs = 5000)
    {
        pollfd readable = {m_socket, POLLIN, 0};
        // Zero is a timeout and a negative value an error; both come back as false.
        if (::poll(&readable, 1, timeoutMs) <= 0) {
            return false;
        }
        // Larger than the biggest UDP payload over IPv4 (65507 bytes), so no datagram is cut
        // short.
        data.assign(65536, 0);
        socklen_t length = sizeof(from);
        const ssize_t got = ::recvfrom(m_socket, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (got < 0) {
            return false;
        }
        // An empty datagram is valid: got is 0, data ends up empty and the result is true.
        data.resize(static_cast<size_t>(got));
        return true;
    }

    bool SendTo(sockaddr_in const& to, void const* data, size_t size)
    {
        return ::sendto(m_socket, data, size, 0, reinterpret_cast<sockaddr const*>(&to), sizeof(to)) ==
               static_cast<ssize_t>(size);
    }

private:
    int m_socket = -1;
    bool m_bound = false;
    uint16_t m_port = 0;
};

}  // namespace tarsa_test
