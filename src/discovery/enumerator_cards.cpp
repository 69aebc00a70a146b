// Choosing the cards an enumerator searches on.
#include <vector>

#include "discovery/udp_tarsa_enumrator.h"
#include "tarsa/net/network_utils.h"

bool KoSetTarsaEnumratorCards(IKoTarsaDeviceEnumrator* enumerator, SKoNetCardInfo const* cards, int count)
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
