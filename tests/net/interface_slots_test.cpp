// The order of the virtual operations of the TCP client and UDP transfer
// interfaces and their notify interfaces, and the records they exchange.
#include <cstddef>

#include <gtest/gtest.h>

#include "support/vtable_slots.h"
#include "tarsa/net/net_card_info.h"
#include "tarsa/net/tcp_client.h"
#include "tarsa/net/udp_transfer.h"

namespace {

using tarsa_test::c_nFirstSlotAfterUnknown;
using tarsa_test::ConsecutiveSlots;
using tarsa_test::Slots;

// Compares the table positions of the operations, in the order listed, with a run of consecutive
// numbers. Swapping two of them, or inserting a virtual one among them, breaks the match.
TEST(NetInterfaceSlots, TCPClientAndItsNotify)
{
    // SendData is overloaded, so its address is ambiguous until a cast to one of these types picks
    // the overload.
    typedef bool (IKoTCPClient::*SendBuffer)(unsigned char const*, unsigned int);
    typedef bool (IKoTCPClient::*SendBlock)(IKoMemBlock*);
    EXPECT_EQ(Slots(&IKoTCPClient::SetRecvProtocol, &IKoTCPClient::Connect,
                    static_cast<SendBuffer>(&IKoTCPClient::SendData), static_cast<SendBlock>(&IKoTCPClient::SendData),
                    &IKoTCPClient::DisConnect, &IKoTCPClient::IsConnect, &IKoTCPClient::EnableLoseData,
                    &IKoTCPClient::GetLocalAddr),
              ConsecutiveSlots(c_nFirstSlotAfterUnknown, 8));
    // The notify has no base and no virtual destructor: its table starts with it.
    EXPECT_EQ(Slots(&IKoTCPClientNotify::OnReceiveData, &IKoTCPClientNotify::OnSocketBroken,
                    &IKoTCPClientNotify::CanUseCircleBuffer),
              ConsecutiveSlots(0, 3));
}

// Both SendData overloads have slots of their own, the one without an address first.
TEST(NetInterfaceSlots, UDPTransferAndItsNotify)
{
    typedef bool (IKoUDPTransfer::*SendBroadcast)(unsigned char*, unsigned int);
    typedef bool (IKoUDPTransfer::*SendToAddress)(char const*, unsigned char*, unsigned int);
    EXPECT_EQ(Slots(&IKoUDPTransfer::ResetNetCardInfo, &IKoUDPTransfer::SetOption, &IKoUDPTransfer::Connect,
                    static_cast<SendBroadcast>(&IKoUDPTransfer::SendData),
                    static_cast<SendToAddress>(&IKoUDPTransfer::SendData), &IKoUDPTransfer::DisConnect,
                    &IKoUDPTransfer::IsBindLocalNetWork, &IKoUDPTransfer::IsConnect),
              ConsecutiveSlots(c_nFirstSlotAfterUnknown, 8));
    // A single operation, expected in slot 0 because nothing virtual may come before it.
    EXPECT_EQ(Slots(&IKoUDPTransferNotify::OnReceiveMsg), ConsecutiveSlots(0, 1));
    EXPECT_EQ(static_cast<int>(IKoUDPTransfer::eKoUDPBroadcast), 1) << "discovery's socket kind";
}

// Pins where fields lie, so a changed type, size or order that moves one of them fails here.
TEST(NetInterfaceSlots, RecordLayouts)
{
    EXPECT_EQ(sizeof(SKoNetCardInfo), 284u);
    EXPECT_EQ(offsetof(SKoNetCardInfo, szName), 4u);
    EXPECT_EQ(offsetof(SKoNetCardInfo, byIP), 260u);
    EXPECT_EQ(offsetof(SKoNetCardInfo, byMAC), 264u);
    // The MAC takes the 6 bytes from 264 to 270. As 270 is not a multiple of 4, the mask has to
    // stay a byte array: a 4-byte integer would normally be aligned to 272.
    EXPECT_EQ(offsetof(SKoNetCardInfo, byMask), 270u);
    EXPECT_EQ(offsetof(SKoNetCardInfo, byReserved), 274u);

    // The head marker has at most the 128 bytes before this offset, and the tail marker the 128
    // bytes up to 256.
    EXPECT_EQ(offsetof(SKoProtocolInfo, szTail), 128u);
    EXPECT_EQ(offsetof(SKoProtocolInfo, nHeadLength), 256u);
    EXPECT_EQ(offsetof(SKoProtocolInfo, nTailLength), 260u);
    EXPECT_EQ(offsetof(SKoProtocolInfo, nLengthOffset), 264u);
    EXPECT_EQ(offsetof(SKoProtocolInfo, nLengthSize), 268u);
    // The two flags take one byte each, at 272 and 273, right after the last 4-byte number.
    EXPECT_EQ(offsetof(SKoProtocolInfo, bWholeLength), 272u);
    EXPECT_EQ(offsetof(SKoProtocolInfo, bNetworkOrder), 273u);

    // With the port at 16, four bytes are left for it and any padding.
    EXPECT_EQ(sizeof(IKoUDPTransferNotify::SKoHostInfo), 20u);
    EXPECT_EQ(offsetof(IKoUDPTransferNotify::SKoHostInfo, nPort), 16u);
}

}  // namespace
