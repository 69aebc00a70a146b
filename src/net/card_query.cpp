// The list of local network cards.
#include <cstring>
#include <vector>

#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/interface_name.h"
#include "net/socket_handle.h"
#include "tarsa/net/network_utils.h"

namespace {

// Asks the kernel for the interface requests of every configured IPv4
// interface. The kernel tells the size it needs when given no buffer; the
// buffer is grown again should the list grow between the two calls.
bool ReadInterfaceList(int socket, std::vector<ifreq>& requests)
{
    ifconf conf;
    std::memset(&conf, 0, sizeof(conf));
    if (::ioctl(socket, SIOCGIFCONF, &conf) < 0) {
        return false;
    }
    size_t count = static_cast<size_t>(conf.ifc_len) / sizeof(ifreq) + 4;
    for (int attempt = 0; attempt < 8; ++attempt) {
        requests.assign(count, ifreq());
        conf.ifc_len = static_cast<int>(count * sizeof(ifreq));
        conf.ifc_req = requests.data();
        if (::ioctl(socket, SIOCGIFCONF, &conf) < 0) {
            return false;
        }
        const size_t filled = static_cast<size_t>(conf.ifc_len) / sizeof(ifreq);
        if (filled < count) {
            requests.resize(filled);
            return true;
        }
        count *= 2;  // a full buffer may have been cut short
    }
    return false;
}

bool ReadIPv4(int socket, unsigned long request, char const* name, unsigned char* out)
{
    ifreq req;
    std::memset(&req, 0, sizeof(req));
    KoCopyInterfaceName(req.ifr_name, name);
    if (::ioctl(socket, request, &req) < 0) {
        return false;
    }
    sockaddr_in address;
    std::memcpy(&address, request == SIOCGIFNETMASK ? &req.ifr_netmask : &req.ifr_addr, sizeof(address));
    std::memcpy(out, &address.sin_addr.s_addr, 4);
    return true;
}

// Fills one card record; false when one of the interface queries fails.
bool ReadCard(int socket, char const* name, SKoNetCardInfo& card)
{
    std::memset(&card, 0, sizeof(card));
    KoCopyInterfaceName(card.szName, name);

    ifreq req;
    std::memset(&req, 0, sizeof(req));
    KoCopyInterfaceName(req.ifr_name, name);
    if (::ioctl(socket, SIOCGIFFLAGS, &req) < 0) {
        return false;
    }
    card.nIfIndex = ::if_nametoindex(card.szName);

    std::memset(&req, 0, sizeof(req));
    KoCopyInterfaceName(req.ifr_name, name);
    if (::ioctl(socket, SIOCGIFHWADDR, &req) < 0) {
        return false;
    }
    std::memcpy(card.byMAC, req.ifr_hwaddr.sa_data, 6);

    return ReadIPv4(socket, SIOCGIFADDR, name, card.byIP) && ReadIPv4(socket, SIOCGIFNETMASK, name, card.byMask);
}

}  // namespace

bool QueryAllNetworkInfo(std::vector<SKoNetCardInfo>& cards)
{
    CKoSocketHandle socket(::socket(AF_INET, SOCK_DGRAM, 0));
    if (!socket.IsOpen()) {
        return false;
    }
    std::vector<ifreq> requests;
    if (!ReadInterfaceList(socket.Get(), requests)) {
        return false;
    }
    for (size_t i = requests.size(); i-- > 0;) {
        char name[IFNAMSIZ + 1] = {};
        std::memcpy(name, requests[i].ifr_name, IFNAMSIZ);
        SKoNetCardInfo card;
        if (!ReadCard(socket.Get(), name, card)) {
            return false;
        }
        cards.push_back(card);
    }
    return !cards.empty();
}
