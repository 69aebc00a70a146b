// Finds a Tarsa device, opens it, runs one laser detection and prints the
// profile's first points.
//
//   tarsa_detect               searches on every network card
//   tarsa_detect 127.0.0.5     asks that address only (e.g. `tarsactl sim --ip 127.0.0.5`)
#include <cstdio>
#include <cstring>
#include <vector>

#include "tarsa/tarsa.h"

int main(int argc, char** argv)
{
    // 1. Discovery: one record per device that answered.
    IKoTarsaDeviceEnumrator* enumerator = nullptr;
    if (!KoCreateTarsaEnumrator(&enumerator)) {
        std::fprintf(stderr, "no enumerator\n");
        return 1;
    }
    if (argc > 1) {
        // A card with the device's address and a host mask: the request goes to that address alone.
        SKoNetCardInfo card;
        std::memset(&card, 0, sizeof(card));
        const unsigned char hostMask[4] = {255, 255, 255, 255};
        if (!IPString2Byte(argv[1], card.byIP)) {
            std::fprintf(stderr, "not an IPv4 address: %s\n", argv[1]);
            KoSafeRelease(&enumerator);
            return 1;
        }
        if (card.byIP[0] == 127) {
            std::strcpy(card.szName, "lo");  // elsewhere the card is left unnamed: the socket is not bound to one
        }
        std::memcpy(card.byMask, hostMask, 4);
        KoSetTarsaEnumratorCards(enumerator, &card, 1);
    }
    enumerator->EnumTarsaDevice();  // blocks until 800 ms pass without a reply
    SKoNLTarsaDeviceInfoEx info;
    const bool found = enumerator->GetDeviceCount() > 0 && enumerator->GetDeviceInfo(0, info);
    KoSafeRelease(&enumerator);
    if (!found) {
        std::fprintf(stderr, "no device found\n");
        return 2;
    }
    std::printf("found %s (%s), protocol version %u\n", info.szIP, info.szDeviceID, info.nProtocolVersion);

    // 2. The device, with the pools the library takes its memory and images from.
    IKoRandomMemBlockPool* blocks = nullptr;
    IKoSurfacePool* surfaces = nullptr;
    IKoDevice* device = nullptr;
    if (!KoCreateRandomMemBlockPool(&blocks) || !KoCreateSurfacePool(&surfaces) ||
        !KoCreateTarsaDevice(info, surfaces, blocks, &device)) {
        std::fprintf(stderr, "could not create the device\n");
        KoSafeRelease(&surfaces);
        KoSafeRelease(&blocks);
        return 1;
    }
    uint32_t openParameter[4] = {info.nWidth, info.nHeight, 0, 0};
    int status = device->Open(openParameter);
    if (status != 0) {
        std::fprintf(stderr, "open failed: %d\n", status);
    } else {
        // 3. One detection; the block decodes its payload when asked.
        IKoTarsaDevice* tarsa = dynamic_cast<IKoTarsaDevice*>(device);
        IKoLaserEyeResultBlock* block = nullptr;
        status = tarsa->DetectLaser(&block);
        if (status == 0 && block != nullptr) {
            int count = 0;
            auto const* points = static_cast<SKoNL3DPosition const*>(block->Get3DResult(KoResultData3DPosition, count));
            auto const* pixels = static_cast<SKoNL2DPosition const*>(block->Get2DResult(KoResultData3DPosition, count));
            std::printf("profile of %d points\n", count);
            for (int i = 0; i < count && i < 5; ++i) {
                std::printf("  %u: x %.3f y %.3f z %.3f  left pixel (%d, %d)\n", points[i].nIndex, points[i].x,
                            points[i].y, points[i].z, pixels[i].left.x, pixels[i].left.y);
            }
            IKoSurface* left = nullptr;
            IKoSurface* right = nullptr;
            if (block->QuerySurface(&left, &right) && left != nullptr) {
                std::printf("left image %d x %d\n", left->GetWidth(), left->GetHeight());
            }
            KoSafeRelease(&left);
            KoSafeRelease(&right);
        } else {
            std::fprintf(stderr, "detection failed: %d\n", status);
        }
        KoSafeRelease(&block);
        device->Close();
    }
    KoSafeRelease(&device);
    KoSafeRelease(&surfaces);
    KoSafeRelease(&blocks);
    return status == 0 ? 0 : 3;
}
