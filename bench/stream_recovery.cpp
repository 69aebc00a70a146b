// Link recovery of continuous detection against the simulated device
// streaming 1000 profiles a second, its cable pulled for 1 s each round.
//
// BM_ResumeAfterOutage/<first delay ms>/<ceiling ms>: the time from the
// device accepting connections again to the first resumed result, with the
// recovery's backoff as given (50/500 is the default), against the
// baseline of a host doing it by hand at the best moment: recovery off,
// and the instant the device accepts, Close, Open, the detect type and
// StartDetect of the same device object, up to its first result.
//   now, baseline  median ms over the rounds; ratio  now / baseline
//   lost           median profiles lost across the outage (the recovery's figure)
//   lost_ideal     median profiles the device produced while unreachable
//                  (the outage's length at 1000 a second)
//   lost_ratio     lost / lost_ideal (1 would be a resume the moment the
//                  device is back)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "device/tarsa_device.h"
#include "sim/model/result_stream.h"
#include "sim/sim.h"
#include "tarsa/base/device_notify.h"
#include "tarsa/base/log.h"
#include "tarsa/device/recovery.h"

namespace {

using Clock = std::chrono::steady_clock;
const int c_nRounds = 3;
const int c_nOutageMs = 1000;
const double c_dRate = 1000.0;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v)
{
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Counted, but kept on the stack of the run: the device is released first.
class CResumeSink : public IKoDeviceNotify {
public:
    void OnDeviceNotify(IKoDevice*, unsigned int code) override
    {
        if (code != KoDeviceWork_Reconnect) {
            return;
        }
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Resumed = Clock::now();
        ++m_nResumes;
        m_Changed.notify_all();
    }
    bool WaitResume(size_t count, Clock::time_point* at)
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        const bool ok = m_Changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_nResumes >= count; });
        *at = m_Resumed;
        return ok;
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    Clock::time_point m_Resumed;
    size_t m_nResumes = 0;
};

SKoNLTarsaDeviceInfoEx InfoFor(std::string const& ip)
{
    SKoNLTarsaDeviceInfoEx info;
    std::memset(&info, 0, sizeof(info));
    info.nSize = sizeof(info);
    info.nDeviceType = 1;
    _kostrcpy(info.szIP, sizeof(info.szIP), ip.c_str());
    info.nProtocolVersion = 3;
    info.nWidth = 1280;
    info.nHeight = 1024;
    return info;
}

struct SFigures {
    bool ok = false;
    std::vector<double> resumeMs;
    std::vector<double> lost;
    std::vector<double> lostIdeal;
};

// Waits until the device has queued at least one result and takes them all.
bool Drain(CKoTarsaDevice* tarsa, unsigned int timeOut)
{
    IKoDetectResult* result = nullptr;
    if (tarsa->GetAutoDetectResult(&result, timeOut) != 0) {
        return false;
    }
    do {
        result->Release();
        result = nullptr;
    } while (tarsa->GetAutoDetectResult(&result, 0) == 0);
    return true;
}

// recovery: the device's own, with the backoff; else the host by hand.
SFigures Run(bool recovery, unsigned int firstMs, unsigned int ceilingMs)
{
    SFigures figures;
    tarsasim::Simulator sim;
    if (!sim.Start()) {
        return figures;
    }
    CResumeSink sink;
    {
        tarsasim::ResultStream stream(sim);
        tarsasim::StreamConfig config;
        config.framesPerSecond = c_dRate;
        stream.Configure(config);
        IKoRandomMemBlockPool* memPool = nullptr;
        IKoSurfacePool* surfacePool = nullptr;
        KoCreateRandomMemBlockPool(&memPool);
        KoCreateSurfacePool(&surfacePool);
        IKoDevice* device = nullptr;
        KoCreateTarsaDevice(InfoFor(sim.Address()), surfacePool, memPool, &device);
        auto* tarsa = dynamic_cast<CKoTarsaDevice*>(device);
        uint32_t openParam[4] = {1280, 1024, 0, 0};
        bool ok = tarsa != nullptr && tarsa->EnableStreamRecovery(recovery) == 0 &&
                  tarsa->SetRecoveryBackoff(firstMs, ceilingMs) == 0 && tarsa->Open(openParam) == 0 &&
                  tarsa->SwitchDetectType(0, nullptr, 0) == 0;
        if (ok) {
            tarsa->SetNotify(&sink);
            ok = tarsa->StartDetect(0) == 0;
        }
        for (int round = 0; ok && round < c_nRounds; ++round) {
            ok = Drain(tarsa, 5000);
            const Clock::time_point pulled = Clock::now();
            sim.PullCable(-1);
            std::this_thread::sleep_for(std::chrono::milliseconds(c_nOutageMs));
            sim.PlugCable();
            const Clock::time_point accepting = Clock::now();
            Clock::time_point resumed;
            if (recovery) {
                ok = ok && sink.WaitResume(static_cast<size_t>(round) + 1, &resumed);
                SKoStreamRecoveryStatus status{};
                ok = ok && tarsa->GetStreamRecoveryStatus(&status) == 0;
                figures.lost.push_back(static_cast<double>(status.nLastFramesLost));
            } else {
                tarsa->Close();
                ok = ok && tarsa->Open(openParam) == 0 && tarsa->SwitchDetectType(0, nullptr, 0) == 0 &&
                     tarsa->StartDetect(0) == 0;
                IKoDetectResult* first = nullptr;
                ok = ok && tarsa->GetAutoDetectResult(&first, 5000) == 0;
                resumed = Clock::now();
                if (first != nullptr) {
                    first->Release();
                }
            }
            figures.resumeMs.push_back(Ms(resumed - accepting));
            figures.lostIdeal.push_back(Ms(accepting - pulled) * c_dRate / 1000.0);
        }
        if (tarsa != nullptr) {
            tarsa->StopDetect();
            tarsa->SetNotify(nullptr);
        }
        figures.ok = ok;
        KoSafeRelease(&device);
        KoSafeRelease(&surfacePool);
        KoSafeRelease(&memPool);
    }
    sim.Stop();
    return figures;
}

void BM_ResumeAfterOutage(benchmark::State& state)
{
    KoLogUtils::SetLogLevel(1);
    const auto first = static_cast<unsigned int>(state.range(0));
    const auto ceiling = static_cast<unsigned int>(state.range(1));
    for (auto _ : state) {
        const SFigures recovered = Run(true, first, ceiling);
        const SFigures byHand = Run(false, first, ceiling);
        if (!recovered.ok || !byHand.ok) {
            state.SkipWithError("the stream did not run or did not resume");
            break;
        }
        const double now = Median(recovered.resumeMs);
        const double baseline = Median(byHand.resumeMs);
        state.counters["now"] = now;
        state.counters["baseline"] = baseline;
        state.counters["ratio"] = baseline > 0 ? now / baseline : 0;
        const double lost = Median(recovered.lost);
        const double ideal = Median(recovered.lostIdeal);
        state.counters["lost"] = lost;
        state.counters["lost_ideal"] = ideal;
        state.counters["lost_ratio"] = ideal > 0 ? lost / ideal : 0;
    }
    KoLogUtils::SetLogLevel(2);
}

BENCHMARK(BM_ResumeAfterOutage)->Args({50, 500})->Args({5, 5})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
