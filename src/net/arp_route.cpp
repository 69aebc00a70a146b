// Static ARP entries and host routes bound to a card.
#include <cstring>

#include <net/if.h>
#include <net/if_arp.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "net/interface_name.h"
#include "net/socket_handle.h"
#include "tarsa/base/log.h"
#include "tarsa/net/network_utils.h"

namespace {

// ip is already in network byte order, first byte first, so it is copied without a swap. The
// address is built in a local sockaddr_in and copied as bytes, which avoids accessing the generic
// sockaddr through another type.
void PutIPv4(sockaddr& target, unsigned char const* ip)
{
    sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    std::memcpy(&address.sin_addr.s_addr, ip, 4);
    std::memcpy(&target, &address, sizeof(address));
}

// The request for ip on the card: protocol address, device name (at most 15
// characters) and flags.
arpreq MakeArpRequest(SKoNetCardInfo const* card, unsigned char const* ip, int flags)
{
    arpreq request;
    // Clearing the whole request also leaves the hardware address at zero, so PutHardwareAddress
    // has to come after this function.
    std::memset(&request, 0, sizeof(request));
    PutIPv4(request.arp_pa, ip);
    KoCopyInterfaceName(request.arp_dev, card->szName);
    request.arp_flags = flags;
    return request;
}

void PutHardwareAddress(arpreq& request, unsigned char const* mac)
{
    request.arp_ha.sa_family = ARPHRD_ETHER;
    std::memcpy(request.arp_ha.sa_data, mac, 6);
}

}  // namespace

bool ARPBind(SKoNetCardInfo const* card, unsigned char const* ip, unsigned char const* mac)
{
    return ARPBindEx(card, ip, mac, true);
}

// Asks the kernel for the present entry first and writes only if it differs. ip must point to 4
// bytes and mac to 6; a null argument is refused before a socket is opened.
bool ARPBindEx(SKoNetCardInfo const* card, unsigned char const* ip, unsigned char const* mac, bool permanent)
{
    if (card == nullptr || ip == nullptr || mac == nullptr) {
        return false;
    }
    const int flags = ATF_COM | (permanent ? ATF_PERM : 0);
    arpreq request = MakeArpRequest(card, ip, flags);
    // The socket carries no traffic; it only gives the ioctl calls a descriptor to work on.
    CKoSocketHandle socket(::socket(AF_INET, SOCK_DGRAM, 0));
    if (!socket.IsOpen()) {
        return false;
    }
    // ATF_COM marks a completed entry. Without it the hardware address in the answer means
    // nothing, so the comparison with mac counts only when the flag is set.
    if (::ioctl(socket.Get(), SIOCGARP, &request) == 0 && (request.arp_flags & ATF_COM) != 0 &&
        std::memcmp(request.arp_ha.sa_data, mac, 6) == 0) {
        return true;  // already bound to this MAC
    }
    // The read may have overwritten the request: build it again.
    request = MakeArpRequest(card, ip, flags);
    PutHardwareAddress(request, mac);
    return ::ioctl(socket.Get(), SIOCSARP, &request) == 0;
}

// Looks the entry up before deleting it, so that unbinding an address that has no entry succeeds
// and can be repeated.
bool ARPUnBind(SKoNetCardInfo const* card, unsigned char const* ip, unsigned char const* mac)
{
    if (card == nullptr || ip == nullptr || mac == nullptr) {
        return false;
    }
    const int flags = ATF_COM | ATF_PERM;
    arpreq request = MakeArpRequest(card, ip, flags);
    CKoSocketHandle socket(::socket(AF_INET, SOCK_DGRAM, 0));
    if (!socket.IsOpen()) {
        return false;
    }
    if (::ioctl(socket.Get(), SIOCGARP, &request) != 0) {
        return true;  // no entry: nothing to remove
    }
    // The lookup has written the kernel's answer into the request, so it is built afresh before it
    // is used for the delete.
    request = MakeArpRequest(card, ip, flags);
    PutHardwareAddress(request, mac);
    return ::ioctl(socket.Get(), SIOCDARP, &request) == 0;
}

// Makes ip reachable directly through the card by a route to that single address, replacing an
// equal route if there is one.
bool AddRouteInfo(SKoNetCardInfo const* card, unsigned char const* ip, unsigned char const* /*unused*/)
{
    if (card == nullptr || ip == nullptr) {
        return false;
    }
    static const unsigned char hostMask[4] = {255, 255, 255, 255};
    char device[IFNAMSIZ] = {};
    KoCopyInterfaceName(device, card->szName);

    rtentry route;
    std::memset(&route, 0, sizeof(route));
    PutIPv4(route.rt_dst, ip);
    PutIPv4(route.rt_genmask, hostMask);
    route.rt_gateway.sa_family = AF_INET;  // no gateway: 0.0.0.0
    // RTF_HOST makes the destination one address rather than a network. RTF_GATEWAY is left out,
    // so the kernel treats the host as directly attached.
    route.rt_flags = RTF_UP | RTF_HOST;
    // The route holds only a pointer to the name, so device has to stay alive until both ioctl
    // calls are done.
    route.rt_dev = device;

    CKoSocketHandle socket(::socket(AF_INET, SOCK_DGRAM, 0));
    if (!socket.IsOpen()) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogInfo, "Open Socket Failed");
        return false;
    }
    // An existing equal route would make the add below fail, so it is deleted first. On a first
    // call there is usually none to delete, which is why a failure here is logged and does not end
    // the function.
    if (::ioctl(socket.Get(), SIOCDELRT, &route) < 0) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogInfo, "Delete Route Failed");
    }
    if (::ioctl(socket.Get(), SIOCADDRT, &route) < 0) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogInfo, "Set Route Failed");
        return false;
    }
    return true;
}
