// The smallest tarsa program: creates the pools a host passes to the library
// and formats a command-map key with the library's helper; names the
// version of the loaded library and of the headers.
#include <cstdio>

#include "tarsa/tarsa.h"

int main()
{
    IKoRandomMemBlockPool* blocks = nullptr;
    IKoSurfacePool* surfaces = nullptr;
    if (!KoCreateRandomMemBlockPool(&blocks) || !KoCreateSurfacePool(&surfaces)) {
        std::fprintf(stderr, "could not create the pools\n");
        return 1;
    }
    char key[64];
    _kosprintf(key, sizeof(key), "cmd:%d-item:%d-action:%d", 4, 18, 2);
    std::printf("tarsa %s is installed (compiled with %s); first key: %s\n",
                KoGetLibraryVersion(nullptr, nullptr, nullptr), TARSA_VERSION_STRING, key);
    KoSafeRelease(&surfaces);
    KoSafeRelease(&blocks);
    return 0;
}
