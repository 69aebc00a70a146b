// Destroying a pool of 30 000 idle results against filling it (the baseline,
// measured in the same run): destruction is linear, so the ratio stays near
// or below 1 (it was quadratic: 0.64 s for 30 000).
#include <benchmark/benchmark.h>

#include "bench/bench_pairs.h"

#include <chrono>
#include <vector>

#include "results/element_alloc.h"
#include "results/laser_result.h"
#include "results/result_pool.h"

namespace {

const int kResults = 30000;

IKoPool<IKoDetectLaserResult>* MakePool()
{
    IKoElementAlloc* alloc = nullptr;
    IKoPool<IKoDetectLaserResult>* pool = nullptr;
    if (CKoElementAlloc<CKoDetectLaserResult>::CreateInstance(&alloc)) {
        CKoPool<IKoDetectLaserResult>::CreateInstance(alloc, 0xFFFFFFFFu, &pool);
    }
    KoSafeRelease(&alloc);
    return pool;
}

// Draws kResults results at once and gives them back: the pool then holds
// kResults idle elements.
void Fill(IKoPool<IKoDetectLaserResult>* pool)
{
    std::vector<IKoDetectLaserResult*> held(kResults, nullptr);
    for (IKoDetectLaserResult*& r : held) {
        pool->QueryPoolElement(0, nullptr, &r);
    }
    for (IKoDetectLaserResult*& r : held) {
        KoSafeRelease(&r);
    }
}

using Clock = std::chrono::steady_clock;

void BM_FillPool30k_Baseline(benchmark::State& state)
{
    for (auto _ : state) {
        IKoPool<IKoDetectLaserResult>* pool = MakePool();
        const auto start = Clock::now();
        Fill(pool);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        KoSafeRelease(&pool);
    }
}
BENCHMARK(BM_FillPool30k_Baseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DestroyPool30k(benchmark::State& state)
{
    for (auto _ : state) {
        IKoPool<IKoDetectLaserResult>* pool = MakePool();
        Fill(pool);
        const auto start = Clock::now();
        KoSafeRelease(&pool);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_DestroyPool30k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

TARSA_BENCHMARK_PAIRED_MAIN(tarsabench::Pair{"BM_DestroyPool30k", "BM_FillPool30k_Baseline", "real_time"})
