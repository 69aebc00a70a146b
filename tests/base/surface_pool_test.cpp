// Surfaces and the surface pool.
#include <gtest/gtest.h>

#include <vector>

#include "tarsa/base/surface.h"

namespace {

// Checks the surface pool from allocation to recycling: what a new surface reports about itself,
// which requests are refused, and what happens to a surface once released. Each test owns the pool
// reference from MakePool and every surface it allocates, and gives them back with KoSafeRelease.
// Pixels are addressed by stride, which may exceed the bytes a row needs.
IKoSurfacePool* MakePool(uint32_t maxCached = 16)
{
    IKoSurfacePool* pool = nullptr;
    EXPECT_TRUE(KoCreateSurfacePool(&pool, maxCached));
    return pool;
}

TEST(SurfacePoolTest, AllocatedSurfaceDescribesItsPixels)
{
    struct Case {
        int32_t width, height;
        EKoPixelFormat format;
        int32_t channels;
    };
    IKoSurfacePool* pool = MakePool();
    // The odd widths give rows of 5 and 7 x 3 = 21 bytes, which an aligned stride would exceed;
    // hence the stride is only checked to be at least that.
    for (Case const& c : {Case{5, 3, KoPixelGray8, 1}, Case{7, 2, KoPixelRGB24, 3}, Case{640, 480, KoPixelGray8, 1}}) {
        IKoSurface* surface = nullptr;
        ASSERT_TRUE(pool->AllocSurface(c.width, c.height, c.format, &surface));
        EXPECT_EQ(c.width, surface->GetWidth());
        EXPECT_EQ(c.height, surface->GetHeight());
        EXPECT_EQ(c.format, surface->GetPixelFormat());
        EXPECT_EQ(c.channels, surface->GetChannels());
        EXPECT_GE(surface->GetStride(), c.width * c.channels);
        EXPECT_EQ(0, surface->GetOrigin().x);
        EXPECT_EQ(0, surface->GetOrigin().y);
        unsigned char const* pixels = surface->GetData();
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < c.width * c.channels; ++x) {
                // Only the bytes that belong to pixels are checked; any padding at the end of a
                // row is skipped.
                ASSERT_EQ(0, pixels[y * surface->GetStride() + x]);
            }
        }
        surface->SetOrigin(SKoNL2DPoint{12, -3});
        EXPECT_EQ(12, surface->GetOrigin().x);
        EXPECT_EQ(-3, surface->GetOrigin().y);
        KoSafeRelease(&surface);
    }
    KoSafeRelease(&pool);
}

TEST(SurfacePoolTest, RefusesInvalidSizesAndFormats)
{
    IKoSurfacePool* pool = MakePool();
    IKoSurface* surface = nullptr;
    EXPECT_FALSE(pool->AllocSurface(0, 10, KoPixelGray8, &surface));
    EXPECT_FALSE(pool->AllocSurface(10, -1, KoPixelGray8, &surface));
    EXPECT_FALSE(pool->AllocSurface(10, 10, static_cast<EKoPixelFormat>(2), &surface));
    // The pixel count is 2^40, which 32-bit arithmetic would wrap to 0, so the limit has to be
    // tested before or without such a product.
    EXPECT_FALSE(pool->AllocSurface(1 << 20, 1 << 20, KoPixelRGB24, &surface)) << "beyond the size limit";
    // None of the refusals above may have stored anything in the output pointer.
    EXPECT_EQ(nullptr, surface);
    EXPECT_FALSE(pool->AllocSurface(10, 10, KoPixelGray8, nullptr));
    KoSafeRelease(&pool);
}

TEST(SurfacePoolTest, ReleasedSurfacesAreRecycledZeroedAndBounded)
{
    IKoSurfacePool* pool = MakePool(2);
    IKoSurface* surface = nullptr;
    ASSERT_TRUE(pool->AllocSurface(16, 16, KoPixelGray8, &surface));
    unsigned char* buffer = surface->GetData();
    // Dirties one byte so that the zeroing on reuse can be seen.
    buffer[5] = 200;
    KoSafeRelease(&surface);
    EXPECT_EQ(1u, pool->GetCachedSurfaceCount());
    ASSERT_TRUE(pool->AllocSurface(16, 16, KoPixelGray8, &surface));
    EXPECT_EQ(buffer, surface->GetData()) << "the released buffer is reused";
    EXPECT_EQ(0, surface->GetData()[5]) << "and handed out zeroed";
    EXPECT_EQ(0u, pool->GetCachedSurfaceCount());
    KoSafeRelease(&surface);

    std::vector<IKoSurface*> surfaces(4, nullptr);
    for (IKoSurface*& s : surfaces) {
        ASSERT_TRUE(pool->AllocSurface(8, 8, KoPixelRGB24, &s));
    }
    for (IKoSurface*& s : surfaces) {
        KoSafeRelease(&s);
    }
    // The bound counts surfaces, not bytes. Four were released into a cache of two, and the total
    // must be 2 whichever ones were kept.
    EXPECT_EQ(2u, pool->GetCachedSurfaceCount());
    KoSafeRelease(&pool);
}

TEST(SurfacePoolTest, SurfacesOutliveTheirPool)
{
    IKoSurfacePool* pool = MakePool();
    IKoSurface* surface = nullptr;
    ASSERT_TRUE(pool->AllocSurface(32, 4, KoPixelRGB24, &surface));
    KoSafeRelease(&pool);
    // Writes the very last byte of the four rows, row padding included, after the pool's reference
    // is gone.
    surface->GetData()[surface->GetStride() * 4 - 1] = 9;  // still valid (ASan)
    KoSafeRelease(&surface);
}

}  // namespace
