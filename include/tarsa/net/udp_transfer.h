/// @file
/// A UDP socket tied to one local network card.
///
/// A transfer sends datagrams to the broadcast address of its card's network
/// or to a given address, always to one remote port, and can run a receive
/// thread that hands every datagram it receives, with the sender and the
/// card, to an IKoUDPTransferNotify. Device discovery makes one transfer per
/// card.
///
/// Lifecycle: created -> configured (SetOption) -> connected (Connect: socket
/// open, receive thread running unless send-only) -> disconnected (DisConnect:
/// thread stopped, socket closed, notify cleared). SetOption is refused while
/// connected; a transfer can be configured and connected again afterwards.
#pragma once

#include <cstdint>

#include "tarsa/export.h"
#include "tarsa/net/net_card_info.h"
#include "tarsa/unknown.h"

/// Largest datagram the receive thread delivers; longer ones arrive cut.
static const unsigned int c_nKoUDPMaxDatagram = 1500;
/// Receive option of SetOption that makes a send-only transfer.
static const unsigned int c_nKoUDPSendOnly = 0xFFFFFFFFu;

/// Implemented by the receiver; not counted: whoever registers it keeps it
/// alive until DisConnect returns. With one transfer per card, a receiver
/// registered with several transfers is called from several threads at once
/// and serialises its own state.
class TARSA_INTERFACE IKoUDPTransferNotify {
public:
    /// The sender of a datagram.
    struct SKoHostInfo {
        char szIP[16];   ///< dotted IPv4 text, zero-terminated
        uint32_t nPort;  ///< the 16-bit port as it stands in the socket address (network byte order)
    };
    /// Handed to the receiver zero-filled; the transfer does not read it back.
    struct SKoReplyMsg {
        unsigned char byReserved[64];  ///< not read by the transfer
    };

    /// 1: one datagram (data valid only during the call), on the transfer's
    /// receive thread. The result is not used by the transfer.
    virtual int OnReceiveMsg(unsigned char const* data, int length, SKoHostInfo& host, SKoNetCardInfo& card,
                             SKoReplyMsg& reply) = 0;

protected:
    ~IKoUDPTransferNotify() = default;
};

/// A UDP socket bound to one network card, with a receive thread that hands
/// every datagram to its notify sink (made by KoCreateUDPTransfer). The sink is
/// called on that thread; the other operations may be called from any thread.
class TARSA_INTERFACE IKoUDPTransfer : public IKoUnknown {
public:
    /// The kind of socket the transfer opens.
    enum EKoUDPType : int32_t {
        eKoUDPNormal = 0,     ///< a plain datagram socket
        eKoUDPBroadcast = 1,  ///< broadcast permission set (SO_BROADCAST); used by discovery
    };

    /// 1: pauses the receive loop once: returns after the receive thread has
    /// stood idle since the call (at once when no thread runs), then lets it go on.
    virtual void ResetNetCardInfo() = 0;
    /// 2: the card, the remote port and the receive option (c_nKoUDPSendOnly: no
    /// receive thread; any other value: bind to the card by name and receive).
    /// False, nothing changed, while connected or for a port above 65535.
    virtual bool SetOption(SKoNetCardInfo const& card, unsigned int remotePort, unsigned int recvOption) = 0;
    /// 3: opens the socket (non-blocking, 128 MiB receive buffer), binds it to
    /// the card by name when receiving and starts the receive thread. Binding
    /// is best effort: without the privilege it needs the transfer works
    /// unbound (see IsBindLocalNetWork). No local port is bound: the system
    /// chooses the one it sends from and receives on. False when the socket
    /// cannot be opened, or when already connected (nothing changes then).
    virtual bool Connect(IKoUDPTransferNotify* notify) = 0;
    /// 4: sends to the broadcast address of the card's network and the remote
    /// port. False when not connected or the remote port is 0.
    virtual bool SendData(unsigned char* data, unsigned int length) = 0;
    /// 5: the same to a dotted IPv4 address; false also for a text that is no
    /// address (nothing is sent then).
    virtual bool SendData(char const* ip, unsigned char* data, unsigned int length) = 0;
    /// 6: stops the receive thread (waiting at most 2000 ms), closes the socket
    /// and forgets the notify. Always true.
    virtual bool DisConnect() = 0;
    /// 7: whether the socket was bound to the card.
    virtual bool IsBindLocalNetWork() = 0;
    /// 8: whether the socket is open.
    virtual bool IsConnect() = 0;
};

/// Creates a transfer of the given type. The flag is kept and has no effect.
TARSA_EXTERN_C bool KoCreateUDPTransfer(IKoUDPTransfer::EKoUDPType type, IKoUDPTransfer** transfer, bool flag);
