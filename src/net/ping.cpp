// The ICMP echo test.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "net/socket_handle.h"
#include "tarsa/net/network_utils.h"

namespace {

const unsigned char c_nEchoRequest = 8;
const unsigned char c_nEchoReply = 0;

// The Internet checksum (RFC 1071) over an even number of bytes.
uint16_t InternetChecksum(unsigned char const* data, size_t size)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2) {
        uint16_t word;
        std::memcpy(&word, data + i, 2);
        sum += word;
    }
    while ((sum >> 16) != 0) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint16_t>(~sum);
}

// Whether a received packet (IPv4 header, then ICMP) is the echo reply that
// carries the identifier. The raw socket sees every ICMP packet of the host,
// our own request included when it goes to a local address, so the type is
// checked as well as the identifier.
bool IsEchoReply(unsigned char const* packet, size_t size, uint16_t identifier)
{
    if (size < 20) {
        return false;
    }
    const size_t headerLength = static_cast<size_t>(packet[0] & 0x0F) * 4;
    if (headerLength < 20 || size < headerLength + 8) {
        return false;
    }
    unsigned char const* icmp = packet + headerLength;
    uint16_t received;
    std::memcpy(&received, icmp + 4, 2);
    return icmp[0] == c_nEchoReply && received == identifier;
}

}  // namespace

bool Ping(unsigned char const* ip, unsigned int timeoutSeconds)
{
    if (ip == nullptr) {
        return false;
    }
    CKoSocketHandle socket(::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP));
    if (!socket.IsOpen()) {
        return false;
    }

    const uint16_t identifier = static_cast<uint16_t>(std::rand() % 65535);
    unsigned char request[8] = {c_nEchoRequest, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(request + 4, &identifier, 2);  // host byte order, as the device tools send it
    const uint16_t checksum = InternetChecksum(request, sizeof(request));
    std::memcpy(request + 2, &checksum, 2);

    sockaddr_in target;
    std::memset(&target, 0, sizeof(target));
    target.sin_family = AF_INET;
    std::memcpy(&target.sin_addr.s_addr, ip, 4);
    if (::sendto(socket.Get(), request, sizeof(request), 0, reinterpret_cast<sockaddr*>(&target), sizeof(target)) <
        0) {
        return false;
    }

    // Other ICMP traffic may arrive first: keep reading until the reply or
    // the end of the time-out.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        const long long left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // poll takes an int: a longer time-out (from about 24.8 days) is
        // waited in slices, never cut to what the int would wrap to.
        const int slice = left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
        pollfd readable = {socket.Get(), POLLIN, 0};
        const int ready = ::poll(&readable, 1, slice);
        if (ready < 0 || (ready == 0 && left <= INT_MAX)) {
            return false;
        }
        if (ready == 0) {
            continue;
        }
        unsigned char packet[1024];
        const ssize_t received = ::recv(socket.Get(), packet, sizeof(packet), 0);
        if (received < 0) {
            return false;
        }
        if (IsEchoReply(packet, static_cast<size_t>(received), identifier)) {
            return true;
        }
    }
}
