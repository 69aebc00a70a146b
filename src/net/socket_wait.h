// The readiness wait and the retry test the TCP client's send and receive
// sides share.
#pragma once

#include <cerrno>
#include <poll.h>

// Waits for the socket to become ready: > 0 ready, 0 time-out, < 0 failed
// (including a descriptor that is not open).
inline int KoWaitSocket(int socketFd, short events, int milliseconds)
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

inline bool KoIsRetryable(int error) { return error == EINTR || error == EAGAIN || error == EWOULDBLOCK; }
