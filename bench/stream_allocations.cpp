// Heap allocations per frame over the whole streaming path -- socket, TCP
// client, command transfer, device, result (or laser block) and the host's
// decoding of its 3D points -- in both delivery modes: results taken from
// the queue (GetAutoDetectResult, then Release) and laser blocks handed to a
// data callback (BeginGetAutoDetect).
//
// Allocations are counted by replacing malloc and its family in this
// program (operator new of the C++ library allocates through malloc, so it
// is counted too), every thread of the process. The simulated device runs in
// a child process, so that none of its allocations are counted. The device
// sends 2048-point profiles at 4000 a second, which the host keeps up with:
// after a warm-up of 1000 frames (pools and arrays grown), the next 4000
// frames are counted.
//
// Counters:
//   allocs_per_frame         every thread, per frame (the goal is 0)
//   host_allocs_per_frame    the benchmark's own thread (queue mode: taking,
//                            decoding and releasing results)
//   other_allocs_per_frame   the library's threads (receive thread, ...)
//   bytes_per_frame          bytes asked for, per frame
//
// TARSA_BENCH_ALLOC_STACKS=N prints the call stacks of the first N
// allocations among the counted frames (the library is linked into this
// program: addr2line -f -C -p -e build/bench/bench_stream_allocations
// 0xOFFSET ... names the frames shown as (+0xOFFSET)).
#include <execinfo.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench/bench_device.h"
#include "bench/bench_support.h"
#include "tarsa/base/log.h"
#include "tarsa/results/laser_block.h"
#include "tarsa/results/laser_result.h"

// ---- the counting allocator: glibc's own underneath ----

extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* p);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
}

namespace {

std::atomic<bool> g_bCounting{false};
std::atomic<uint64_t> g_nHostAllocs{0};
std::atomic<uint64_t> g_nOtherAllocs{0};
std::atomic<uint64_t> g_nBytes{0};
std::atomic<int> g_nStacksLeft{0};
std::atomic<bool> g_bWindow{false};  // between the counted frames' snapshots
pthread_t g_hostThread;
thread_local bool t_bInside = false;

void Count(size_t size)
{
    if (!g_bCounting.load(std::memory_order_relaxed) || t_bInside) {
        return;
    }
    if (pthread_equal(pthread_self(), g_hostThread) != 0) {
        g_nHostAllocs.fetch_add(1, std::memory_order_relaxed);
    } else {
        g_nOtherAllocs.fetch_add(1, std::memory_order_relaxed);
    }
    g_nBytes.fetch_add(size, std::memory_order_relaxed);
    if (g_bWindow.load(std::memory_order_relaxed) && g_nStacksLeft.load(std::memory_order_relaxed) > 0 &&
        g_nStacksLeft.fetch_sub(1) > 0) {
        t_bInside = true;
        void* frames[24];
        const int depth = ::backtrace(frames, 24);
        char const line[] = "---- allocation counted:\n";
        benchmark::DoNotOptimize(::write(2, line, sizeof(line) - 1));
        ::backtrace_symbols_fd(frames, depth, 2);
        t_bInside = false;
    }
}

}  // namespace

extern "C" {
void* malloc(size_t size) noexcept
{
    Count(size);
    return __libc_malloc(size);
}
void free(void* p) noexcept
{
    __libc_free(p);
}
void* calloc(size_t count, size_t size) noexcept
{
    Count(count * size);
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) noexcept
{
    Count(size);
    return __libc_realloc(p, size);
}
void* memalign(size_t alignment, size_t size) noexcept
{
    Count(size);
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept
{
    Count(size);
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) noexcept
{
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    Count(size);
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) {
        return ENOMEM;
    }
    *out = p;
    return 0;
}
void* valloc(size_t size) noexcept
{
    Count(size);
    return __libc_valloc(size);
}
void* pvalloc(size_t size) noexcept
{
    Count(size);
    return __libc_pvalloc(size);
}
}

namespace {

using tarsabench::Clock;

const uint64_t c_nWarmUp = 1000;
const uint64_t c_nCounted = 4000;
const double c_dFramesPerSecond = 4000;

struct Snapshot {
    uint64_t host = 0;
    uint64_t other = 0;
    uint64_t bytes = 0;

