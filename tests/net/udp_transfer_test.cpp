// The UDP transfer over loopback (and a broadcast inside a private namespace).
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "net/udp_transfer.h"
#include "support/log_lines.h"
#include "support/net_namespace.h"
#include "support/udp_peer.h"
#include "tarsa/net/network_utils.h"

namespace {

using tarsa_test::UdpPeer;

// Builds a card description from texts. The MAC has fixed first and last bytes (02 and 42) and
// zeros between, so two cards made from the same arguments are equal byte for byte.
SKoNetCardInfo Card(char const* name, char const* ip, char const* mask)
{
    SKoNetCardInfo card;
    // The zero fill reaches the padding and the unused tail of szName too.
    // DeliversRepliesWithSenderAndCard compares a whole card with memcmp and would see random
    // bytes without it.
    std::memset(&card, 0, sizeof(card));
    std::snprintf(card.szName, sizeof(card.szName), "%s", name);
    IPString2Byte(ip, card.byIP);
    IPString2Byte(mask, card.byMask);
    card.byMAC[0] = 0x02;
    card.byMAC[5] = 0x42;
    return card;
}

// Collects what a transfer delivers.
class Receiver : public IKoUDPTransferNotify {
public:
    // Holds its own copies of what one callback was given, so a test can look at them after the
    // callback has returned.
    struct Datagram {
        std::vector<unsigned char> data;
        SKoHostInfo host;
        SKoNetCardInfo card;
        bool replyZeroed;
    };

    // Runs while the test thread may be waiting, so the list is touched only under m_lock. The
    // reply is inspected but never filled in.
    int OnReceiveMsg(unsigned char const* data, int length, SKoHostInfo& host, SKoNetCardInfo& card,
                     SKoReplyMsg& reply) override
    {
        // Static storage starts as all zero bytes, which makes it a fit reference for memcmp over
        // the whole struct.
        static const SKoReplyMsg zero = {};
        std::lock_guard<std::mutex> guard(m_lock);
        m_datagrams.push_back({std::vector<unsigned char>(data, data + length), host, card,
                               std::memcmp(&reply, &zero, sizeof(reply)) == 0});
        // A thread in WaitFor wakes, but can test its condition only once the guard has let go of
        // the lock.
        m_changed.notify_all();
        return 0;
    }

    // Waits (generously) until count datagrams have arrived.
    bool WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // The condition is checked before the first sleep, so datagrams that came earlier count as
        // well. The count is the total since construction, not the number of new ones: after one
        // delivery, WaitFor(1) returns at once. False means ten seconds passed without reaching
        // it.
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_datagrams.size() >= count; });
    }

    // Returns a copy made under the lock, so the caller can index it freely while deliveries may
    // still be adding to the original.
    std::vector<Datagram> Datagrams()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_datagrams;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Datagram> m_datagrams;
};

// Owns the transfer of one test and releases it when the scope ends, also when a failed ASSERT or
// a skip returns early.
struct TransferHolder {
    IKoUDPTransfer* p = nullptr;
    ~TransferHolder() { KoSafeRelease(&p); }
};

// The returned pointer is only borrowed: the holder keeps the ownership and releases it, so
// callers must not. EXPECT is used because a fatal ASSERT cannot stand in a function that returns
// a value.
IKoUDPTransfer* MakeTransfer(TransferHolder& holder, IKoUDPTransfer::EKoUDPType type = IKoUDPTransfer::eKoUDPBroadcast)
{
    EXPECT_TRUE(KoCreateUDPTransfer(type, &holder.p, true));
    return holder.p;
}

sockaddr_in Address(char const* ip, uint16_t port)
{
    sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::inet_addr(ip);
    // Takes the port in host order and stores it in network order: 6679 is 0x1A17 and lies in
    // memory as 1A 17.
    address.sin_port = htons(port);
    return address;
}

