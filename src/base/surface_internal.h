// Surfaces without a pool, for the image utilities.
#pragma once

#include "tarsa/base/surface.h"

namespace KoSurfaceInternal {

// Largest pixel buffer a surface may have (rows times stride), 1 GiB.
static const int64_t c_nMaxSurfaceBytes = int64_t{1} << 30;

// Bytes from one row to the next for a width and pixel format: rows start on
// 4-byte boundaries. 0 for an invalid size or format.
int32_t StrideOf(int32_t width, EKoPixelFormat format);

// A surface from the pool, or a surface of its own (freed on its last
// release) when the pool is null. Pixels zeroed, origin (0, 0).
bool AllocSurface(IKoSurfacePool* pool, int32_t width, int32_t height, EKoPixelFormat format,
                  IKoSurface** surface);

// Stores a new surface in a caller's slot, releasing what the slot held.
inline void ReplaceSurface(IKoSurface** slot, IKoSurface* surface)
{
    IKoSurface* old = *slot;
    *slot = surface;
    KoSafeRelease(&old);
}

}  // namespace KoSurfaceInternal
