// Small pieces every shape and produce result shares: its one image and its
// description text.
#pragma once

#include <cstring>

#include "tarsa/base/surface.h"

// Hands the held image to the caller with a reference added; false when
// there is none (or no output to write to).
inline bool KoHandOutSurface(IKoSurface* held, IKoSurface** out)
{
    if (out == nullptr) {
        return false;
    }
    *out = held;
    KoSafeAddRef(held);
    return held != nullptr;
}

// Releases the image in the slot, stores the new one and references it.
inline void KoReplaceSurface(IKoSurface*& slot, IKoSurface* surface)
{
    KoSafeRelease(&slot);
    slot = surface;
    KoSafeAddRef(slot);
}

// Writes the description text with its terminating NUL.
inline void KoWriteDesc(char* desc, char const* text)
{
    if (desc != nullptr) {
        std::memcpy(desc, text, std::strlen(text) + 1);
    }
}
