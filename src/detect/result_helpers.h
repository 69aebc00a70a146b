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

// Stores the new image in the slot with a reference, then releases the old
// one: in this order a slot given the image it already holds keeps it.
inline void KoReplaceSurface(IKoSurface*& slot, IKoSurface* surface)
{
    KoSafeAddRef(surface);
    KoSafeRelease(&slot);
    slot = surface;
}

// Writes the description text with its terminating NUL.
inline void KoWriteDesc(char* desc, char const* text)
{
    if (desc != nullptr) {
        std::memcpy(desc, text, std::strlen(text) + 1);
    }
}
