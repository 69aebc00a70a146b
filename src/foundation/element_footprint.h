// IKoElementFootprint: what a pooled result holds once cleared (the arrays it
// keeps so that the next frame decodes without allocating), a way to give
// that memory back, and what it holds while in use (the arrays, and the
// frame and images it references). A pool keeps the arrays of its idle
// elements within its budget and trims the elements beyond it; the device's
// result queue weighs what waits in it. Internal: reached from an element by
// dynamic_cast; elements without it hold little.
//
// A class implements it as a second base and declares its overriders after
// its own operations, so that the table of its first base keeps its order.
#pragma once

#include <cstdint>

#include "tarsa/base/surface.h"
#include "tarsa/results/result_data_mem_block.h"

class IKoElementFootprint {
public:
    // Bytes the cleared element keeps allocated.
    virtual uint64_t HeldBytes() const = 0;
    // Frees what the cleared element keeps; it grows again when next used.
    virtual void Trim() = 0;
    // Bytes the element holds now: what HeldBytes counts, and the frame and
    // images it references.
    virtual uint64_t InUseBytes() const = 0;

protected:
    ~IKoElementFootprint() = default;
};

// The allocated bytes of a vector's elements.
template <typename V>
uint64_t KoCapacityBytes(V const& v)
{
    return static_cast<uint64_t>(v.capacity()) * sizeof(typename V::value_type);
}

// Frees a vector's storage (clear keeps it).
template <typename V>
void KoFreeStorage(V& v)
{
    V().swap(v);
}

// The pixels of a surface (0 for none).
inline uint64_t KoSurfaceBytes(IKoSurface const* surface)
{
    if (surface == nullptr || surface->GetStride() <= 0 || surface->GetHeight() <= 0) {
        return 0;
    }
    return static_cast<uint64_t>(surface->GetStride()) * static_cast<uint64_t>(surface->GetHeight());
}

// What a payload window keeps alive: its frame's bytes (0 for none).
uint64_t KoPayloadBytes(IKoTarsaResultDataMemBlock* payload);
