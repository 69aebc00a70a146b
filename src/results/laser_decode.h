// Laser record decoding in two steps: the points (copied, corrected, offset,
// filtered, flipped) when a query asks for them, and the pixels (each kept
// point as received, projected into both eyes) only when a query asks for
// the pixels. Most hosts read the 3D points only, and the projection (a
// division and three conversions per point) was most of the decoding time.
#pragma once

#include <cmath>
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

// One axis of the drop test, read from the settings once per decoding.
struct SKoLaserAxisRule {
    double low;
    double high;
    bool dropInside;  // drop low <= v <= high (wins over keepInside)
    bool keepInside;  // drop v >= high or v <= low
};

inline SKoLaserAxisRule KoLaserAxisRule(uint32_t flags, uint32_t keepBit, uint32_t dropBit, double const* range)
{
    const bool dropInside = (flags & dropBit) != 0;
    return SKoLaserAxisRule{range[0], range[1], dropInside, !dropInside && (flags & keepBit) != 0};
}

// KoLaserEyeInnerUtils::KoIsFilteredOnAxis on a rule held in registers.
inline bool KoLaserAxisDrops(SKoLaserAxisRule const& rule, double value)
{
    if (rule.dropInside) {
        return rule.low <= value && value <= rule.high;
    }
    return rule.keepInside && (value >= rule.high || value <= rule.low);
}

// The points of the per-record decoding without their pixels: copy, number
// (format 0), reference line correction, x offset, drop test, y flip. The
// kept points fill the first slots; keptRecords[k] receives the record of
// kept point k. Returns the number kept.
//
// The settings are read into locals first: the points are written through
// a pointer the compiler cannot tell apart from the settings, which made it
// read every setting again for every point.
template <typename T3, bool RefLine>
uint32_t KoDecodeLaserPointsWith(unsigned char const* records, uint32_t count,
                                 SKoLaserResultAfterProcParam const& param, T3* points3D, uint32_t* keptRecords)
{
    using Coord = decltype(points3D->x);
    const Coord xOffset = static_cast<Coord>(param.XOffset);
    const uint32_t flags = param.FilterFlags;
    const SKoLaserAxisRule ruleY = KoLaserAxisRule(flags, c_nKoFilterKeepInsideY, c_nKoFilterDropInsideY, param.YRange);
    const SKoLaserAxisRule ruleZ = KoLaserAxisRule(flags, c_nKoFilterKeepInsideZ, c_nKoFilterDropInsideZ, param.ZRange);
    const SKoLaserAxisRule ruleX = KoLaserAxisRule(flags, c_nKoFilterKeepInsideX, c_nKoFilterDropInsideX, param.XRange);
    const SKoReferenceLaserLine line = param.RefLine;
    // The fake-point band is compared at float precision, in the record's precision.
    const Coord fakeCentre = static_cast<Coord>(static_cast<float>(line.FakeFilterCenter));
    const Coord fakeRange = static_cast<Coord>(static_cast<float>(line.FakeFilterRange));
    const bool flip = param.FlipY == 1;
    SKoNL2DPosition unused;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        T3& point = points3D[kept];
        KoStoreRecordPoint(records + static_cast<size_t>(i) * c_nKoLaserRecordSize, point);
        KoNumberPoint(point, unused, kept);
        if (RefLine) {
            KoLaserEyeInnerUtils::CalibLaser3DPoints(point, line, static_cast<Coord>(0));
        }
        point.x = point.x + xOffset;
        if (RefLine && std::fabs(point.x - fakeCentre) > fakeRange) {
            continue;
        }
        if (KoLaserAxisDrops(ruleY, point.y) || KoLaserAxisDrops(ruleZ, point.z) ||
            KoLaserAxisDrops(ruleX, point.x)) {
            continue;
        }
        if (flip) {
            point.y = -point.y;
        }
        keptRecords[kept] = i;
        ++kept;
    }
    return kept;
}

template <typename T3>
uint32_t KoDecodeLaserPoints(unsigned char const* records, uint32_t count, SKoLaserResultAfterProcParam const& param,
                             T3* points3D, uint32_t* keptRecords)
{
    if (param.EnableRefLine) {
        return KoDecodeLaserPointsWith<T3, true>(records, count, param, points3D, keptRecords);
    }
    return KoDecodeLaserPointsWith<T3, false>(records, count, param, points3D, keptRecords);
}

// The pixels of `count` kept points from their records as received: kept
// point k is record keptRecords[k], or record k when keptRecords is null.
// The numbered form writes k as each pair's number when `numbered`, else 0.
// With singlePrecision the points are projected as a float point format
// holds them (each coordinate rounded to float first), as their decoding
// always did.
void KoProjectLaserRecords(unsigned char const* records, uint32_t const* keptRecords, uint32_t count,
                           double const* q, uint32_t fixDisparity, SKoNL2DLRPoint* pixels, bool singlePrecision);
void KoProjectLaserRecords(unsigned char const* records, uint32_t const* keptRecords, uint32_t count,
                           double const* q, uint32_t fixDisparity, SKoNL2DPosition* pixels, bool numbered);
