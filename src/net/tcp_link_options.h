// How a TCP client connects and keeps its connection watched: the connect
// time-out and TCP keepalive (SO_KEEPALIVE with TCP_KEEPIDLE, TCP_KEEPINTVL,
// TCP_KEEPCNT, and TCP_USER_TIMEOUT so data left unacknowledged breaks the
// link in the same time).
//
// IKoTCPClient's table is fixed, so the options come through a second
// interface that the plain client and every CKoTCPClientDecorator (which
// forwards to the client it wraps) implement; reach it with dynamic_cast
// before Connect. A client without it connects with its own defaults, which
// are these.
#pragma once

#include <cstdint>

struct SKoTCPLinkOptions {
    // 0xFFFFFFFF: the system's own limit (a blocking connect).
    unsigned int nConnectTimeOutMs = 3000;
    bool bKeepAlive = true;
    uint32_t nKeepIdleSeconds = 5;
    uint32_t nKeepIntervalSeconds = 1;
    uint32_t nKeepCount = 3;
};

class IKoTCPLinkOptions {
public:
    // Used by the next Connect; the caller's thread, before Connect.
    virtual void SetLinkOptions(SKoTCPLinkOptions const& options) = 0;
    // How the last Connect ended: 0, c_nKoConnectTimedOut, or
    // c_nKoConnectFailed (refused, unreachable, no socket, no thread).
    virtual int LastConnectStatus() = 0;

protected:
    ~IKoTCPLinkOptions() = default;
};

// Whether the calling thread is a TCP client's receive thread (the thread
// that delivers frames and a broken link to the client's notify): code
// called from there cannot join it.
bool KoIsTCPReceiveThread();
