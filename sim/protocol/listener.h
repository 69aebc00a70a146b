// The simulated device's listening socket, and the loopback address
// allocator that gives each test its own device address.
#pragma once

#include <cstdint>
#include <string>

namespace tarsasim {

// A random address 127.x.y.z with x in 1..254, y in 0..255, z in 1..254:
// never 127.0.0.1, never a .0 or .255 host part.
std::string RandomLoopbackAddress();

// A listening IPv4 TCP socket (SO_REUSEADDR, close-on-exec).
class Listener {
public:
    Listener() = default;
    Listener(Listener const&) = delete;
    Listener& operator=(Listener const&) = delete;
    ~Listener();

    // Binds ip:port and listens. On failure `error` holds the reason and
    // `errorNumber` the errno (EADDRINUSE when another device has the address).
    bool Listen(std::string const& ip, uint16_t port, std::string* error = nullptr, int* errorNumber = nullptr);
    // Picks random loopback addresses until one binds on `port`, retrying on
    // EADDRINUSE (up to `attempts` addresses).
    bool ListenOnFreeLoopback(uint16_t port, std::string* error = nullptr, int attempts = 256);
    // Waits up to `milliseconds` for a connection; the accepted descriptor
    // (close-on-exec) or -1 on time-out or failure.
    int Accept(int milliseconds);
    void Close();

    bool IsListening() const { return m_fd >= 0; }
    std::string const& Address() const { return m_address; }
    uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    std::string m_address;
    uint16_t m_port = 0;
};

}  // namespace tarsasim
