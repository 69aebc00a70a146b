// The base layer's hot paths: a frame's memory block from the pool and an
// eye image's surface, each beside malloc and free of the same size (a
// ratio line per pair at the end), and decoding a compressed eye image.
#include <benchmark/benchmark.h>

#include "bench/bench_pairs.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "tarsa/base/image_utils.h"
#include "tarsa/base/mem_block.h"

namespace {

// The pool is created and released outside the timed loop, so an iteration covers just one
// allocation and its release, with at most one block of this benchmark out at a time.
void BM_BlockPoolAllocateRelease(benchmark::State& state)
{
    IKoRandomMemBlockPool* pool = nullptr;
    KoCreateRandomMemBlockPool(&pool);
    const unsigned int size = static_cast<unsigned int>(state.range(0));
    for (auto _ : state) {
        IKoMemBlock* block = nullptr;
        pool->Allocate(size, &block);
        benchmark::DoNotOptimize(block);
        KoSafeRelease(&block);
    }
    KoSafeRelease(&pool);
}
// These sizes have to match the ones given to BM_HeapAllocateFree: the reporter looks up the
// baseline by the same suffix, so "/4096" pairs only with "/4096" and a size without a partner
// gets no ratio line.
BENCHMARK(BM_BlockPoolAllocateRelease)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_HeapAllocateFree(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        unsigned char* buffer = new unsigned char[size];
        // Making the pointer visible keeps the compiler from removing the unused new and delete as
        // a pair.
        benchmark::DoNotOptimize(buffer);
        delete[] buffer;
    }
}
BENCHMARK(BM_HeapAllocateFree)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_SurfacePoolAllocRelease(benchmark::State& state)
{
    IKoSurfacePool* pool = nullptr;
    KoCreateSurfacePool(&pool);
    for (auto _ : state) {
        IKoSurface* surface = nullptr;
        // One byte per gray pixel gives 1280 * 1024 = 1310720 bytes, the amount the heap baseline
        // allocates.
        pool->AllocSurface(1280, 1024, KoPixelGray8, &surface);
        benchmark::DoNotOptimize(surface);
        KoSafeRelease(&surface);
    }
    KoSafeRelease(&pool);
}
BENCHMARK(BM_SurfacePoolAllocRelease);

// The baseline of the surface pool: malloc of the same pixels, zeroed as a
// new surface is, and free.
void BM_SurfaceHeapAllocFree(benchmark::State& state)
{
    const size_t bytes = 1280 * 1024;
    for (auto _ : state) {
        void* pixels = std::malloc(bytes);
        if (pixels != nullptr) {
            std::memset(pixels, 0, bytes);
        }
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
    }
}
BENCHMARK(BM_SurfaceHeapAllocFree);

void BM_DecodeEyeImage(benchmark::State& state)
{
    // Argument 0 selects JPEG at quality 80, anything else PNG.
    const bool jpeg = state.range(0) == 0;
    IKoSurfacePool* pool = nullptr;
    KoCreateSurfacePool(&pool);
    IKoSurface* image = nullptr;
    pool->AllocSurface(1280, 1024, KoPixelGray8, &image);
    for (int32_t y = 0; y < 1024; ++y) {
        for (int32_t x = 0; x < 1280; ++x) {
            // Rows are stepped by the stride, which may exceed the width. The value wraps at 256:
            // x = 300, y = 5 gives 297, stored as 41.
            image->GetData()[y * image->GetStride() + x] = static_cast<unsigned char>((x ^ y) & 0xFF);
        }
    }
    unsigned char* data = nullptr;
    unsigned int size = 0;
    if (jpeg) {
        KoImageUtils::EncodeJpeg(image, 80, &data, &size);
    } else {
        KoImageUtils::EncodePng(image, &data, &size);
    }
    KoSafeRelease(&image);
    // Declared outside the loop, so each call is handed the pointer the previous one left, and the
    // single release after the loop takes the last.
    IKoSurface* decoded = nullptr;
    for (auto _ : state) {
        KoImageUtils::CompressData2Surface(data, size, SKoNL2DPoint{0, 0}, pool, &decoded);
        benchmark::DoNotOptimize(decoded);
    }
    // The rate counts compressed input bytes, not decoded pixels, so JPEG and PNG are better
    // compared by time.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
    state.SetLabel(jpeg ? "jpeg" : "png");
    KoSafeRelease(&decoded);
    KoImageUtils::FreeEncoded(data);
    KoSafeRelease(&pool);
}
BENCHMARK(BM_DecodeEyeImage)->Arg(0)->Arg(1);

}  // namespace

// The pool comes first in each pair, so a ratio below 1 means it took less time than the heap.
TARSA_BENCHMARK_PAIRED_MAIN(tarsabench::Pair{"BM_BlockPoolAllocateRelease", "BM_HeapAllocateFree", "real_time"},
                            tarsabench::Pair{"BM_SurfacePoolAllocRelease", "BM_SurfaceHeapAllocFree", "real_time"})
