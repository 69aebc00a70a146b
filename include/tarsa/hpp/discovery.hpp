// tarsa::discover: finding devices on the host's IPv4 networks.
#pragma once

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "tarsa/device/device_types.h"
#include "tarsa/discovery/device_enumerator.h"
#include "tarsa/hpp/ref.hpp"
#include "tarsa/net/network_utils.h"

namespace tarsa {

namespace detail {

// A text field of a record, up to its first NUL or its end.
template <std::size_t N>
std::string field_text(char const (&field)[N])
{
    std::size_t n = 0;
    while (n < N && field[n] != '\0') {
        ++n;
    }
    return std::string(field, n);
}

}  // namespace detail

/// One device as discovery found it (or as a host described it).
struct device_record {
    /// Dotted IPv4 address the device is reached at.
    std::string address;
    /// MAC address text ("AA:BB:...").
    std::string mac;
    /// The device's identifier.
    std::string identifier;
    /// The device's name.
    std::string name;
    /// The device's description text.
    std::string description;
    /// Protocol version of the device.
    uint32_t protocol_version = 3;
    /// Image width and height in pixels (0 when discovery did not say; the
    /// device then opens with 1280 x 1024).
    uint32_t width = 1280;
/// Image height in pixels (0 when discovery did not say).
    uint32_t height = 1024;
    /// The library's 736-byte record, as KoCreateTarsaDevice takes it.
    SKoNLTarsaDeviceInfoEx info{};

    /// The record discovery filled.
    static device_record from(SKoNLTarsaDeviceInfoEx const& info)
    {
        device_record r;
        r.info = info;
        r.address = detail::field_text(info.szIP);
        r.mac = detail::field_text(info.szMAC);
        r.identifier = detail::field_text(info.szDeviceID);
        r.name = detail::field_text(info.szDeviceName);
        r.description = detail::field_text(info.szDescription);
        r.protocol_version = info.nProtocolVersion;
        r.width = info.nWidth;
        r.height = info.nHeight;
        return r;
    }

    /// A record for a device known only by its address, without a search: a
    /// Tarsa device of the given protocol version with 1280 x 1024 images.
    static device_record at(std::string const& address, uint32_t protocol_version = 3)
    {
        SKoNLTarsaDeviceInfoEx info;
        std::memset(&info, 0, sizeof(info));
        info.nSize = sizeof(info);
        info.nDeviceType = c_nTarsaDeviceType;
        _kostrcpy(info.szIP, sizeof(info.szIP), address.c_str());
        info.szIP[sizeof(info.szIP) - 1] = '\0';
        info.nProtocolVersion = protocol_version;
        info.nWidth = 1280;
        info.nHeight = 1024;
        return from(info);
    }
};

/// One network card to search on.
struct network_card {
    /// The card's interface name ("lo", "eth0"); empty leaves the socket unbound to a card.
    std::string name;
    /// Its dotted IPv4 address.
    std::string address;
    /// Its network mask; 255.255.255.255 makes the search a request to
    /// `address` alone (a search for one known device).
    std::string mask = "255.255.255.255";
};

/// What a search covers.
struct discover_options {
    /// The cards to search on; empty: every IPv4 card of the host (which
    /// broadcasts on the host's networks).
    std::vector<network_card> cards;
    /// The least time the search takes. One round ends when 800 ms pass
    /// without a reply; rounds are repeated until this time has passed, and
    /// their findings merged by address. 0: one round.
    std::chrono::milliseconds duration{0};

    /// A search of one known address (on loopback through "lo").
    static discover_options only(std::string const& address)
    {
        discover_options o;
        network_card card;
        card.address = address;
        if (address.compare(0, 4, "127.") == 0) {
            card.name = "lo";
        }
        o.cards.push_back(card);
        return o;
    }
};

/// Searches for devices and returns one record per device address that
/// answered, in the order they first answered. Blocks for the search (at
/// least 800 ms). Throws std::invalid_argument for a card whose address or
/// mask is not dotted IPv4, std::runtime_error when no search can be made.
inline std::vector<device_record> discover(discover_options const& options = {})
{
    std::vector<SKoNetCardInfo> cards;
    for (network_card const& c : options.cards) {
        SKoNetCardInfo card;
        std::memset(&card, 0, sizeof(card));
        if (!IPString2Byte(c.address.c_str(), card.byIP) || !IPString2Byte(c.mask.c_str(), card.byMask)) {
            throw std::invalid_argument("tarsa::discover: not a dotted IPv4 card: " + c.address + "/" + c.mask);
        }
        _kostrcpy(card.szName, sizeof(card.szName), c.name.c_str());
        card.szName[sizeof(card.szName) - 1] = '\0';
        cards.push_back(card);
    }
    ref<IKoTarsaDeviceEnumrator> enumerator;
    if (!KoCreateTarsaEnumrator(&enumerator.put()) ||
        !KoSetTarsaEnumratorCards(enumerator.get(), cards.empty() ? nullptr : cards.data(),
                                  static_cast<int>(cards.size()))) {
        throw std::runtime_error("tarsa::discover: no enumerator");
    }
    std::vector<device_record> found;
    auto const until = std::chrono::steady_clock::now() + options.duration;
    do {
        enumerator->EnumTarsaDevice();
        for (int i = 0; i < enumerator->GetDeviceCount(); ++i) {
            SKoNLTarsaDeviceInfoEx info;
            if (!enumerator->GetDeviceInfo(i, info)) {
                continue;
            }
            device_record record = device_record::from(info);
            bool known = false;
            for (device_record const& r : found) {
                known = known || r.address == record.address;
            }
            if (!known) {
                found.push_back(std::move(record));
            }
        }
    } while (std::chrono::steady_clock::now() < until);
    return found;
}

}  // namespace tarsa
