// A small encoded image for the payloads that carry one, and a surface pool.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "tarsa/base/image_utils.h"
#include "tarsa/base/surface.h"

namespace detect_test {

// A PNG of width x height grey pixels whose first pixel is `marker`, so that
// two images in one payload can be told apart by size and content.
inline std::vector<unsigned char> MakePng(int width, int height, unsigned char marker)
{
    IKoSurfacePool* pool = nullptr;
    EXPECT_TRUE(KoCreateSurfacePool(&pool, 0));
    IKoSurface* surface = nullptr;
    EXPECT_TRUE(pool->AllocSurface(width, height, KoPixelGray8, &surface));
    surface->GetData()[0] = marker;
    unsigned char* data = nullptr;
    unsigned int size = 0;
    EXPECT_TRUE(KoImageUtils::EncodePng(surface, &data, &size));
    std::vector<unsigned char> bytes(data, data + size);
    KoImageUtils::FreeEncoded(data);
    KoSafeRelease(&surface);
    KoSafeRelease(&pool);
    return bytes;
}

// Owns a surface pool for one test.
struct SurfacePool {
    SurfacePool() { EXPECT_TRUE(KoCreateSurfacePool(&pool, 4)); }
    ~SurfacePool() { KoSafeRelease(&pool); }
    IKoSurfacePool* pool = nullptr;
};

// Releases a surface handed out by a result.
struct HeldSurface {
    ~HeldSurface() { KoSafeRelease(&surface); }
    IKoSurface* surface = nullptr;
};

}  // namespace detect_test
