// A host that stops taking results while the device streams unpaced, then
// drains the queue: what its memory grows to, and what it gets back. The
// simulated device runs in a forked child, so the RSS is the host's alone
// (the library, its queue, pools and the allocator's heap).
//
// range(0): profiles the device sends (2048 points each) while the host
// takes none; range(1): the queue's byte bound in MiB (0: none, the default).
// Once the device has sent them all and the queue is still, the host takes
// every waiting result, decodes its 3D points and releases it.
//
// Counters:
//   rss_peak_MB        RSS over the start at its highest during the stall
//                      (sampled every 5 ms)
//   rss_growth_MB_per_s  rss_peak_MB over the stall's time
//   rss_left_MB        RSS over the start once the queue is drained
//   budget_MB          what the library may keep by its stated budgets after
//                      a drain: the result pools' idle budget (one pool in
//                      use) and the memory block pool's cache bound
//   peak_budget_MB     what the stall may hold by the stated budgets: the
//                      queue's byte bound and budget_MB (0 with no bound)
//   queue_bound_MB     the byte bound (0: none)
//   heap_used_MB, heap_free_MB   the allocator's view after the drain
//                      (mallinfo2: bytes in use, and free bytes it holds)
//   taken, dropped     results taken and dropped (the health counters)
//   drain_us_per_result  the host's time per result taken, decoded and
//                      released while it drains
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench/bench_device.h"
#include "bench/bench_support.h"
#include "tarsa/base/log.h"
#include "tarsa/device/stream_health.h"
#include "tarsa/results/laser_result.h"
#include "tarsa/results/pool.h"

namespace {

using tarsabench::Clock;

SKoStreamHealth Health(tarsabench::HostDevice& tarsa)
{
    SKoStreamHealth health;
    std::memset(&health, 0, sizeof(health));
    health.nSize = sizeof(health);
    tarsa->GetStreamHealth(&health);
    return health;
}

// The highest RSS seen while it lives.
class RssPeak {
public:
    RssPeak()
        : m_thread([this] {
              while (!m_stop.load()) {
                  Note();
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          })
    {
    }
    RssPeak(RssPeak const&) = delete;
    RssPeak& operator=(RssPeak const&) = delete;
    ~RssPeak() { Stop(); }

    double Stop()
    {
        if (m_thread.joinable()) {
            m_stop.store(true);
            m_thread.join();
        }
        Note();
        return m_nPeakMb.load();
    }

private:
    void Note()
    {
        const double now = tarsabench::RssMb();
        double seen = m_nPeakMb.load();
        while (now > seen && !m_nPeakMb.compare_exchange_weak(seen, now)) {
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<double> m_nPeakMb{0};
    std::thread m_thread;
};

void BM_StalledHost(benchmark::State& state)
{
    KoLogUtils::SetLogLevel(1);
    const uint64_t profiles = static_cast<uint64_t>(state.range(0));
    const uint64_t boundMb = static_cast<uint64_t>(state.range(1));
    for (auto _ : state) {
        tarsasim::StreamConfig config;
        config.framesPerSecond = 0;
        config.maxFrames = profiles;
        // Forked before this process starts threads of its own.
        tarsabench::ChildDevices devices(1, tarsabench::StreamingDevices(config));
        if (!devices.Ready()) {
            state.SkipWithError("simulated device did not start");
            break;
        }
        tarsabench::HostDevice tarsa(devices.Addresses()[0]);
        if (!tarsa.Ok() || tarsa->SetResultQueueByteLimit(boundMb << 20) != 0) {
            state.SkipWithError("device did not open");
            break;
        }
        const double rssStart = tarsabench::RssMb();
        RssPeak peak;
        const auto start = Clock::now();
        bool ok = tarsa->StartDetect(0) == 0;
        const auto until = start + std::chrono::seconds(120);
        // Everything sent and taken in: the result frames counted, the queue still.
        while (ok && Health(tarsa).nResultFrames < profiles) {
            ok = Clock::now() < until;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const double stallSeconds = tarsabench::Seconds(Clock::now() - start);
        const double peakMb = peak.Stop() - rssStart;
        uint64_t taken = 0;
        const auto drainStart = Clock::now();
        IKoDetectResult* result = nullptr;
        while (ok && tarsa->GetAutoDetectResult(&result, 200) == 0) {
            auto* laser = dynamic_cast<IKoDetectLaserResult*>(result);
            int count = 0;
            if (laser != nullptr) {
                benchmark::DoNotOptimize(laser->Get3DResult(KoResultData3DPosition, count));
            }
            result->Release();
            ++taken;
        }
        // The last wait for a result that does not come is not the drain's.
        const double drainSeconds = tarsabench::Seconds(Clock::now() - drainStart) - 0.2;
        const double leftMb = tarsabench::RssMb() - rssStart;
        const struct mallinfo2 heap = mallinfo2();
        const SKoStreamHealth health = Health(tarsa);
        tarsa->StopDetect();
        if (!ok) {
            state.SkipWithError("stream did not run");
            break;
        }
        const double budgetMb =
            static_cast<double>(KoGetResultPoolIdleBudget() + c_nKoDefaultPoolCacheBytes) / (1024.0 * 1024.0);
        state.SetIterationTime(stallSeconds);
        state.counters["rss_peak_MB"] = peakMb;
        state.counters["rss_growth_MB_per_s"] = peakMb / stallSeconds;
        state.counters["rss_left_MB"] = leftMb;
        state.counters["budget_MB"] = budgetMb;
        state.counters["peak_budget_MB"] = boundMb != 0 ? static_cast<double>(boundMb) + budgetMb : 0.0;
        state.counters["queue_bound_MB"] = static_cast<double>(boundMb);
        state.counters["heap_used_MB"] = static_cast<double>(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
        state.counters["heap_free_MB"] = static_cast<double>(heap.fordblks) / (1024.0 * 1024.0);
        state.counters["taken"] = static_cast<double>(taken);
        state.counters["drain_us_per_result"] = taken != 0 ? drainSeconds * 1e6 / static_cast<double>(taken) : 0.0;
        state.counters["dropped"] = static_cast<double>(health.nResultsDroppedByHost);
        state.counters["queue_peak"] = static_cast<double>(health.nQueuePeak);
    }
    KoLogUtils::SetLogLevel(2);
}

// The bounded run first, so heap the unbounded run leaves cannot flatter it.
BENCHMARK(BM_StalledHost)
    ->Args({30000, 256})
    ->Args({10000, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
