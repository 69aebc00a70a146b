// Image decoding, expansion and saving.
#pragma once

#include "tarsa/base/surface.h"

namespace KoImageUtils {

// Decodes a JPEG or PNG image (chosen by the data's signature) into a new
// surface from the pool with the given origin; grey images give Gray8
// surfaces, colour images RGB24. Anything else, a null pool or a damaged
// image is a failure with no surface. On success *surface is released if it
// held one and receives the new surface with one reference.
TARSA_BASE_API bool CompressData2Surface(unsigned char* data, unsigned int size, SKoNL2DPoint const& origin,
                                         IKoSurfacePool* pool, IKoSurface** surface);

// Places the region image at its origin in a black image of width x height
// (same pixel format), clipping what falls outside.
TARSA_BASE_API bool FillImage(IKoSurface* region, IKoSurfacePool* pool, int32_t width, int32_t height,
                              IKoSurface** full);

// Writes the image as PNG. When width and height are given (non-zero) and
// differ from the surface's, the image is first expanded with FillImage.
TARSA_BASE_API bool SaveImage(char const* fileName, IKoSurface* image, int32_t width, int32_t height);

// Encodes a surface as JPEG (quality 1..100) into a heap buffer that the
// caller frees with FreeEncoded. Used by tools and the device simulator.
TARSA_BASE_API bool EncodeJpeg(IKoSurface* image, int quality, unsigned char** data, unsigned int* size);
// Encodes a surface as PNG into a heap buffer freed with FreeEncoded.
TARSA_BASE_API bool EncodePng(IKoSurface* image, unsigned char** data, unsigned int* size);
TARSA_BASE_API void FreeEncoded(unsigned char* data);

}  // namespace KoImageUtils
