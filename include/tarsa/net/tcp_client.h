/// @file
/// The TCP connection to one device.
///
/// A client connects to an IPv4 address and port, sends byte buffers
/// synchronously on the caller's thread and runs one receive thread that cuts
/// the incoming byte stream into whole frames. Each frame is received into a
/// memory block of its exact size from the block pool and handed to the
/// registered IKoTCPClientNotify on the receive thread.
///
/// Frames are recognised by a head marker and a length field described by
/// SKoProtocolInfo; the default describes the command frame: "cmds", a 16-byte
/// identity, a 32-bit little-endian payload length at offset 16, the payload
/// and "cmde" (24 + N bytes for a payload of N bytes).
///
/// Lifecycle: created (not connected) -> connected (Connect succeeded, receive
/// thread running) -> broken (OnSocketBroken was reported once and the receive
/// thread ended; IsConnect still reports true) -> disconnected (DisConnect or
/// destruction). A client connects at most once per Connect; make a new client
/// to reconnect.
#pragma once

#include <cstdint>

#include "tarsa/base/mem_block.h"
#include "tarsa/export.h"
#include "tarsa/unknown.h"

/// Why the connection failed; the client reports 1 for every failure it
/// detects (a failed wait, a failed or closed receive, a failed send, a stream
/// that cannot be framed).
enum EKoNotifySocketFailed {
    eKoNotifySocketBroken = 1,
};

/// The receive thread keeps the first bytes of each frame in a header buffer of
/// this size: the head marker and the length field must fit into it.
static const unsigned int c_nKoTCPHeaderBufferSize = 100;

/// Largest frame the receive thread accepts. A length field announcing more (or
/// less than the header and tail together) is taken as a damaged header: the
/// client skips it and searches on for the next head marker; nothing is
/// allocated for it.
static const unsigned int c_nKoTCPMaxFrameLength = 64u * 1024u * 1024u;

/// The receive framing.
struct SKoProtocolInfo {
    unsigned char szHead[128];  ///< head marker; the first nHeadLength bytes are used
    /// tail marker: a frame must end with its first nTailLength bytes; a
    /// header whose frame does not is taken as damaged, and the bytes after
    /// its first are searched again for frames (0 = no tail, not checked)
    unsigned char szTail[128];
    uint32_t nHeadLength;       ///< bytes of the head marker
    uint32_t nTailLength;       ///< bytes of the tail marker
    uint32_t nLengthOffset;     ///< offset of the length field from the start of the frame
    uint32_t nLengthSize;       ///< size of the length field: 2 or 4
    uint8_t bWholeLength;       ///< 1: the length field counts the whole frame; 0: the payload only
    uint8_t bNetworkOrder;      ///< 1: the length field is big-endian; 0: little-endian
};

/// Implemented by the user of a client; not counted: whoever registers it keeps
/// it alive while the client may call it (until DisConnect returns).
class TARSA_INTERFACE IKoTCPClientNotify {
public:
    /// 1: one whole frame. The client releases its own reference after the
    /// call; a receiver that keeps the block adds a reference. Runs on the
    /// receive thread: never call DisConnect of the same client from here.
    virtual void OnReceiveData(IKoMemBlock* block) = 0;
    /// 2: the connection failed (reported once per failure, always
    /// eKoNotifySocketBroken). From the receive path it runs on the receive
    /// thread, which then ends; from a failed send it runs on the sender.
    virtual void OnSocketBroken(EKoNotifySocketFailed reason) = 0;
    /// 3: part of the interface; the client never calls it.
    virtual bool CanUseCircleBuffer(unsigned char* buffer, unsigned int length) = 0;

protected:
    ~IKoTCPClientNotify() = default;
};

/// A TCP connection with a receive thread that cuts the byte stream into whole
/// frames, each delivered in one memory block to the notify sink on that thread
/// (made by KoCreateTCPClient). Sending may be done from any thread.
class TARSA_INTERFACE IKoTCPClient : public IKoUnknown {
public:
    /// 1: replaces the receive framing; it takes effect for the next frame the
    /// receive thread starts. A framing that cannot work (head marker or
    /// length field beyond the 100-byte header buffer or beyond the 128-byte
    /// marker field, a length field size other than 2 or 4) is refused: the
    /// previous framing stays and an error is logged.
    virtual void SetRecvProtocol(SKoProtocolInfo const& info) = 0;
    /// 2: connects (blocking) to a dotted IPv4 address and port and starts the
    /// receive thread. Returns true at once, without reconnecting, when the
    /// client is already connected.
    virtual bool Connect(char const* address, unsigned int port, IKoTCPClientNotify* notify) = 0;
    /// 3: sends all bytes on the caller's thread. False when not connected;
    /// true without sending for a null buffer or a length of 0. A failed send
    /// (also to a peer that has closed the connection: no SIGPIPE is raised)
    /// returns false and reports OnSocketBroken on the calling thread.
    virtual bool SendData(unsigned char const* data, unsigned int length) = 0;
    /// 4: sends the bytes of a block (holding a reference and its lock for the
    /// send). False for a null block or when not connected.
    virtual bool SendData(IKoMemBlock* block) = 0;
    /// 5: stops the receive thread (waiting at most 2000 ms) and closes the
    /// socket. Does nothing when not connected.
    virtual void DisConnect() = 0;
    /// 6: whether the socket is open (still true after a broken connection
    /// until DisConnect).
    virtual bool IsConnect() = 0;
    /// 7: true: received bytes are read and dropped, nothing is delivered.
    virtual void EnableLoseData(bool lose) = 0;
    /// 8: the local address of the connected socket as dotted IPv4 text, kept
    /// in the client until the next call; null when it cannot be read.
    virtual char const* GetLocalAddr() = 0;
};

/// Creates a client that takes its frame blocks from pool (one reference kept).
/// False for a null output or a null pool.
TARSA_EXTERN_C bool KoCreateTCPClient(IKoRandomMemBlockPool* pool, IKoTCPClient** client);
