// IKoElementFootprint: what a pooled result holds once cleared (the arrays it
// keeps so that the next frame decodes without allocating), and a way to
// give that memory back. A pool keeps the arrays of its idle elements within
// its budget and trims the elements beyond it. Internal: reached from an
// element by dynamic_cast; elements without it hold little.
#pragma once

#include <cstdint>

class IKoElementFootprint {
public:
    // Bytes the cleared element keeps allocated.
    virtual uint64_t HeldBytes() const = 0;
    // Frees what the cleared element keeps; it grows again when next used.
    virtual void Trim() = 0;

protected:
    ~IKoElementFootprint() = default;
};