TEST(UDPTransfer, RefusesToSendUntilConfiguredAndConnected)
{
    TransferHolder holder;
    IKoUDPTransfer* transfer = MakeTransfer(holder);
    unsigned char byte = 1;
    EXPECT_FALSE(transfer->IsConnect());
    EXPECT_FALSE(transfer->SendData(&byte, 1)) << "not connected";

    // Connected with the remote port still 0.
    ASSERT_TRUE(transfer->Connect(nullptr));
    // Being connected and being able to send are separate states: without SetOption the transfer
    // connects, yet both forms of SendData refuse.
    EXPECT_TRUE(transfer->IsConnect());
    EXPECT_FALSE(transfer->SendData(&byte, 1));
    // Naming the host does not help, since this form takes no port and still depends on the
    // configured one.
    EXPECT_FALSE(transfer->SendData("127.0.0.1", &byte, 1));
    EXPECT_TRUE(transfer->DisConnect());
    EXPECT_FALSE(transfer->IsConnect());
    EXPECT_TRUE(transfer->DisConnect()) << "disconnecting twice is harmless";
}

TEST(UDPTransfer, BroadcastFormSendsToTheNetworkBroadcastAddress)
{
    // 127.0.0.0/8 is local as a whole: the "broadcast" address of a card
    // 127.31.4.7/24 is 127.31.4.255, which a peer can bind to.
    UdpPeer broadcastPeer("127.31.4.255");
    // Shares the port with the broadcast peer, so only the destination address decides which of
    // the two gets the datagram.
    UdpPeer cardPeer("127.31.4.7", broadcastPeer.Port());
    ASSERT_TRUE(broadcastPeer.IsBound());
    TransferHolder holder;
    IKoUDPTransfer* transfer = MakeTransfer(holder);
    ASSERT_TRUE(transfer->SetOption(Card("lo", "127.31.4.7", "255.255.255.0"), broadcastPeer.Port(), c_nKoUDPSendOnly));
    ASSERT_TRUE(transfer->Connect(nullptr));
    unsigned char message[] = "request";
    ASSERT_TRUE(transfer->SendData(message, sizeof(message)));

    std::vector<unsigned char> data;
    sockaddr_in from;
    ASSERT_TRUE(broadcastPeer.Receive(data, from));
    // The array size counts the closing NUL, so 8 bytes travel for "request". Both strings are
    // built from ranges and keep that NUL in the comparison.
    EXPECT_EQ(std::string(data.begin(), data.end()), std::string(message, message + sizeof(message)));
    // Checked after the broadcast peer has its datagram, when the send is known to have happened,
    // so silence here means something.
    EXPECT_FALSE(cardPeer.Receive(data, from, 200)) << "went to the card's own address";
}

TEST(UDPTransfer, BroadcastOnACardReachesItsNetwork)
{
    TARSA_IN_NET_NAMESPACE([] {
        tarsa_test::RequireCommand("ip link add va type veth peer name vb");
        // Both ends of the pair must be up, because a veth end has no carrier while its partner is
        // down.
        tarsa_test::RequireCommand("ip addr add 198.51.100.20/24 dev va && ip link set va up && ip link set vb up");
        // A listener on the wildcard address sees the broadcast and where it went.
        const int listener = ::socket(AF_INET, SOCK_DGRAM, 0);
        // Makes the kernel attach the destination address to each received datagram as a control
        // message. On a wildcard socket the plain payload would not tell it.
        const int on = 1;
        ::setsockopt(listener, IPPROTO_IP, IP_PKTINFO, &on, sizeof(on));
        sockaddr_in any = Address("0.0.0.0", 6679);
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof(any)), 0);

        TransferHolder holder;
        IKoUDPTransfer* transfer = MakeTransfer(holder);
        ASSERT_TRUE(transfer->SetOption(Card("va", "198.51.100.20", "255.255.255.0"), 6679, c_nKoUDPSendOnly));
        ASSERT_TRUE(transfer->Connect(nullptr));
        unsigned char message[4] = {1, 2, 3, 4};
        ASSERT_TRUE(transfer->SendData(message, sizeof(message)));

        // The listener is a blocking socket. Polling first turns a lost broadcast into a failure
        // after 5 seconds instead of a recvmsg that hangs.
        pollfd readable = {listener, POLLIN, 0};
        ASSERT_EQ(::poll(&readable, 1, 5000), 1);
        unsigned char buffer[64];
        char control[256];
        iovec io = {buffer, sizeof(buffer)};
        msghdr header;
        std::memset(&header, 0, sizeof(header));
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof(control);
        ASSERT_EQ(::recvmsg(listener, &header, 0), 4);
        std::string destination;
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info;
                // Copied out rather than read through a cast pointer, as CMSG_DATA does not
                // promise suitable alignment for the struct.
                std::memcpy(&info, CMSG_DATA(c), sizeof(info));
                // ipi_addr is the destination from the packet header. The neighbouring
                // ipi_spec_dst would give the local address instead.
                destination = ::inet_ntoa(info.ipi_addr);
            }
        }
        EXPECT_EQ(destination, "198.51.100.255");
        ::close(listener);
    });
}

