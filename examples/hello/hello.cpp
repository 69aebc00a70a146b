// The smallest tarsa program: says which library it loaded and what it finds
// without touching the network (the host's IPv4 cards), and, given a device's
// address, whether a device answers there.
//
//   tarsa_hello               the library's version and the host's cards
//   tarsa_hello 127.0.0.5     also asks that address alone for its record
#include <cstdio>
#include <cstring>
#include <vector>

#include "tarsa/tarsa.h"

namespace {

// Asks one address for its record (a unicast search: nothing is broadcast).
int AskDevice(char const* address)
{
    SKoNetCardInfo card;
    std::memset(&card, 0, sizeof(card));
    if (!IPString2Byte(address, card.byIP)) {
        std::fprintf(stderr, "not an IPv4 address: %s\n", address);
        return 1;
    }
    if (card.byIP[0] == 127) {
        std::strcpy(card.szName, "lo");
    }
    std::memset(card.byMask, 255, sizeof(card.byMask));
    IKoTarsaDeviceEnumrator* enumerator = nullptr;
    if (!KoCreateTarsaEnumrator(&enumerator)) {
        std::fprintf(stderr, "no enumerator\n");
        return 1;
    }
    KoSetTarsaEnumratorCards(enumerator, &card, 1);
    enumerator->EnumTarsaDevice();
    SKoNLTarsaDeviceInfoEx info;
    const bool found = enumerator->GetDeviceCount() > 0 && enumerator->GetDeviceInfo(0, info);
    KoSafeRelease(&enumerator);
    if (!found) {
        std::printf("no device answered at %s\n", address);
        return 2;
    }
    std::printf("device at %s: %s, protocol version %u\n", info.szIP, info.szDeviceID, info.nProtocolVersion);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    int major = 0;
    int minor = 0;
    int patch = 0;
    char const* loaded = KoGetLibraryVersion(&major, &minor, &patch);
    std::printf("tarsa library %s (this program was built with the %s headers)\n", loaded, TARSA_VERSION_STRING);
    if (major != TARSA_VERSION_MAJOR) {
        std::fprintf(stderr, "the loaded library's major version %d is not the headers' %d\n", major,
                     TARSA_VERSION_MAJOR);
        return 1;
    }

    std::vector<SKoNetCardInfo> cards;
    QueryAllNetworkInfo(cards);
    std::printf("%zu network card%s with an IPv4 address:", cards.size(), cards.size() == 1 ? "" : "s");
    for (SKoNetCardInfo const& card : cards) {
        char ip[16];
        char mask[16];
        IPByte2String(card.byIP, ip);
        IPByte2String(card.byMask, mask);
        std::printf(" %s %s/%s", card.szName, ip, mask);
    }
    std::printf("\n");
    return argc > 1 ? AskDevice(argv[1]) : 0;
}
