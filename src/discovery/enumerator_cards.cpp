// Choosing the cards an enumerator searches on.
#include <vector>

#include "discovery/udp_tarsa_enumrator.h"
#include "foundation/no_throw.h"
#include "tarsa/net/network_utils.h"

namespace {

bool SetCards(IKoTarsaDeviceEnumrator* enumerator, SKoNetCardInfo const* cards, int count)
{
    CKoUDPTarsaEnumrator* object = dynamic_cast<CKoUDPTarsaEnumrator*>(enumerator);
    if (object == nullptr || count < 0) {
        return false;
    }
    if (cards == nullptr || count == 0) {
        object->SetCardQuery([](std::vector<SKoNetCardInfo>& out) { return QueryAllNetworkInfo(out); });
        return true;
    }
    const std::vector<SKoNetCardInfo> chosen(cards, cards + count);
    object->SetCardQuery([chosen](std::vector<SKoNetCardInfo>& out) {
        out.insert(out.end(), chosen.begin(), chosen.end());
        return true;
    });
    return true;
}

}  // namespace

bool KoSetTarsaEnumratorSearchBound(IKoTarsaDeviceEnumrator* enumerator, unsigned int milliseconds)
{
    CKoUDPTarsaEnumrator* object = dynamic_cast<CKoUDPTarsaEnumrator*>(enumerator);
    if (object == nullptr) {
        return false;
    }
    object->SetSearchBound(milliseconds);
    return true;
}

bool KoSetTarsaEnumratorCards(IKoTarsaDeviceEnumrator* enumerator, SKoNetCardInfo const* cards, int count)
{
    // The copy of the list may fail on an exhausted host: the enumerator then
    // keeps the cards it had.
    return KoCallNoThrow(false, [&] { return SetCards(enumerator, cards, count); });
}