TEST(UDPTransfer, SendOnlyTransferRunsNoReceiveThread)
{
    TransferHolder holder;
    IKoUDPTransfer* transfer = MakeTransfer(holder);
    // Nothing is sent in this test, so no peer needs to listen on the port.
    ASSERT_TRUE(transfer->SetOption(Card("lo", "127.0.0.1", "255.0.0.0"), 9, c_nKoUDPSendOnly));
    ASSERT_TRUE(transfer->Connect(nullptr));
    transfer->ResetNetCardInfo();  // returns at once: nothing to pause
    EXPECT_FALSE(transfer->IsBindLocalNetWork()) << "a send-only socket is not bound to its card";
}

TEST(UDPTransfer, DeliversRepliesWithSenderAndCard)
{
    UdpPeer peer("127.0.0.1");
    TransferHolder holder;
    Receiver receiver;
    IKoUDPTransfer* transfer = MakeTransfer(holder);
    const SKoNetCardInfo card = Card("lo", "127.0.0.1", "255.0.0.0");
    // With 0 in place of c_nKoUDPSendOnly the transfer also receives and hands datagrams to the
    // notify object given to Connect.
    ASSERT_TRUE(transfer->SetOption(card, peer.Port(), 0));
    ASSERT_TRUE(transfer->Connect(&receiver));
    unsigned char hello[] = {'h', 'i'};
    ASSERT_TRUE(transfer->SendData("127.0.0.1", hello, sizeof(hello)));

    std::vector<unsigned char> data;
    sockaddr_in from;
    // The peer has to hear from the transfer first: the sender address stored in from is the only
    // way it learns where to send its answers.
    ASSERT_TRUE(peer.Receive(data, from));
    const unsigned char first[] = {9, 8, 7};
    const std::vector<unsigned char> large(2000, 0x5A);
    ASSERT_TRUE(peer.SendTo(from, first, sizeof(first)));
    ASSERT_TRUE(peer.SendTo(from, large.data(), large.size()));

    // Both datagrams must be in before the list is copied, since got[0] and got[1] are read
    // without a further size check.
    ASSERT_TRUE(receiver.WaitFor(2));
    const std::vector<Receiver::Datagram> got = receiver.Datagrams();
    EXPECT_EQ(got[0].data, std::vector<unsigned char>(first, first + sizeof(first)));
    EXPECT_STREQ(got[0].host.szIP, "127.0.0.1");
    sockaddr_in peerAddress = Address("127.0.0.1", peer.Port());
    // Both sides are in network order, so nPort is not the readable number: on a little-endian
    // machine port 6679 shows up as 0x171A, which is 5914.
    EXPECT_EQ(got[0].host.nPort, static_cast<uint32_t>(peerAddress.sin_port)) << "port as in the socket address";
    EXPECT_EQ(std::memcmp(&got[0].card, &card, sizeof(card)), 0);
    EXPECT_TRUE(got[0].replyZeroed);
    EXPECT_EQ(got[1].data, std::vector<unsigned char>(1500, 0x5A)) << "a long datagram arrives cut to 1500 bytes";
}

