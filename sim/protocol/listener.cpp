/*
 * Opens, polls and closes one IPv4 TCP listening socket, and picks random 127.x.y.z addresses so
 * that devices in parallel tests rarely collide. ListenOnFreeLoopback feeds such addresses to
 * Listen and uses the errno it reports to decide whether another try makes sense. Accept then
 * waits on the stored descriptor, where -1 means not listening. Close gives up the descriptor but
 * keeps address and port, so a caller can reopen the same endpoint.
 */
#include "sim/protocol/listener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace tarsasim {

std::string RandomLoopbackAddress()
{
    // random_device per call: parallel test processes must not share a sequence.
    std::random_device source;
    std::uniform_int_distribution<int> second(1, 254);
    std::uniform_int_distribution<int> third(0, 255);
    std::uniform_int_distribution<int> fourth(1, 254);
    return "127." + std::to_string(second(source)) + "." + std::to_string(third(source)) + "." +
           std::to_string(fourth(source));
}

Listener::~Listener()
{
    Close();
}

bool Listener::Listen(std::string const& ip, uint16_t port, std::string* error, int* errorNumber)
{
    Close();
    auto fail = [&](char const* what, int number) {
        if (error != nullptr) {
            *error = std::string(what) + " " + ip + ":" + std::to_string(port) + ": " + std::strerror(number);
        }
        if (errorNumber != nullptr) {
            *errorNumber = number;
        }
        return false;
    };
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // inet_pton takes numeric dotted addresses alone, so a host name such as "localhost" ends here
    // with EINVAL.
    if (inet_pton(AF_INET, ip.c_str(), &address.sin_addr) != 1) {
        return fail("bad address", EINVAL);
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return fail("socket", errno);
    }
    const int on = 1;
    // Lets the same address be bound again while connections of an earlier listener linger in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (bind(fd, reinterpret_cast<sockaddr const*>(&address), sizeof(address)) != 0) {
        // errno is saved before close, which may overwrite it.
        const int number = errno;
        close(fd);
        return fail("bind", number);
    }
    if (listen(fd, 8) != 0) {
        const int number = errno;
        close(fd);
        return fail("listen", number);
    }
    m_fd = fd;
    m_address = ip;
    m_port = port;
    return true;
}

bool Listener::ListenOnFreeLoopback(uint16_t port, std::string* error, int attempts)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        int number = 0;
        if (Listen(RandomLoopbackAddress(), port, error, &number)) {
            return true;
        }
        // Another address helps against a taken one, but not against, say, a lack of descriptors,
        // so other errors end the search at once.
        if (number != EADDRINUSE) {
            return false;
        }
    }
    return false;
}

int Listener::Accept(int milliseconds)
{
    if (m_fd < 0) {
        return -1;
    }
    pollfd entry{};
    entry.fd = m_fd;
    entry.events = POLLIN;
    const int ready = poll(&entry, 1, milliseconds);
    // A time-out gives 0 and an interrupted or failed poll -1; both read as "no connection", and
    // the caller simply calls again.
    if (ready <= 0 || (entry.revents & POLLIN) == 0) {
        return -1;
    }
    const int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
        // Small writes go out as their own segments, so split frames really
        // reach the host in pieces.
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    }
    return fd;
}

void Listener::Close()
{
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

}  // namespace tarsasim
