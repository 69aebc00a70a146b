// The list of local network cards: one record per IPv4 address.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include "tarsa/net/network_utils.h"

namespace {

// Owns the list getifaddrs made.
class CKoInterfaceAddresses {
public:
    CKoInterfaceAddresses()
    {
        if (::getifaddrs(&m_pList) != 0) {
            m_pList = nullptr;
        }
    }
    ~CKoInterfaceAddresses()
    {
        if (m_pList != nullptr) {
            ::freeifaddrs(m_pList);
        }
    }
    CKoInterfaceAddresses(CKoInterfaceAddresses const&) = delete;
    CKoInterfaceAddresses& operator=(CKoInterfaceAddresses const&) = delete;

    ifaddrs const* First() const { return m_pList; }

private:
    ifaddrs* m_pList = nullptr;
};

// The card an address entry belongs to: an address label ("eth0:1") names
// its card before the colon.
std::string CardName(char const* entryName)
{
    std::string name = entryName != nullptr ? entryName : "";
    const size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(0, colon);
}

void CopyIPv4(sockaddr const* address, unsigned char* out)
{
    if (address != nullptr && address->sa_family == AF_INET) {
        sockaddr_in in;
        std::memcpy(&in, address, sizeof(in));
        std::memcpy(out, &in.sin_addr.s_addr, 4);
    }
}

// The hardware address of the card from its link-layer entry (zeros when it
// has none, as loopback).
void CopyMAC(ifaddrs const* list, std::string const& card, unsigned char* out)
{
    for (ifaddrs const* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET || entry->ifa_name == nullptr ||
            card != entry->ifa_name) {
            continue;
        }
        sockaddr_ll link;
        std::memcpy(&link, entry->ifa_addr, sizeof(link));
        if (link.sll_halen >= 6) {
            std::memcpy(out, link.sll_addr, 6);
        }
        return;
    }
}

void AppendCards(ifaddrs const* list, std::vector<SKoNetCardInfo>& cards)
{
    std::vector<ifaddrs const*> entries;
    for (ifaddrs const* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) {
            entries.push_back(entry);
        }
    }
    // The reverse of the kernel's order, as the cards have always been listed.
    for (size_t i = entries.size(); i-- > 0;) {
        ifaddrs const* entry = entries[i];
        const std::string card = CardName(entry->ifa_name);
        SKoNetCardInfo info;
        std::memset(&info, 0, sizeof(info));
        std::strncpy(info.szName, card.c_str(), sizeof(info.szName) - 1);
        info.nIfIndex = ::if_nametoindex(info.szName);
        CopyIPv4(entry->ifa_addr, info.byIP);
        CopyIPv4(entry->ifa_netmask, info.byMask);
        CopyMAC(list, card, info.byMAC);
        cards.push_back(info);
    }
}

}  // namespace

bool QueryAllNetworkInfo(std::vector<SKoNetCardInfo>& cards)
{
    try {
        CKoInterfaceAddresses addresses;
        if (addresses.First() == nullptr) {
            return false;
        }
        AppendCards(addresses.First(), cards);
        return !cards.empty();
    } catch (std::bad_alloc const&) {
        // An exhausted host gets a failure; records appended so far stay.
        return false;
    }
}