TEST(UDPTransfer, OptionsAreRefusedWhileConnectedAndTakenAfterDisconnect)
{
    UdpPeer first("127.0.0.1");
    UdpPeer second("127.0.0.1");
    TransferHolder holder;
    IKoUDPTransfer* transfer = MakeTransfer(holder);
    ASSERT_TRUE(transfer->SetOption(Card("lo", "127.0.0.1", "255.0.0.0"), first.Port(), c_nKoUDPSendOnly));
    ASSERT_TRUE(transfer->Connect(nullptr));
    // Differs from the accepted option only in the port, so the peer that gets the next datagram
    // shows which setting is in force.
    EXPECT_FALSE(transfer->SetOption(Card("lo", "127.0.0.1", "255.0.0.0"), second.Port(), c_nKoUDPSendOnly));
    EXPECT_FALSE(transfer->Connect(nullptr)) << "already connected";

    unsigned char byte = 7;
    std::vector<unsigned char> data;
    sockaddr_in from;
    ASSERT_TRUE(transfer->SendData("127.0.0.1", &byte, 1));
    EXPECT_TRUE(first.Receive(data, from)) << "the refused option changed nothing";

    transfer->DisConnect();
    ASSERT_TRUE(transfer->SetOption(Card("lo", "127.0.0.1", "255.0.0.0"), second.Port(), c_nKoUDPSendOnly));
    ASSERT_TRUE(transfer->Connect(nullptr));
    // Same call as before the reconnect, now arriving at the second peer: the new port took effect
    // with the new connection.
    ASSERT_TRUE(transfer->SendData("127.0.0.1", &byte, 1));
    EXPECT_TRUE(second.Receive(data, from));
}

// A remote port above 65535 is refused and leaves the transfer as it was (it
// used to be cut to 16 bits: 65536 + port sent to port).
TEST(UDPTransfer, RemotePortsAbove65535AreRefused)
{
    UdpPeer peer("127.0.0.1");
    TransferHolder holder;
    IKoUDPTransfer* transfer = MakeTransfer(holder);
    ASSERT_TRUE(transfer->SetOption(Card("lo", "127.0.0.1", "255.0.0.0"), peer.Port(), c_nKoUDPSendOnly));
    // The first value has the peer's port in its low 16 bits: for port 40000 it is 105536, and
    // cutting that gives 40000 again. The second is the largest 32-bit value and would be cut to
    // 65535.
    for (unsigned int port : {65536u + peer.Port(), 0xFFFFFFFFu}) {
        EXPECT_FALSE(transfer->SetOption(Card("lo", "127.0.0.1", "255.0.0.0"), port, c_nKoUDPSendOnly)) << port;
    }
    // The highest valid port is still accepted, which fixes the limit exactly. It also replaces
    // the peer's port, so that one must be set again before the send below can reach the peer.
    EXPECT_TRUE(transfer->SetOption(Card("lo", "127.0.0.1", "255.0.0.0"), 65535, c_nKoUDPSendOnly));
    ASSERT_TRUE(transfer->SetOption(Card("lo", "127.0.0.1", "255.0.0.0"), peer.Port(), c_nKoUDPSendOnly));
    ASSERT_TRUE(transfer->Connect(nullptr));
    unsigned char byte = 7;
    std::vector<unsigned char> data;
    sockaddr_in from;
    ASSERT_TRUE(transfer->SendData("127.0.0.1", &byte, 1));
    EXPECT_TRUE(peer.Receive(data, from));
}

