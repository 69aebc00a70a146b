// Laser record decoding in two steps: the points (copied, corrected, offset,
// filtered, flipped) when a query asks for them, and the pixels (each kept
// point as received, projected into both eyes) only when a query asks for
// the pixels. Most hosts read the 3D points only, and the projection (a
// division and three conversions per point) was most of the decoding time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "results/laser_payload.h"

// An allocator whose arrays grow without zeroing their new elements: for
// arrays every decoding overwrites whole before anyone reads them.
template <typename T>
struct SKoUninitAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = SKoUninitAllocator<U>;
    };
    SKoUninitAllocator() = default;
    template <typename U>
    SKoUninitAllocator(SKoUninitAllocator<U> const&) noexcept
    {
    }
    template <typename U>
    void construct(U* at) noexcept
    {
        ::new (static_cast<void*>(at)) U;  // default-initialised: left as it is
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args)
    {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

template <typename T>
using KoUninitVector = std::vector<T, SKoUninitAllocator<T>>;

// Format 0 without after-processing: the records as they are, x offset added.
void KoCopyLaserRecords(unsigned char const* records, uint32_t count, double xOffset, SKoNL3DPosition* points);

// The points of the per-record decoding without their pixels: copy, number
// (format 0), reference line correction, x offset, drop test, y flip. The
// kept points fill the first slots; keptRecords[k] receives the record of
// kept point k. Returns the number kept.
template <typename T3>
uint32_t KoDecodeLaserPoints(unsigned char const* records, uint32_t count, SKoLaserResultAfterProcParam const& param,
                             T3* points3D, uint32_t* keptRecords)
{
    using Coord = decltype(points3D->x);
    const Coord xOffset = static_cast<Coord>(param.XOffset);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        T3& point = points3D[kept];
        KoStoreRecordPoint(records + static_cast<size_t>(i) * c_nKoLaserRecordSize, point);
        SKoNL2DPosition unused;
        KoNumberPoint(point, unused, kept);
        if (param.EnableRefLine) {
            KoLaserEyeInnerUtils::CalibLaser3DPoints(point, param.RefLine, static_cast<Coord>(0));
        }
        point.x = point.x + xOffset;
        if (!KoLaserEyeInnerUtils::IsFilter3DPoint(param, point)) {
            if (param.FlipY == 1) {
                point.y = -point.y;
            }
            keptRecords[kept] = i;
            ++kept;
        }
    }
    return kept;
}

// The pixels of `count` kept points from their records as received: kept
// point k is record keptRecords[k], or record k when keptRecords is null.
// The numbered form also numbers each pixel pair with k.
// With singlePrecision the points are projected as a float point format
// holds them (each coordinate rounded to float first), as their decoding
// always did.
void KoProjectLaserRecords(unsigned char const* records, uint32_t const* keptRecords, uint32_t count,
                           double const* q, uint32_t fixDisparity, SKoNL2DLRPoint* pixels, bool singlePrecision);
void KoProjectLaserRecords(unsigned char const* records, uint32_t const* keptRecords, uint32_t count,
                           double const* q, uint32_t fixDisparity, SKoNL2DPosition* pixels, bool numbered);
