/// @file
/// Image surfaces and the surface pool of the base runtime layer.
///
/// A surface holds 8-bit grey or 24-bit RGB pixels, row by row, with a stride
/// that may exceed width x channels. Its origin is where the image lies in the
/// eye's full image (the detection region's corner). Rows start on 4-byte
/// boundaries, so the stride is width x channels rounded up to a multiple of 4.
///
/// A released surface gives its pixel buffer back to its pool, which keeps a
/// bounded number of buffers for reuse; a surface may outlive its pool, and
/// its buffer is then simply freed.
#pragma once

#include <cstdint>

#include "tarsa/points.h"
#include "tarsa/unknown.h"

/// Pixel formats of an image surface.
enum EKoPixelFormat : int32_t {
    KoPixelGray8 = 1,  ///< one byte a pixel
    KoPixelRGB24 = 3,  ///< red, green, blue bytes
};

/// An image in memory (an eye image, a decoded JPEG). Ownership: one
/// reference per holder; a surface from a pool goes back to it when released.
/// A surface is not locked: one thread writes it at a time.
class TARSA_INTERFACE IKoSurface : public IKoUnknown {
public:
    /// Width in pixels.
    virtual int32_t GetWidth() const = 0;
    /// Height in pixels.
    virtual int32_t GetHeight() const = 0;
    /// Bytes from one row to the next.
    virtual int32_t GetStride() const = 0;
    /// The pixel format.
    virtual EKoPixelFormat GetPixelFormat() const = 0;
    /// Bytes a pixel: 1 or 3.
    virtual int32_t GetChannels() const = 0;
    /// Where the image lies in the device's full image (its region's corner), pixels.
    virtual SKoNL2DPoint GetOrigin() const = 0;
    /// Sets that position.
    virtual void SetOrigin(SKoNL2DPoint const& origin) = 0;
    /// First byte of the first row.
    virtual unsigned char* GetData() = 0;
    /// First byte of the first row (read only).
    virtual unsigned char const* GetData() const = 0;
};

/// Hands out image surfaces and keeps released ones for reuse; thread-safe.
class TARSA_INTERFACE IKoSurfacePool : public IKoUnknown {
public:
    /// A surface of the given size and format with zeroed pixels and origin
    /// (0, 0), with one reference. False (null surface) for a width or height
    /// below 1, an unknown format or more than 1 GiB of pixels.
    virtual bool AllocSurface(int32_t width, int32_t height, EKoPixelFormat format, IKoSurface** surface) = 0;
    /// Released surfaces kept for reuse.
    virtual uint32_t GetCachedSurfaceCount() = 0;
};

/// Most bytes of pixel buffers a surface pool keeps for reuse (as the memory
/// block pool's cache is bounded); a released buffer past it is freed.
static const uint64_t c_nKoDefaultSurfaceCacheBytes = 64ull * 1024 * 1024;

/// Creates a surface pool keeping at most maxCachedSurfaces released surfaces,
/// of at most c_nKoDefaultSurfaceCacheBytes together.
TARSA_BASE_API bool KoCreateSurfacePool(IKoSurfacePool** pool, uint32_t maxCachedSurfaces = 16);
