/// @file
/// Image decoding, expansion and saving.
#pragma once

#include "tarsa/base/surface.h"

namespace KoImageUtils {

/// Decodes a JPEG or PNG image (chosen by the data's signature) into a new
/// surface from the pool with the given origin; grey images give Gray8
/// surfaces, colour images RGB24 (PNG palettes are expanded, 16-bit samples
/// cut to their high byte and alpha dropped; CMYK JPEG is refused). Anything
/// else, or a damaged or truncated image (any libjpeg warning included), is a
/// failure with no surface, and *surface is left as it was. No byte past
/// data + size is read. On success *surface is released if it held one and
/// receives the new surface with one reference. With a null pool the surface
/// is one of its own, freed on its last release.
///
/// The image's size is read from its header and checked before anything is
/// allocated: an image wider or higher than c_nKoMaxDecodedSide, or of more
/// than c_nKoMaxDecodedPixels pixels, is refused (a few bytes of PNG may claim
/// 32768 x 32768). The bounds are twice what the largest device sends: 4096 x
/// 3040 (or 3040 x 4096) eye images.
TARSA_BASE_API bool CompressData2Surface(unsigned char* data, unsigned int size, SKoNL2DPoint const& origin,
                                         IKoSurfacePool* pool, IKoSurface** surface);

static const uint32_t c_nKoMaxDecodedSide = 8192;  ///< the widest or highest image CompressData2Surface decodes, pixels
static const uint64_t c_nKoMaxDecodedPixels = 2ull * 4096 * 3040;  ///< the most pixels of an image CompressData2Surface decodes

/// CompressData2Surface for an image of at most maxWidth x maxHeight pixels
/// (each also within the bounds above; 0 means the bound above), checked
/// before allocating: a device passes what its resolution allows.
TARSA_BASE_API bool CompressData2SurfaceWithin(unsigned char* data, unsigned int size, SKoNL2DPoint const& origin,
                                               IKoSurfacePool* pool, uint32_t maxWidth, uint32_t maxHeight,
                                               IKoSurface** surface);

/// Places the region image at its origin in a black image of width x height
/// (same pixel format, origin (0, 0)), clipping what falls outside. Like
/// CompressData2Surface, a success replaces (and releases) what *full held,
/// and a null pool gives a surface of its own.
TARSA_BASE_API bool FillImage(IKoSurface* region, IKoSurfacePool* pool, int32_t width, int32_t height,
                              IKoSurface** full);

/// Writes the image as PNG, replacing the file if it exists. When width and
/// height are given (non-zero) and differ from the surface's, the image is
/// first expanded with FillImage. A failed write removes the partial file.
TARSA_BASE_API bool SaveImage(char const* fileName, IKoSurface* image, int32_t width, int32_t height);

/// Encodes a surface as JPEG (quality 1..100) into a heap buffer that the
/// caller frees with FreeEncoded. Used by tools and the device simulator.
TARSA_BASE_API bool EncodeJpeg(IKoSurface* image, int quality, unsigned char** data, unsigned int* size);
/// Encodes a surface as PNG into a heap buffer freed with FreeEncoded.
TARSA_BASE_API bool EncodePng(IKoSurface* image, unsigned char** data, unsigned int* size);
/// Frees a buffer of EncodeJpeg or EncodePng (null is accepted).
TARSA_BASE_API void FreeEncoded(unsigned char* data);

}  // namespace KoImageUtils