TEST(UDPTransfer, PauseAndDisconnectStopDelivery)
{
    UdpPeer peer("127.0.0.1");
    TransferHolder holder;
    Receiver receiver;
    IKoUDPTransfer* transfer = MakeTransfer(holder);
    ASSERT_TRUE(transfer->SetOption(Card("lo", "127.0.0.1", "255.0.0.0"), peer.Port(), 0));
    ASSERT_TRUE(transfer->Connect(&receiver));
    unsigned char byte = 1;
    ASSERT_TRUE(transfer->SendData("127.0.0.1", &byte, 1));
    std::vector<unsigned char> data;
    sockaddr_in from;
    // Fills from with the address of the transfer's socket. The peer's later datagrams all go
    // there, including the one after the disconnect.
    ASSERT_TRUE(peer.Receive(data, from));

    transfer->ResetNetCardInfo();  // the receive thread stood idle once, then goes on
    ASSERT_TRUE(peer.SendTo(from, &byte, 1));
    ASSERT_TRUE(receiver.WaitFor(1)) << "receiving goes on after the pause";

    transfer->DisConnect();
    EXPECT_FALSE(transfer->IsConnect());
    EXPECT_FALSE(transfer->IsBindLocalNetWork());
    // The result is not checked, since only the missing delivery matters here.
    peer.SendTo(from, &byte, 1);  // nobody listens on that port any more
    ::usleep(100 * 1000);
    // The sleep gives a stray delivery time to show up. The one datagram counted is the one from
    // before the disconnect.
    EXPECT_EQ(receiver.Datagrams().size(), 1u);
}

// Finds out by trying: opening a raw socket needs the same capability as binding to a card. Any
// failure to open it counts as not having the privilege.
bool HaveRawSocketPrivilege()
{
    const int s = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (s < 0) {
        return false;
    }
    ::close(s);
    return true;
}

TEST(UDPTransfer, ReceivingTransferIsBoundToItsCardWhenAllowed)
{
    TransferHolder holder;
    Receiver receiver;
    IKoUDPTransfer* transfer = MakeTransfer(holder);
    ASSERT_TRUE(transfer->SetOption(Card("nosuchcard0", "127.0.0.1", "255.0.0.0"), 9, 0));
    ASSERT_TRUE(transfer->Connect(&receiver));
    EXPECT_FALSE(transfer->IsBindLocalNetWork()) << "an unknown card cannot be bound; the transfer still works";
    EXPECT_TRUE(transfer->IsConnect());
    // Options are refused while connected, so the change to the real card needs this disconnect
    // first.
    transfer->DisConnect();

    ASSERT_TRUE(transfer->SetOption(Card("lo", "127.0.0.1", "255.0.0.0"), 9, 0));
    tarsa_test::LogLines log;
    ASSERT_TRUE(transfer->Connect(&receiver));
    // Asked only here, so the part with the unknown card is tested for unprivileged users too.
    if (!HaveRawSocketPrivilege()) {
        GTEST_SKIP() << "binding to a card needs CAP_NET_RAW";
    }
    EXPECT_TRUE(transfer->IsBindLocalNetWork());
    EXPECT_TRUE(log.Has(3, "Bind NetCard lo \r\n"));
}

