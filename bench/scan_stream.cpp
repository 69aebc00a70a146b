// Profiles a second into the scan builder against streaming alone, in the
// same run: the simulated device sends 2048-point profiles as fast as the
// link takes them; the host's data callback either only decodes each block
// (streaming alone) or decodes it and adds it to a scan builder.
//
// Counters: stream_profiles_per_s, builder_profiles_per_s, ratio (builder /
// stream; 1 means the builder costs the stream nothing), scan_MB (memory of
// the scan's rows: 12 bytes a point).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <benchmark/benchmark.h>

#include "sim/model/result_stream.h"
#include "sim/sim.h"
#include "tarsa/base/log.h"
#include "tarsa/tarsa.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times the same number of simulated profiles twice, first with no scan builder and then with one,
// and reports both rates. Stream() owns the simulator and the device for one run, and a Receiver
// on its stack is the data callback: it counts blocks under a mutex while the calling thread
// blocks in Wait(). The benchmark owns the builder, lends it to the run as a raw pointer and
// releases it only after Stream() has returned and the summary has been read.
class Receiver : public IKoEyeDeviceDataCallBack {
public:
    explicit Receiver(IKoScanBuilder* scan) : m_scan(scan) {}
    void OnEyeImage(IKoSurface*, IKoSurface*) override {}
    void OnDetectResult(IKoDetectResult*) override {}
    void OnDataEnd(unsigned int) override {}
    void OnLaserEyeResultBlock(IKoLaserEyeResultBlock* block) override
    {
        if (block == nullptr) {
            // A null block is not counted, so it cannot help to satisfy Wait().
            return;
        }
        if (m_scan != nullptr) {
            // The return value is not looked at here; a profile that the builder did not take
            // shows up later, when the benchmark compares nProfiles with the number requested.
            m_scan->AddBlock(block, nullptr);
        } else {
            int count = 0;
            block->Get3DResult(KoResultData3DPosition, count);
        }
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_count;
        m_changed.notify_all();
    }
    bool Wait(uint64_t count)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // Returns false if the count is still short after 60 seconds, which Stream() turns into 0.
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_count >= count; });
    }

private:
    IKoScanBuilder* m_scan;
    std::mutex m_lock;
    std::condition_variable m_changed;
    uint64_t m_count = 0;
};

SKoNLTarsaDeviceInfoEx InfoFor(std::string const& ip)
{
    SKoNLTarsaDeviceInfoEx info;
    std::memset(&info, 0, sizeof(info));
    info.nSize = sizeof(info);
    info.nDeviceType = 1;
    _kostrcpy(info.szIP, sizeof(info.szIP), ip.c_str());
    info.nProtocolVersion = 3;
    info.nProperty = 0x101;
    info.nWidth = 1280;
    info.nHeight = 1024;
    return info;
}

// Seconds to receive `profiles` profiles, each handed to scan when non-null; 0 on failure.
double Stream(uint64_t profiles, IKoScanBuilder* scan)
{
    tarsasim::Simulator sim;
    if (!sim.Start()) {
        return 0;
    }
    tarsasim::ResultStream stream(sim);
    tarsasim::StreamConfig config;
    config.framesPerSecond = 0;
    // The stream's frame limit equals the count that Wait() needs, so a single lost profile makes
    // the run time out.
    config.maxFrames = profiles;
    stream.Configure(config);
    IKoRandomMemBlockPool* memPool = nullptr;
    IKoSurfacePool* surfacePool = nullptr;
    KoCreateRandomMemBlockPool(&memPool);
    KoCreateSurfacePool(&surfacePool);
    IKoDevice* device = nullptr;
    KoCreateTarsaDevice(InfoFor(sim.Address()), surfacePool, memPool, &device);
    auto* tarsa = dynamic_cast<IKoTarsaDevice*>(device);
    Receiver receiver(scan);
    uint32_t openParam[4] = {1280, 1024, 0, 0};
    double seconds = 0;
    // A failed creation leaves device null, the cast then gives null too, and this test skips the
    // run with seconds still 0.
    if (tarsa != nullptr && device->Open(openParam) == 0) {
        // The clock starts after Open(), so connecting is not part of the measured time.
        const Clock::time_point start = Clock::now();
        if (tarsa->BeginGetAutoDetect(&receiver, nullptr) == 0 && receiver.Wait(profiles)) {
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
        }
        // Reached after a timeout as well; the receiver is a local, so delivery is ended while it
        // still exists.
        tarsa->EndGetAutoDetect();
        device->Close();
    }
    KoSafeRelease(&device);
    KoSafeRelease(&surfacePool);
    KoSafeRelease(&memPool);
    return seconds;
}

void BM_ScanFromStream(benchmark::State& state)
{
    KoLogUtils::SetLogLevel(1);
    const uint64_t profiles = static_cast<uint64_t>(state.range(0));
    double streamSeconds = 0, builderSeconds = 0, scanMB = 0;
    for (auto _ : state) {
        const double alone = Stream(profiles, nullptr);
        SKoScanSettings settings;
        KoScanDefaultSettings(&settings);
        settings.dStep = 0.1;
        IKoScanBuilder* scan = nullptr;
        KoCreateScanBuilder(&settings, &scan, nullptr);
        const double built = Stream(profiles, scan);
        SKoScanSummary summary{};
        if (scan != nullptr) {
            scan->GetSummary(&summary);
        }
        KoSafeRelease(&scan);
        if (alone == 0 || built == 0 || summary.nProfiles != profiles) {
            state.SkipWithError("stream failed");
            break;
        }
        streamSeconds += alone;
        builderSeconds += built;
        // Assigned, not summed: 2048 points by 10000 rows would give 12 * 2048 * 10000 / 1e6 =
        // 245.76.
        scanMB = 12.0 * static_cast<double>(summary.nWidth) * summary.nRows / 1e6;
        // Only the builder run is reported as iteration time; the plain run appears in the
        // counters alone.
        state.SetIterationTime(built);
    }
    if (streamSeconds > 0 && builderSeconds > 0) {
        const double n = static_cast<double>(profiles) * static_cast<double>(state.iterations());
        state.counters["stream_profiles_per_s"] = n / streamSeconds;
        state.counters["builder_profiles_per_s"] = n / builderSeconds;
        // Both runs cover the same profiles, so the rates' ratio is the inverse ratio of times: 2
        // s alone and 2.5 s with the builder give 0.8.
        state.counters["ratio"] = streamSeconds / builderSeconds;
        state.counters["scan_MB"] = scanMB;
    }
    KoLogUtils::SetLogLevel(2);
}
BENCHMARK(BM_ScanFromStream)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
