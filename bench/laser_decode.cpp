// Laser profile decoding: points per second of the laser result's fast and
// slow paths (3D points alone, and with the pixels) and of the laser block in
// each point format, each beside a plain memcpy of the same payload measured
// in the same run (counters memcpy_ns, decode_ns and ratio_vs_memcpy); and
// the heap allocations of steady-state result delivery (draw, decode,
// release), counted by replacing the global operator new.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "results/laser_block.h"
#include "sim/protocol/frame.h"
#include "tarsa/base/mem_block.h"
#include "tarsa/base/surface.h"
#include "tarsa/results/detect_factory.h"
#include "tarsa/results/laser_block.h"
#include "tarsa/results/laser_result.h"

namespace {
std::atomic<uint64_t> g_nAllocations{0};
}

// The replaced operators pair malloc with free themselves.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size)
{
    ++g_nAllocations;
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void* operator new(std::size_t size, std::nothrow_t const&) noexcept
{
    ++g_nAllocations;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, std::nothrow_t const&) noexcept
{
    return operator new(size, std::nothrow);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

const uint32_t c_nPoints = 2048;

// One profile of 2048 points across the image, without images.
std::vector<unsigned char> Profile()
{
    std::vector<unsigned char> bytes;
    tarsasim::AppendU32(bytes, c_nPoints);
    for (uint32_t i = 0; i < c_nPoints; ++i) {
        tarsasim::AppendU32(bytes, i);
        tarsasim::AppendU32(bytes, 0);
        tarsasim::AppendDouble(bytes, -100.0 + 0.1 * i);
        tarsasim::AppendDouble(bytes, 0.5 * (i % 40));
        tarsasim::AppendDouble(bytes, 450.0 + (i % 100));
    }
    return bytes;
}

// The objects one frame needs: pools, the payload container, the factory.
struct Frame {
    Frame()
    {
        KoCreateRandomMemBlockPool(&blockPool);
        KoCreateSurfacePool(&surfacePool);
        KoCreateDetectFactory(&factory);
        payload = Profile();
        blockPool->Allocate(static_cast<unsigned int>(payload.size()), &block);
        IKoMemBlock::SKoLockMemory lock{};
        block->LockMemory(lock);
        std::memcpy(lock.pData, payload.data(), payload.size());
        block->UnLockMemory();
        KoCreateTarsaDataMemBlock(block, 0, static_cast<unsigned int>(payload.size()), &container);
        param.QMatrix[0] = param.QMatrix[5] = 1.0;
        param.QMatrix[3] = -320.0;
        param.QMatrix[7] = -240.0;
        param.QMatrix[11] = 1000.0;
        param.QMatrix[14] = 0.01;
        param.FixDisparity = 7;
    }
    ~Frame()
    {
        KoSafeRelease(&container);
        KoSafeRelease(&block);
        KoSafeRelease(&factory);
        KoSafeRelease(&surfacePool);
        KoSafeRelease(&blockPool);
    }

    IKoRandomMemBlockPool* blockPool = nullptr;
    IKoSurfacePool* surfacePool = nullptr;
    IKoDetectFactory* factory = nullptr;
    IKoMemBlock* block = nullptr;
    IKoTarsaResultDataMemBlock* container = nullptr;
    IKoDetectFactory::SKoCreateDetectResultParam param{};
    std::vector<unsigned char> payload;
};

// The baseline of every decode figure, measured in the same run: a memcpy
// of the same payload bytes (hot cache), the median of some rounds, in ns.
double MemcpyNanoseconds(std::vector<unsigned char> const& payload)
{
    std::vector<unsigned char> target(payload.size());
    std::vector<double> rounds;
    for (int round = 0; round < 15; ++round) {
        const int copies = 200;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < copies; ++i) {
            std::memcpy(target.data(), payload.data(), payload.size());
            benchmark::DoNotOptimize(target.data());
            benchmark::ClobberMemory();
        }
        rounds.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                         copies);
    }
    std::nth_element(rounds.begin(), rounds.begin() + rounds.size() / 2, rounds.end());
    return rounds[rounds.size() / 2];
}

// Reports the decode time per iteration beside the memcpy baseline taken
// before and after the loop, and their ratio (1.0: as fast as the copy).
void ReportAgainstMemcpy(benchmark::State& state, std::vector<unsigned char> const& payload, double memcpyBefore,
                         std::chrono::steady_clock::duration loop)
{
    const double memcpyNs = (memcpyBefore + MemcpyNanoseconds(payload)) / 2;
    const double decodeNs =
        std::chrono::duration<double, std::nano>(loop).count() / static_cast<double>(state.iterations());
    state.counters["memcpy_ns"] = benchmark::Counter(memcpyNs);
    state.counters["decode_ns"] = benchmark::Counter(decodeNs);
    state.counters["ratio_vs_memcpy"] = benchmark::Counter(decodeNs > 0 ? memcpyNs / decodeNs : 0);
}