    static Snapshot Take()
    {
        return Snapshot{g_nHostAllocs.load(), g_nOtherAllocs.load(), g_nBytes.load()};
    }
    static Snapshot Begin()
    {
        const Snapshot s = Take();
        g_bWindow.store(true);
        return s;
    }
    static Snapshot End()
    {
        g_bWindow.store(false);
        return Take();
    }
};

void Report(benchmark::State& state, Snapshot const& begin, Snapshot const& end)
{
    const double frames = static_cast<double>(c_nCounted);
    const double host = static_cast<double>(end.host - begin.host) / frames;
    const double other = static_cast<double>(end.other - begin.other) / frames;
    state.counters["allocs_per_frame"] = host + other;
    state.counters["host_allocs_per_frame"] = host;
    state.counters["other_allocs_per_frame"] = other;
    state.counters["bytes_per_frame"] = static_cast<double>(end.bytes - begin.bytes) / frames;
}

int Decode3D(IKoDetectResult* result)
{
    auto* laser = dynamic_cast<IKoDetectLaserResult*>(result);
    int count = 0;
    if (laser != nullptr) {
        benchmark::DoNotOptimize(laser->Get3DResult(KoResultData3DPosition, count));
    }
    return count;
}

// Takes the counted frames as the receiver's thread sees them: the
// snapshots are taken by the call that hands out frame c_nWarmUp and frame
// c_nWarmUp + c_nCounted.
class BlockReceiver : public IKoEyeDeviceDataCallBack {
public:
    void OnEyeImage(IKoSurface*, IKoSurface*) override {}
    void OnDetectResult(IKoDetectResult*) override {}
    void OnDataEnd(unsigned int) override {}
    void OnLaserEyeResultBlock(IKoLaserEyeResultBlock* block) override
    {
        int count = 0;
        if (block != nullptr) {
            benchmark::DoNotOptimize(block->Get3DResult(KoResultData3DPosition, count));
        }
        if (count != 2048) {
            m_bad.store(true);
        }
        const uint64_t n = ++m_frames;
        if (n == c_nWarmUp) {
            begin = Snapshot::Begin();
        } else if (n == c_nWarmUp + c_nCounted) {
            end = Snapshot::End();
            m_done.store(true, std::memory_order_release);
        }
    }
    bool Done() const { return m_done.load(std::memory_order_acquire); }
    bool Bad() const { return m_bad.load(); }

    Snapshot begin;
    Snapshot end;

private:
    uint64_t m_frames = 0;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_bad{false};
};

// range(0): 0 results from the queue, 1 laser blocks to a data callback.
void BM_AllocationsPerFrame(benchmark::State& state)
{
    const bool callback = state.range(0) != 0;
    state.SetLabel(callback ? "callback" : "queue");
    KoLogUtils::SetLogLevel(1);
    tarsasim::StreamConfig config;
    config.framesPerSecond = c_dFramesPerSecond;
    config.maxFrames = c_nWarmUp + c_nCounted + 2000;
    for (auto _ : state) {
        // The child is forked before this process makes threads of its own.
        tarsabench::ChildDevices devices(1, tarsabench::StreamingDevices(config));
        if (!devices.Ready()) {
            state.SkipWithError("simulated device did not start");
            break;
        }
        g_hostThread = pthread_self();
        const char* stacks = std::getenv("TARSA_BENCH_ALLOC_STACKS");
        g_nStacksLeft.store(stacks != nullptr ? std::atoi(stacks) : 0);
        void* warm[1];
        ::backtrace(warm, 1);  // loads the unwinder before anything is counted
        g_bCounting.store(true);
        // The counter must see what this program allocates itself, through
        // malloc and through operator new, or its zero would mean nothing.
        const uint64_t probe = g_nHostAllocs.load();
        void* block = std::malloc(24);
        benchmark::DoNotOptimize(block);
        std::free(block);
        auto object = std::make_unique<uint64_t>(7);
        benchmark::DoNotOptimize(object.get());
        object.reset();
        if (g_nHostAllocs.load() - probe != 2) {
            g_bCounting.store(false);
            state.SkipWithError("the allocation counter does not see malloc and operator new");
            break;
        }
        bool ok = false;
        Snapshot begin;
        Snapshot end;
        const auto start = Clock::now();
        {
            tarsabench::HostDevice device(devices.Addresses()[0]);
            if (device.Ok() && !callback && device->StartDetect(0) == 0) {
                ok = true;
                for (uint64_t n = 0; ok && n < c_nWarmUp + c_nCounted; ++n) {
                    if (n == c_nWarmUp) {
                        begin = Snapshot::Begin();
                    }
                    IKoDetectResult* result = nullptr;
                    ok = device->GetAutoDetectResult(&result, 10000) == 0 && Decode3D(result) == 2048;
                    if (result != nullptr) {
                        result->Release();
                    }
                }
                end = Snapshot::End();
                device->StopDetect();
            } else if (device.Ok() && callback) {
                BlockReceiver receiver;
                if (device->BeginGetAutoDetect(&receiver, nullptr) == 0) {
                    const auto deadline = Clock::now() + std::chrono::seconds(30);
                    while (!receiver.Done() && Clock::now() < deadline) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                    ok = receiver.Done() && !receiver.Bad();
                    begin = receiver.begin;
                    end = receiver.end;
                }
                device->EndGetAutoDetect();
            }
        }
        g_bCounting.store(false);
        g_bWindow.store(false);
        g_nStacksLeft.store(0);
        state.SetIterationTime(tarsabench::Seconds(Clock::now() - start));
        if (!ok) {
            state.SkipWithError("stream did not deliver");
            break;
        }
        Report(state, begin, end);
    }
    KoLogUtils::SetLogLevel(2);
}

BENCHMARK(BM_AllocationsPerFrame)
    ->ArgName("callback")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
