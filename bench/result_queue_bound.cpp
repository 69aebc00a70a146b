// A slow host on a fast device: the simulated device streams 1000 profiles
// a second while the host's consumer takes one result every 10 ms (100 a
// second), for a number of seconds. Run twice in the same process: first
// with the result queue bounded (64 results, keep the newest), then, as the
// baseline, unbounded as the device ships. The bounded run goes first, so
// heap the unbounded run leaves behind cannot flatter it.
//
// Counters:
//   baseline     RSS growth (MB) of the unbounded run over its streaming
//   now          RSS growth (MB) of the bounded run
//   ratio        now / baseline (the goal: RSS flat with the bound)
//   bounded_second_half_MB   RSS change over the bounded run's second half
//                            (flat: about 0)
//   bounded_dropped, bounded_taken, bounded_peak   the health counters
//   unbounded_peak           the unbounded queue's peak depth
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench/bench_device.h"
#include "bench/bench_support.h"
#include "device/tarsa_device.h"
#include "sim/model/result_stream.h"
#include "sim/sim.h"
#include "tarsa/base/log.h"
#include "tarsa/device/stream_health.h"

namespace {

using Clock = std::chrono::steady_clock;

struct SRun {
    bool ok = false;
    double rssGrowthMb = 0;
    double secondHalfMb = 0;
    SKoStreamHealth health{};
};

SRun RunSlowHost(int seconds, unsigned int limit)
{
    SRun run;
    tarsasim::Simulator sim;
    if (!sim.Start()) {
        return run;
    }
    tarsasim::ResultStream stream(sim);
    tarsasim::StreamConfig config;
    config.framesPerSecond = 1000;
    stream.Configure(config);
    tarsabench::HostDevice tarsa(sim.Address());
    if (tarsa.Ok() && tarsa->SetResultQueueLimit(limit, KoResultQueue_KeepNewest) == 0) {
        const double rssStart = tarsabench::RssMb();
        std::atomic<bool> stop{false};
        std::thread consumer([&] {
            while (!stop.load()) {
                IKoDetectResult* result = nullptr;
                if (tarsa->GetAutoDetectResult(&result, 50) == 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    result->Release();
                }
            }
        });
        if (tarsa->StartDetect(0) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500 * seconds));
            const double rssHalf = tarsabench::RssMb();
            std::this_thread::sleep_for(std::chrono::milliseconds(500 * seconds));
            const double rssEnd = tarsabench::RssMb();
            run.rssGrowthMb = rssEnd - rssStart;
            run.secondHalfMb = rssEnd - rssHalf;
            run.health.nSize = sizeof(run.health);
            run.ok = tarsa->GetStreamHealth(&run.health) == 0 && run.health.nResultFrames > 0;
            tarsa->StopDetect();
        }
        stop.store(true);
        consumer.join();
        tarsa->Close();
    }
    return run;
}

void BM_SlowHostQueueBound(benchmark::State& state)
{
    KoLogUtils::SetLogLevel(1);
    const int seconds = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const SRun bounded = RunSlowHost(seconds, 64);
        const SRun unbounded = RunSlowHost(seconds, 0);
        if (!bounded.ok || !unbounded.ok) {
            state.SkipWithError("stream did not run");
            break;
        }
        state.counters["baseline"] = unbounded.rssGrowthMb;
        state.counters["now"] = bounded.rssGrowthMb;
        state.counters["ratio"] = unbounded.rssGrowthMb > 0 ? bounded.rssGrowthMb / unbounded.rssGrowthMb : 0;
        state.counters["bounded_second_half_MB"] = bounded.secondHalfMb;
        state.counters["bounded_dropped"] = static_cast<double>(bounded.health.nResultsDroppedByHost);
        state.counters["bounded_taken"] = static_cast<double>(bounded.health.nResultsHandedOut);
        state.counters["bounded_peak"] = static_cast<double>(bounded.health.nQueuePeak);
        state.counters["unbounded_peak"] = static_cast<double>(unbounded.health.nQueuePeak);
        state.counters["unbounded_frames"] = static_cast<double>(unbounded.health.nResultFrames);
    }
    KoLogUtils::SetLogLevel(2);
}

BENCHMARK(BM_SlowHostQueueBound)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