SKoLaserResultAfterProcParam SlowPathParam()
{
    SKoLaserResultAfterProcParam param;
    param.FilterFlags = 0x01 | 0x10;  // y and z ranges that keep every point
    param.YRange[0] = -1000;
    param.YRange[1] = 1000;
    param.ZRange[0] = 0;
    param.ZRange[1] = 10000;
    param.FlipY = 1;
    return param;
}

void BM_Memcpy(benchmark::State& state)
{
    Frame frame;
    std::vector<unsigned char> target(frame.payload.size());
    for (auto _ : state) {
        std::memcpy(target.data(), frame.payload.data(), frame.payload.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * c_nPoints);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.payload.size()));
}
BENCHMARK(BM_Memcpy);

// Draw a result for the frame, decode it, release it back to its pool; the
// allocations counter is per cycle, after the pool and arrays have grown.
void ResultCycle(benchmark::State& state, bool slow, bool pixels = false)
{
    Frame frame;
    const SKoLaserResultAfterProcParam param = slow ? SlowPathParam() : SKoLaserResultAfterProcParam();
    auto cycle = [&] {
        IKoDetectResult* result = nullptr;
        frame.factory->CreateDetectResult(0, frame.container, frame.surfacePool, frame.param, &result);
        auto* laser = static_cast<IKoDetectLaserResult*>(result);
        laser->ProcessResult(param);
        int count = 0;
        benchmark::DoNotOptimize(laser->Get3DResult(KoResultData3DPosition, count));
        if (pixels) {
            benchmark::DoNotOptimize(laser->Get2DResult(KoResultData3DPosition, count));
        }
        if (count != static_cast<int>(c_nPoints)) {
            state.SkipWithError("points lost");
        }
        KoSafeRelease(&result);
    };
    cycle();  // grows the pool and the arrays once
    const double memcpyBefore = MemcpyNanoseconds(frame.payload);
    const uint64_t before = g_nAllocations.load();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        cycle();
    }
    const auto loop = std::chrono::steady_clock::now() - start;
    const uint64_t allocations = g_nAllocations.load() - before;
    ReportAgainstMemcpy(state, frame.payload, memcpyBefore, loop);
    state.SetItemsProcessed(state.iterations() * c_nPoints);
    state.counters["allocs_per_cycle"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}

void BM_LaserResultFastPath(benchmark::State& state)
{
    ResultCycle(state, false);
}
BENCHMARK(BM_LaserResultFastPath);

void BM_LaserResultSlowPathFiltered(benchmark::State& state)
{
    ResultCycle(state, true);
}
BENCHMARK(BM_LaserResultSlowPathFiltered);

// The same cycles with the pixels asked for as well (they are made on the
// first Get2DResult).
void BM_LaserResultFastPathWithPixels(benchmark::State& state)
{
    ResultCycle(state, false, true);
}
BENCHMARK(BM_LaserResultFastPathWithPixels);

void BM_LaserResultSlowPathWithPixels(benchmark::State& state)
{
    ResultCycle(state, true, true);
}
BENCHMARK(BM_LaserResultSlowPathWithPixels);

// One block decoding per iteration in the format of the argument: the x
// offset alternates so that every query decodes again.
void BM_LaserBlockFormat(benchmark::State& state)
{
    Frame frame;
    IKoLaserEyeResultBlock* block = nullptr;
    frame.factory->CreateDetectLaserBlock(frame.container, frame.blockPool, frame.surfacePool, frame.param, &block);
    const auto type = static_cast<EKoResultDataType>(state.range(0));
    SKoLaserResultAfterProcParam even;
    SKoLaserResultAfterProcParam odd;
    odd.XOffset = 0.5;
    bool flip = false;
    int count = 0;
    block->Get3DResult(type, count);  // takes the work buffer once
    const double memcpyBefore = MemcpyNanoseconds(frame.payload);
    const uint64_t before = g_nAllocations.load();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        block->ProcessData(flip ? odd : even);
        flip = !flip;
        benchmark::DoNotOptimize(block->Get3DResult(type, count));
        if (count != static_cast<int>(c_nPoints)) {
            state.SkipWithError("points lost");
        }
    }
    const auto loop = std::chrono::steady_clock::now() - start;
    const uint64_t allocations = g_nAllocations.load() - before;
    ReportAgainstMemcpy(state, frame.payload, memcpyBefore, loop);
    state.SetItemsProcessed(state.iterations() * c_nPoints);
    state.counters["allocs_per_decode"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
    KoSafeRelease(&block);
}
BENCHMARK(BM_LaserBlockFormat)->DenseRange(0, 6);

}  // namespace

BENCHMARK_MAIN();
