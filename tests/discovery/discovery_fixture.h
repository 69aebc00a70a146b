// Shared pieces of the discovery tests: simulated devices answering on
// loopback addresses of their own, and enumerators whose searches stay on
// those addresses.
//
// In the machine's own namespace a test never broadcasts: each search's card
// is lo with the simulated device's own address and the host mask
// 255.255.255.255, so the card's "broadcast" address is the device's address
// and every test talks only to its own devices. Tests inside a private
// namespace (support/net_namespace.h) use the real card list and real
// broadcasts instead.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "discovery/udp_tarsa_enumrator.h"
#include "sim/discovery/responder.h"
#include "sim/protocol/listener.h"
#include "tarsa/net/network_utils.h"

namespace tarsa_test {

// The card of a search that reaches exactly the device at address.
inline SKoNetCardInfo LoopbackCardFor(std::string const& address)
{
    SKoNetCardInfo card;
    std::memset(&card, 0, sizeof(card));
    std::strcpy(card.szName, "lo");
    IPString2Byte(address.c_str(), card.byIP);
    const unsigned char hostMask[4] = {255, 255, 255, 255};
    std::memcpy(card.byMask, hostMask, 4);
    return card;
}

// Starts a responder on a free random loopback address, port 6679.
inline bool StartOnFreeLoopback(tarsasim::DiscoveryResponder& responder, std::string& address,
                                int replyIntervalMs = 0)
{
    std::string error;
    for (int attempt = 0; attempt < 64; ++attempt) {
        tarsasim::DiscoveryResponder::Options options;
        options.bindAddress = tarsasim::RandomLoopbackAddress();
        options.replyIntervalMs = replyIntervalMs;
        if (responder.Start(options, &error)) {
            address = options.bindAddress;
            return true;
        }
    }
    ADD_FAILURE() << "no loopback address for a discovery responder: " << error;
    return false;
}

// A description of a device at address with its own MAC.
inline tarsasim::DiscoveryDescription DeviceAt(std::string const& address, uint32_t property = 0x100)
{
    tarsasim::DiscoveryDescription description;
    description.ip = address;
    description.mac = tarsasim::MacForAddress(address);
    description.propertyWord = property;
    return description;
}

// Owns an enumerator whose searches use the given cards.
class Enumerator {
public:
    explicit Enumerator(std::vector<SKoNetCardInfo> cards = {})
    {
        EXPECT_TRUE(CKoUDPTarsaEnumrator::CreateInstance(&m_p));
        if (m_p != nullptr && !cards.empty()) {
            static_cast<CKoUDPTarsaEnumrator*>(m_p)->SetCardQuery(
                [cards](std::vector<SKoNetCardInfo>& out) {
                    out.insert(out.end(), cards.begin(), cards.end());
                    return true;
                });
        }
    }
    ~Enumerator() { KoSafeRelease(&m_p); }
    Enumerator(Enumerator const&) = delete;
    Enumerator& operator=(Enumerator const&) = delete;

    IKoTarsaDeviceEnumrator* operator->() { return m_p; }

    std::vector<SKoNLTarsaDeviceInfoEx> Devices()
    {
        std::vector<SKoNLTarsaDeviceInfoEx> devices(static_cast<size_t>(m_p->GetDeviceCount()));
        for (size_t i = 0; i < devices.size(); ++i) {
            EXPECT_TRUE(m_p->GetDeviceInfo(static_cast<int>(i), devices[i]));
        }
        return devices;
    }

private:
    IKoTarsaDeviceEnumrator* m_p = nullptr;
};

}  // namespace tarsa_test
