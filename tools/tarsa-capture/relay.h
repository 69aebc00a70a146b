// A relay between the host library and the simulated device that keeps what
// passed: every chunk of the TCP streams (as it was read from the sender's
// socket, in the order of arrival) and every UDP datagram, with its time. The
// host talks to the relay's address as if it were the device's.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarsacapture {

struct RelayEvent {
    enum Kind { kConnect, kData, kClose, kDatagram };
    Kind kind = kData;
    double time = 0;          // seconds since the epoch
    bool fromHost = false;
    size_t connection = 0;    // TCP: 1 for the first connection, ...
    uint32_t hostIp = 0;      // the host's side, host byte order
    uint16_t hostPort = 0;
    std::vector<uint8_t> bytes;
};

class Relay {
public:
    Relay() = default;
    ~Relay();
    Relay(Relay const&) = delete;
    Relay& operator=(Relay const&) = delete;

    // Listens on relayIp:tcpPort and relayIp:udpPort and forwards to the same
    // ports of deviceIp.
    bool Start(std::string const& relayIp, std::string const& deviceIp, uint16_t tcpPort, uint16_t udpPort,
               std::string& error);
    void Stop();
    // True once `count` TCP connections have closed (within the time-out).
    bool WaitForClosed(size_t count, int timeoutMs) const;
    std::vector<RelayEvent> Events() const;

private:
    void _Run();
    void _Record(RelayEvent event);
    bool _Forward(int from, int to, bool fromHost);
    void _CloseConnection(bool hostFirst);

    int m_listen = -1;
    int m_udp = -1;       // relayIp:udpPort, the host's datagrams
    int m_udpDevice = -1; // towards deviceIp:udpPort
    int m_host = -1;
    int m_device = -1;
    uint32_t m_deviceIp = 0;
    uint16_t m_tcpPort = 0;
    uint16_t m_udpPort = 0;
    uint32_t m_hostIp = 0;
    uint16_t m_hostPort = 0;
    uint32_t m_udpHostIp = 0;
    uint16_t m_udpHostPort = 0;
    size_t m_connections = 0;
    size_t m_closed = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::vector<RelayEvent> m_events;
};

}  // namespace tarsacapture
