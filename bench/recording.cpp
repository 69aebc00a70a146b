// Recording and playback of 2048-point laser profiles from the simulated
// device sending 5000 profiles/s (2000 with images), measured against
// streaming the same profiles without recording in the same run.
//
// Counters:
//   plain_profiles_per_s      streaming alone (the baseline)
//   rec_profiles_per_s        the same stream while the recorder writes it
//   overhead_ratio            rec / plain (the aim: at least 0.9)
//   rec_MB_per_s_written      file bytes written per second of recording
//   compression_ratio         frame bytes before / after zstd
//   dropped                   frames the recorder could not write
//   play_profiles_per_s       the recording played back as a device, as fast
//                             as the host takes results (the same decoding)
//
// The host decodes every profile (3D points, and the eye images when the
// frames carry them) and releases it, in all three runs.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "device/tarsa_device.h"
#include "sim/model/result_stream.h"
#include "sim/sim.h"
#include "tarsa/base/log.h"
#include "tarsa/record/playback.h"
#include "tarsa/record/recorder.h"
#include "tarsa/results/laser_result.h"

namespace {

using Clock = std::chrono::steady_clock;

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

// Takes `profiles` results, decoding each as a host does; the profiles a
// second, 0 when the stream ended early.
double TakeProfiles(IKoTarsaDevice* device, uint64_t profiles, bool images)
{
    const auto start = Clock::now();
    for (uint64_t i = 0; i < profiles; ++i) {
        IKoDetectResult* result = nullptr;
        if (device->GetAutoDetectResult(&result, 10000) != 0) {
            return 0;
        }
        int count = 0;
        if (auto* laser = dynamic_cast<IKoDetectLaserResult*>(result)) {
            benchmark::DoNotOptimize(laser->Get3DResult(KoResultData3DPosition, count));
        }
        if (images) {
            IKoSurface* left = nullptr;
            IKoSurface* right = nullptr;
            result->GetSurface(&left, &right);
            KoSafeRelease(&left);
            KoSafeRelease(&right);
        }
        result->Release();
    }
    return static_cast<double>(profiles) / std::chrono::duration<double>(Clock::now() - start).count();
}

struct SStreamRun {
    double profilesPerSecond = 0;
    SKoRecordingStats stats{};
    double recordSeconds = 0;
};

// Streams from a fresh simulator; records to `path` when it is not empty.
SStreamRun Stream(bool images, uint64_t profiles, std::string const& path, IKoSurfacePool* surfaces,
                  IKoRandomMemBlockPool* blocks)
{
    SStreamRun run;
    tarsasim::Simulator sim;
    if (!sim.Start()) {
        return run;
    }
    if (images) {
        sim.UpdateState([](tarsasim::DeviceState& s) {
            s.leftRegion.words = {{480, 320, 400, 240}};
            s.rightRegion.words = {{400, 320, 400, 240}};
        });
    }
    tarsasim::ResultStream stream(sim);
    tarsasim::StreamConfig config;
    // Paced by the device: at 0 (no pause) this simulator's stream currently
    // stalls at a few dozen frames a second, which would measure the stall.
    config.framesPerSecond = images ? 2000.0 : 5000.0;
    config.maxFrames = profiles;
    config.images = images;
    config.jpegQuality = 80;
    stream.Configure(config);
    IKoDevice* device = nullptr;
    IKoTarsaRecorder* recorder = nullptr;
    KoCreateTarsaDevice(InfoFor(sim.Address()), surfaces, blocks, &device);
    if (!path.empty()) {
        KoCreateTarsaRecorder(device, &recorder);
    }
    auto* tarsa = dynamic_cast<IKoTarsaDevice*>(device);
    uint32_t openParam[4] = {1280, 1024, 0, 0};
    if (tarsa != nullptr && tarsa->Open(openParam) == 0 && tarsa->SwitchDetectType(0, nullptr, 0) == 0 &&
        (recorder == nullptr || recorder->Start(path.c_str(), nullptr) == 0)) {
        const auto start = Clock::now();
        if (tarsa->StartDetect(0) == 0) {
            run.profilesPerSecond = TakeProfiles(tarsa, profiles, images);
            tarsa->StopDetect();
        }
        if (recorder != nullptr) {
            recorder->Stop();
            run.recordSeconds = std::chrono::duration<double>(Clock::now() - start).count();
            recorder->GetStats(run.stats);
        }
    }
    KoSafeRelease(&recorder);
    KoSafeRelease(&device);
    return run;
}

// range(0): 1 with JPEG eye images, 0 without; range(1): profiles.
void BM_RecordAndPlay(benchmark::State& state)
{
    KoLogUtils::SetLogLevel(1);
    const bool images = state.range(0) != 0;
    const uint64_t profiles = static_cast<uint64_t>(state.range(1));
    char path[] = "/tmp/tarsa-bench-recording-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) {
        close(fd);
    }
    IKoRandomMemBlockPool* blocks = nullptr;
    IKoSurfacePool* surfaces = nullptr;
    KoCreateRandomMemBlockPool(&blocks);
    KoCreateSurfacePool(&surfaces);
    for (auto _ : state) {
        // Baseline and recording alternate twice; the better of each counts,
        // so that one slow moment of the machine does not decide the ratio.
        double plain = 0;
        SStreamRun recorded;
        for (int round = 0; round < 2; ++round) {
            plain = std::max(plain, Stream(images, profiles, "", surfaces, blocks).profilesPerSecond);
            SStreamRun r = Stream(images, profiles, path, surfaces, blocks);
            if (r.profilesPerSecond > recorded.profilesPerSecond) {
                recorded = r;
            }
        }
        if (plain == 0 || recorded.profilesPerSecond == 0) {
            state.SkipWithError("the stream did not run");
            break;
        }
        SKoPlaybackOptions options{sizeof(SKoPlaybackOptions), KoPlaybackAsFastAsTaken, 0, 0};
        IKoDevice* player = nullptr;
        double played = 0;
        if (KoCreatePlaybackDevice(path, &options, surfaces, blocks, &player) == 0 && player->Open(nullptr) == 0) {
            auto* tarsa = dynamic_cast<IKoTarsaDevice*>(player);
            if (tarsa->StartDetect(0) == 0) {
                played = TakeProfiles(tarsa, profiles, images);
                tarsa->StopDetect();
            }
        }
        KoSafeRelease(&player);
        SKoRecordingStats const& s = recorded.stats;
        state.SetIterationTime(recorded.recordSeconds);
        state.counters["plain_profiles_per_s"] = plain;
        state.counters["rec_profiles_per_s"] = recorded.profilesPerSecond;
        state.counters["overhead_ratio"] = recorded.profilesPerSecond / plain;
        state.counters["rec_MB_per_s_written"] = static_cast<double>(s.nFileBytes) / recorded.recordSeconds / 1e6;
        state.counters["frame_MB_per_s"] = static_cast<double>(s.nRawBytes) / recorded.recordSeconds / 1e6;
        state.counters["compression_ratio"] =
            s.nStoredBytes > 0 ? static_cast<double>(s.nRawBytes) / static_cast<double>(s.nStoredBytes) : 0;
        state.counters["dropped"] = static_cast<double>(s.nFramesDropped);
        state.counters["play_profiles_per_s"] = played;
    }
    std::remove(path);
    KoSafeRelease(&surfaces);
    KoSafeRelease(&blocks);
    KoLogUtils::SetLogLevel(2);
}

BENCHMARK(BM_RecordAndPlay)->Args({0, 10000})->Args({1, 3000})->Iterations(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