TEST(UDPTransfer, AddressTextsThatAreNoAddressAreRefused)
{
    // A text that does not parse must not turn into 255.255.255.255 (what
    // inet_addr answers for it): on a broadcast socket the datagram would go
    // to every host of the network and the send would look successful.
    TARSA_IN_NET_NAMESPACE([] {
        tarsa_test::RequireCommand("ip link add va type veth peer name vb");
        tarsa_test::RequireCommand("ip addr add 198.51.100.20/24 dev va && ip link set va up && ip link set vb up");
        tarsa_test::RequireCommand("ip route add default dev va");
        UdpPeer listener("0.0.0.0", 6679);
        ASSERT_TRUE(listener.IsBound());

        TransferHolder holder;
        IKoUDPTransfer* transfer = MakeTransfer(holder);
        ASSERT_TRUE(transfer->SetOption(Card("va", "198.51.100.20", "255.255.255.0"), 6679, c_nKoUDPSendOnly));
        ASSERT_TRUE(transfer->Connect(nullptr));
        unsigned char message[3] = {'b', 'a', 'd'};
        std::vector<unsigned char> data;
        sockaddr_in from;
        // Among the texts are a plain name, an address whose last number exceeds 255, and a valid
        // address with a letter after it, so a parser that stops at the first odd character fails
        // the test.
        for (char const* text : {"not-an-address", "198.51.100.256", "", "1.2.3.4x"}) {
            EXPECT_FALSE(transfer->SendData(text, message, sizeof(message))) << '"' << text << '"';
        }
        EXPECT_FALSE(listener.Receive(data, from, 300)) << "a refused text sent a datagram";

        // The limited broadcast written as text is an address like any other.
        unsigned char good[4] = {'g', 'o', 'o', 'd'};
        ASSERT_TRUE(transfer->SendData("255.255.255.255", good, sizeof(good)));
        // Also gives the silence above its weight: this listener does hear a limited broadcast
        // when one is sent.
        ASSERT_TRUE(listener.Receive(data, from));
        EXPECT_EQ(std::string(data.begin(), data.end()), "good");
    });
}

TEST(UDPTransfer, ReceivesOnASocketNumberedAboveTheSelectLimit)
{
    // A host with many files open gives the transfer a descriptor above
    // FD_SETSIZE; a select() set cannot hold it (an out-of-bounds write,
    // caught by the address sanitizer), so the wait must not use one.
    rlimit limit;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlim_t wanted = FD_SETSIZE + 64;
    // A process may raise its soft limit up to the hard limit without privilege. If the hard limit
    // is too low the situation cannot be set up, and the test is skipped.
    if (limit.rlim_cur < wanted) {
        if (limit.rlim_max < wanted) {
            GTEST_SKIP() << "the descriptor limit is below " << wanted;
        }
        limit.rlim_cur = wanted;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    // Opened before the numbers are used up, so that only the transfer has to cope with a high
    // descriptor.
    UdpPeer peer("127.0.0.1");
    // Every lower number taken: the transfer's socket comes after them.
    const int base = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(base, 0);
    std::vector<int> filler = {base};
    // dup hands out the lowest free number, so the loop leaves no gap below the last one. With
    // FD_SETSIZE at 1024 it stops at 1032, and the next socket gets a higher number. A failed dup
    // adds -1 and also ends the loop.
    while (filler.back() >= 0 && filler.back() < static_cast<int>(FD_SETSIZE) + 8) {
        filler.push_back(::dup(base));
    }
    // Tells the two ways out of the loop apart: a -1 from a failed dup stops the test here.
    ASSERT_GE(filler.back(), static_cast<int>(FD_SETSIZE) + 8);
    TransferHolder holder;
    Receiver receiver;
    IKoUDPTransfer* transfer = MakeTransfer(holder);
    ASSERT_TRUE(transfer->SetOption(Card("lo", "127.0.0.1", "255.0.0.0"), peer.Port(), 0));
    ASSERT_TRUE(transfer->Connect(&receiver));
    unsigned char hello = 1;
    ASSERT_TRUE(transfer->SendData("127.0.0.1", &hello, 1));
    std::vector<unsigned char> data;
    sockaddr_in from;
    ASSERT_TRUE(peer.Receive(data, from));
    const unsigned char answer[] = {4, 2};
    ASSERT_TRUE(peer.SendTo(from, answer, sizeof(answer)));
    // Not an ASSERT, so that a missing answer still lets the disconnect and the closing of about a
    // thousand descriptors run.
    EXPECT_TRUE(receiver.WaitFor(1));
    transfer->DisConnect();
    // The list begins with base itself, so this closes the original along with its duplicates.
    for (int fd : filler) {
        ::close(fd);
    }
    // Stops before the index below when nothing arrived, as the wait above does not end the test.
    ASSERT_FALSE(receiver.Datagrams().empty());
    EXPECT_EQ(receiver.Datagrams()[0].data, std::vector<unsigned char>(answer, answer + sizeof(answer)));
}

}  // namespace
