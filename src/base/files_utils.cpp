// File names for images saved in the current directory.
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "tarsa/base/utils.h"

namespace {

// Counts every name made in the process, so two calls in the same second
// never give the same name even before the first file is written.
std::atomic<unsigned int> g_nextNumber{0};

bool Exists(char const* name)
{
    struct stat status;
    return ::lstat(name, &status) == 0;
}

// A name part must stay in the current directory.
bool IsPlainPart(char const* part) { return part != nullptr && std::strchr(part, '/') == nullptr; }

}  // namespace

namespace KoFilesUtils {

bool MakeCurDirFileName(char* out, unsigned int capacity, char const* base, char const* extension)
{
    if (out == nullptr || capacity == 0) {
        return false;
    }
    out[0] = '\0';
    if (!IsPlainPart(base) || !IsPlainPart(extension) || base[0] == '\0') {
        return false;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local;
    if (::localtime_r(&now, &local) == nullptr) {
        return false;
    }
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local);
    // Bounded: after this many taken names something else is wrong.
    for (int attempt = 0; attempt < 100000; ++attempt) {
        const unsigned int number = g_nextNumber.fetch_add(1);
        const int length = std::snprintf(out, capacity, "%s_%s_%u.%s", base, stamp, number, extension);
        if (length < 0 || static_cast<unsigned int>(length) >= capacity) {
            out[0] = '\0';
            return false;
        }
        if (!Exists(out)) {
            return true;
        }
    }
    out[0] = '\0';
    return false;
}

}  // namespace KoFilesUtils
