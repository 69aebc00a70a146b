// Stands in for a libtarsa of another release: preloaded under tarsactl, its
// KoGetLibraryVersion is the one the program finds at run time, as a newer or
// older installed library's would be.
extern "C" __attribute__((visibility("default"))) const char* KoGetLibraryVersion(int* major, int* minor, int* patch)
{
    if (major != nullptr) {
        *major = 97;
    }
    if (minor != nullptr) {
        *minor = 8;
    }
    if (patch != nullptr) {
        *patch = 7;
    }
    return "97.8.7";
}
