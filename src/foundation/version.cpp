// The version of the loaded library: compiled into it from the generated
// header, so a host compiled against other headers still learns the truth.
#include "tarsa/version.h"

const char* KoGetLibraryVersion(int* major, int* minor, int* patch)
{
    if (major != nullptr) {
        *major = TARSA_VERSION_MAJOR;
    }
    if (minor != nullptr) {
        *minor = TARSA_VERSION_MINOR;
    }
    if (patch != nullptr) {
        *patch = TARSA_VERSION_PATCH;
    }
    return TARSA_VERSION_STRING;
}
