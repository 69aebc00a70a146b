// The device's side of a TCP client test, byte by byte: a listening socket
// on a loopback address of its own, the one connection the client makes, and
// frames of the default framing built by hand (the layout the device uses).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "sim/protocol/listener.h"
#include "support/send_all.h"

namespace tcptest {

using Bytes = std::vector<uint8_t>;
const int kTimeoutMs = 10000;

// A frame of the default framing, built by hand (the layout the device uses).
inline Bytes CommandFrame(uint32_t uniqueId, Bytes const& payload, uint32_t lengthField)
{
    Bytes out = {'c', 'm', 'd', 's'};
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(uniqueId >> (8 * i)));
    out.insert(out.end(), {0x0C, 0x00, 0x04, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(lengthField >> (8 * i)));
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), {'c', 'm', 'd', 'e'});
    return out;
}

inline Bytes CommandFrame(uint32_t uniqueId, Bytes const& payload)
{
    return CommandFrame(uniqueId, payload, static_cast<uint32_t>(payload.size()));
}

inline Bytes Pattern(size_t size, uint8_t seed)
{
    Bytes out(size);
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(seed + i * 7);
    return out;
}

// The device side: a listening socket on its own loopback address and the
// one connection the client makes.
class RawPeer {
public:
    RawPeer() { EXPECT_TRUE(m_listener.ListenOnFreeLoopback(6677)); }
    ~RawPeer() { Close(); }
    char const* Address() const { return m_listener.Address().c_str(); }
    unsigned int Port() const { return m_listener.Port(); }
    bool Accept()
    {
        m_fd = m_listener.Accept(kTimeoutMs);
        if (m_fd >= 0) {
            const int on = 1;
            setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        }
        return m_fd >= 0;
    }
    // Whether another connection waits within the time.
    bool HasPendingConnection(int ms)
    {
        const int fd = m_listener.Accept(ms);
        if (fd >= 0) close(fd);
        return fd >= 0;
    }
    bool Send(Bytes const& bytes) { return tarsa_test::SendAll(m_fd, bytes); }
    // One write per `chunk` bytes, with a short pause so they travel as
    // separate segments.
    bool SendInPieces(Bytes const& bytes, size_t chunk)
    {
        for (size_t offset = 0; offset < bytes.size(); offset += chunk) {
            const size_t size = std::min(chunk, bytes.size() - offset);
            if (!Send(Bytes(bytes.begin() + offset, bytes.begin() + offset + size))) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Reads what the client sent until `size` bytes arrived or the time ran out.
    Bytes Receive(size_t size, int ms = kTimeoutMs)
    {
        Bytes out;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (out.size() < size && std::chrono::steady_clock::now() < deadline) {
            pollfd entry{m_fd, POLLIN, 0};
            if (poll(&entry, 1, 50) <= 0) continue;
            uint8_t buffer[65536];
            const ssize_t n = recv(m_fd, buffer, std::min(sizeof(buffer), size - out.size()), 0);
            if (n <= 0) break;
            out.insert(out.end(), buffer, buffer + n);
        }
        return out;
    }
    // True when the client closed its end (recv returns 0) within the time.
    bool SeesClose(int ms = kTimeoutMs)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd entry{m_fd, POLLIN, 0};
            if (poll(&entry, 1, 50) <= 0) continue;
            uint8_t buffer[4096];
            const ssize_t n = recv(m_fd, buffer, sizeof(buffer), 0);
            if (n == 0) return true;
            if (n < 0) return errno == ECONNRESET;
        }
        return false;
    }
    void Close()
    {
        if (m_fd >= 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    int Fd() const { return m_fd; }

private:
    tarsasim::Listener m_listener;
    int m_fd = -1;
};

}  // namespace tcptest
