/*
 * Fills the caller's error record, maps result codes to fixed texts and sets the default options
 * for writing a cloud. Fail and Succeed both accept a null record and still return the code.
 */
#include "io/io_error.h"

#include <cstdarg>
#include <cstdio>

namespace tarsa_io {

int32_t Fail(SKoIoError* error, int32_t code, char const* format, ...)
{
    if (error != nullptr) {
        error->nCode = code;
        va_list args;
        va_start(args, format);
        // The size bound cuts a long message and leaves it terminated.
        std::vsnprintf(error->szText, sizeof(error->szText), format, args);
        va_end(args);
    }
    return code;
}

int32_t Succeed(SKoIoError* error)
{
    if (error != nullptr) {
        error->nCode = KoIoOk;
        // Ending the text at its first byte is enough; the rest of the array keeps old content.
        error->szText[0] = '\0';
    }
    return KoIoOk;
}

}  // namespace tarsa_io

TARSA_EXTERN_C char const* KoIoResultText(int32_t code)
{
    // The texts are string literals, so the caller must not free them, and an unknown code still
    // gets a printable text.
    switch (code) {
    case KoIoOk: return "success";
    case KoIoBadArgument: return "bad argument";
    case KoIoOpenFailed: return "file cannot be created";
    case KoIoWriteFailed: return "file could not be written";
    case KoIoNoData: return "no data";
    case KoIoOutOfMemory: return "out of memory";
    case KoIoFrameOrder: return "frame index not after the previous one";
    case KoIoGapTooLarge: return "frame index jump beyond the gap limit";
    case KoIoProfileTooWide: return "profile wider than the width limit";
    default: return "unknown io result";
    }
}

TARSA_EXTERN_C void KoIoDefaultWriteOptions(SKoIoWriteOptions* options)
{
    if (options == nullptr) {
        return;
    }
    options->nFormat = KoIoPlyBinary;
    options->nUndefined = KoIoUndefinedOmit;
    options->nFields = 0;
    options->nReserved = 0;
    options->pszComment = nullptr;
}
