// Sends every byte on a stream socket, for the tests' raw peers and hosts:
// false when the peer is gone (no SIGPIPE) or the socket failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <sys/types.h>
#include <vector>

namespace tarsa_test {

inline bool SendAll(int fd, std::vector<uint8_t> const& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace tarsa_test
