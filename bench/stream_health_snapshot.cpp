// What a stream health snapshot costs the host (it is meant for 100 calls a
// second and more): GetStreamHealth on a device whose stream runs at 2000
// profiles/s (its receive thread takes the same lock per frame), against
// the least a consistent copy costs: the same record copied under an
// uncontended mutex (the baseline), in the same run.
//
// Counters:
//   baseline   ns per copy of the record under a mutex
//   now        ns per GetStreamHealth while the stream runs
//   ratio      now / baseline
//   cpu_share_at_100Hz   the share of one core 100 snapshots a second take
#include <chrono>
#include <cstring>
#include <mutex>

#include <benchmark/benchmark.h>

#include "bench/bench_device.h"
#include "device/tarsa_device.h"
#include "sim/model/result_stream.h"
#include "sim/sim.h"
#include "tarsa/base/log.h"
#include "tarsa/device/stream_health.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_SnapshotWhileStreaming(benchmark::State& state)
{
    KoLogUtils::SetLogLevel(1);
    const int calls = 200000;
    for (auto _ : state) {
        tarsasim::Simulator sim;
        if (!sim.Start()) {
            state.SkipWithError("simulator did not start");
            break;
        }
        tarsasim::ResultStream stream(sim);
        tarsasim::StreamConfig config;
        config.framesPerSecond = 2000;
        stream.Configure(config);
        tarsabench::HostDevice tarsa(sim.Address());
        bool ok = tarsa.Ok() && tarsa->SetResultQueueLimit(64, KoResultQueue_KeepNewest) == 0 &&
                  tarsa->StartDetect(0) == 0;
        double nowNs = 0;
        double baselineNs = 0;
        uint64_t framesSeen = 0;
        if (ok) {
            ok = stream.WaitForResults(200, 10000);
            SKoStreamHealth health;
            std::memset(&health, 0, sizeof(health));
            health.nSize = sizeof(health);
            // Alternate the two in rounds, so load changes hit both alike.
            for (int round = 0; round < 5; ++round) {
                SKoStreamHealth source = health;
                SKoStreamHealth copy;
                std::mutex lock;
                auto start = Clock::now();
                for (int i = 0; i < calls; ++i) {
                    std::lock_guard<std::mutex> guard(lock);
                    benchmark::DoNotOptimize(&source);
                    std::memcpy(&copy, &source, sizeof(copy));
                    benchmark::ClobberMemory();
                }
                baselineNs += std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
                start = Clock::now();
                for (int i = 0; i < calls; ++i) {
                    health.nSize = sizeof(health);
                    ok = tarsa->GetStreamHealth(&health) == 0 && ok;
                    benchmark::ClobberMemory();
                }
                nowNs += std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
            }
            baselineNs /= 5;
            nowNs /= 5;
            framesSeen = health.nResultFrames;
            tarsa->StopDetect();
            tarsa->Close();
        }
        if (!ok) {
            state.SkipWithError("stream did not run");
            break;
        }
        state.counters["baseline"] = baselineNs;
        state.counters["now"] = nowNs;
        state.counters["ratio"] = baselineNs > 0 ? nowNs / baselineNs : 0;
        state.counters["cpu_share_at_100Hz"] = nowNs * 100 * 1e-9;
        state.counters["frames_during"] = static_cast<double>(framesSeen);
    }
    KoLogUtils::SetLogLevel(2);
}

BENCHMARK(BM_SnapshotWhileStreaming)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
