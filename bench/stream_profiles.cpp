// Laser profiles of 2048 points streamed from the simulated device through
// the whole path: TCP client, command transfer, device, detect factory,
// result queue and the host's decoding (3D points, and the eye images when
// the frames carry them). Beside it, in the same run, a raw framed receive
// of frames of the same size and number: a plain thread sends them over
// loopback TCP and a plain reader cuts them frame by frame (head, length,
// tail, first payload word), the ceiling the path is compared with. The
// simulated device runs in this process, on its own threads.
//
// Counters:
//   baseline, now, ratio               unpaced: five rounds, each of a fifth
//                                      of the profiles through the path, then
//                                      the raw framed receive, then the raw
//                                      reader fed by the device: the medians
//                                      of the raw frames/s, of the path's
//                                      profiles/s and of the rounds' ratios;
//                                      paced: the device's rate, the path's
//                                      profiles/s, now / baseline
//   profiles_per_s, MB_per_s           whole path over the long run (all the
//                                      profiles in one start), host's view
//   raw_frames_per_s, raw_MB_per_s     unpaced: raw framed receive, same
//                                      frame size (median of the rounds)
//   device_raw_frames_per_s            unpaced: the same plain reader fed by a
//                                      simulated device set up the same way
//                                      (when it is near the path's rate, the
//                                      simulated device bounds the path)
//   host_us_first10, host_us_last10    host cost (decode, release) per profile
//                                      over the first and last 10 %
//   max_queued, queued_end             result queue length seen / at the end
//   results_distinct                   result objects seen (= laser pool size)
//   busy_blocks_end, cached_blocks_end memory block pool at the end
//
// The host cost of the last 10 % staying at the first 10 %'s, with a queue
// and pool that do not grow, shows that delivery does not slow down or keep
// memory as profiles accumulate.
//
// The stalled host's memory is bench/stalled_host.cpp's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "device/tarsa_device.h"
#include "sim/model/result_stream.h"
#include "sim/sim.h"
#include "tarsa/base/log.h"
#include "tarsa/results/laser_result.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

SKoNLTarsaDeviceInfoEx InfoFor(std::string const& ip)
{
    SKoNLTarsaDeviceInfoEx info;
    std::memset(&info, 0, sizeof(info));
    info.nSize = sizeof(info);
    info.nDeviceType = 1;
    _kostrcpy(info.szIP, sizeof(info.szIP), ip.c_str());
    info.nProtocolVersion = 3;
    info.nProperty = 0x101;  // eye type 1, time-stamp kind 1
    info.nWidth = 1280;
    info.nHeight = 1024;
    return info;
}

// The raw ceiling: `count` frames of `size` bytes (head, length, payload,
// tail) sent over loopback TCP by a plain thread and received frame by frame
// by a plain reader (one recv per readiness into a staging buffer, each
// frame's head, length and tail checked and its first payload word read in
// place). Returns the seconds it took (0 on failure).
double RawFramed(size_t size, uint64_t count)
{
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0) {
            close(listener);
        }
        return 0;
    }
    const int sender = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(sender);
        close(listener);
        return 0;
    }
    const int receiver = accept(listener, nullptr, nullptr);
    close(listener);
    tarsabench::SetLikeTheLibrary(receiver);
    const size_t payloadSize = size > tarsasim::kFrameOverhead ? size - tarsasim::kFrameOverhead : 0;
    std::vector<uint8_t> frame = tarsabench::RequestBytes({5, 6, 4}, 0, std::vector<uint8_t>(payloadSize, 0x5A));
    const auto start = Clock::now();
    std::thread writer([&] {
        for (uint64_t i = 0; i < count; ++i) {
            tarsasim::PutU32(frame.data() + 4, static_cast<uint32_t>(i));
            if (!tarsabench::SendAll(sender, frame.data(), frame.size())) {
                return;
            }
        }
    });
    tarsabench::RawFrameReader reader(receiver);
    tarsabench::RawHeader header;
    uint8_t const* payload = nullptr;
    uint64_t received = 0;
    uint64_t sum = 0;
    while (received < count && reader.Next(header, payload)) {
        sum += header.length >= 4 ? tarsasim::ReadU32(payload) : 0;
        ++received;
    }
    benchmark::DoNotOptimize(sum);
    const double seconds = Seconds(Clock::now() - start);
    writer.join();
    close(sender);
    close(receiver);
    return received == count ? seconds : 0;
}

// The same frames from a simulated device set up as the library's, read by
// the plain reader above: the rate the simulated device itself reaches, to
// show whether it, and not the library, bounds the whole path. Returns the
// seconds from the start command to the last frame (0 on failure).
double RawFromDevice(tarsasim::StreamConfig const& config, bool images, uint64_t count)
{
    tarsasim::Simulator sim;
    if (!sim.Start()) {
        return 0;
    }
    if (images) {
        sim.UpdateState([](tarsasim::DeviceState& s) {
            s.leftRegion.words = {{480, 320, 400, 240}};
            s.rightRegion.words = {{400, 320, 400, 240}};
        });
    }
    tarsasim::ResultStream stream(sim);
    stream.Configure(config);
    const int fd = tarsabench::RawConnect(sim.Address(), sim.Port());
    if (fd < 0) {
        return 0;
    }
    tarsabench::RawFrameReader reader(fd);
    std::vector<uint8_t> on;
    tarsasim::AppendU32(on, 1);
    const std::vector<uint8_t> request = tarsabench::RequestBytes({8, 7, 3}, 7, on);
    const auto start = Clock::now();
    uint64_t received = 0;
    if (tarsabench::SendAll(fd, request.data(), request.size())) {
        tarsabench::RawHeader header;
        uint8_t const* payload = nullptr;
        uint64_t sum = 0;
        while (received < count && reader.Next(header, payload)) {
            if (header.group == 5 && header.item == 6 && header.action == 4) {
                sum += header.length >= 4 ? tarsasim::ReadU32(payload) : 0;
                ++received;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    const double seconds = Seconds(Clock::now() - start);
    close(fd);
    return received == count ? seconds : 0;
}

// Comparison rounds of an unpaced stream.
const int c_nRounds = 5;

// range(0): 1 with JPEG eye images (regions of 320 x 240), 0 without.
// range(1): profiles streamed.
// range(2): profiles a second the device sends; 0 as fast as the link takes
// them (then the device outruns the host's decoding and the unbounded queue
// grows, which max_queued shows).
void BM_StreamProfiles(benchmark::State& state)
{
    KoLogUtils::SetLogLevel(1);
    const bool images = state.range(0) != 0;
    const uint64_t profiles = static_cast<uint64_t>(state.range(1));

    for (auto _ : state) {
        tarsasim::Simulator sim;
        if (!sim.Start()) {
            state.SkipWithError("simulator did not start");
            break;
        }
        if (images) {
            sim.UpdateState([](tarsasim::DeviceState& s) {
                s.leftRegion.words = {{480, 320, 400, 240}};
                s.rightRegion.words = {{400, 320, 400, 240}};
            });
        }
        tarsasim::ResultStream stream(sim);
        tarsasim::StreamConfig config;
        config.framesPerSecond = static_cast<double>(state.range(2));
        config.maxFrames = profiles;
        config.images = images;
        config.jpegQuality = 80;
        stream.Configure(config);

        IKoRandomMemBlockPool* memPool = nullptr;
        IKoSurfacePool* surfacePool = nullptr;
        KoCreateRandomMemBlockPool(&memPool);
        KoCreateSurfacePool(&surfacePool);
        IKoDevice* device = nullptr;
        KoCreateTarsaDevice(InfoFor(sim.Address()), surfacePool, memPool, &device);
        auto* tarsa = dynamic_cast<CKoTarsaDevice*>(device);
        uint32_t openParam[4] = {1280, 1024, 0, 0};
        if (tarsa == nullptr || tarsa->Open(openParam) != 0 || tarsa->SwitchDetectType(0, nullptr, 0) != 0 ||
            tarsa->StartDetect(0) != 0) {
            state.SkipWithError("device did not start detecting");
            KoSafeRelease(&device);
            KoSafeRelease(&surfacePool);
            KoSafeRelease(&memPool);
            break;
        }

        const uint64_t tenth = std::max<uint64_t>(1, profiles / 10);
        Clock::duration hostFirst{};
        Clock::duration hostLast{};
        size_t maxQueued = 0;
        std::set<IKoDetectResult*> distinct;
        uint64_t points = 0;
        // Takes `count` profiles as the host does; `track` keeps the
        // long run's per-profile figures. Returns the profiles taken.
        auto take = [&](uint64_t count, bool track) {
            uint64_t taken = 0;
            for (; taken < count; ++taken) {
                IKoDetectResult* result = nullptr;
                if (tarsa->GetAutoDetectResult(&result, 10000) != 0) {
                    break;
                }
                // The host's cost: decoding and giving the result back (the
                // wait for the next frame is not counted).
                const auto before = Clock::now();
                auto* laser = dynamic_cast<IKoDetectLaserResult*>(result);
                int points3d = 0;
                if (laser != nullptr && laser->Get3DResult(KoResultData3DPosition, points3d) != nullptr && track) {
                    points += static_cast<uint64_t>(points3d);
                }
                if (images) {
                    IKoSurface* left = nullptr;
                    IKoSurface* right = nullptr;
                    result->GetSurface(&left, &right);
                    KoSafeRelease(&left);
                    KoSafeRelease(&right);
                }
                IKoDetectResult* const seen = result;
                result->Release();
                if (!track) {
                    continue;
                }
                const auto cost = Clock::now() - before;
                distinct.insert(seen);
                if (taken < tenth) {
                    hostFirst += cost;
                } else if (taken >= count - tenth) {
                    hostLast += cost;
                }
                if (taken % 1000 == 0) {
                    maxQueued = std::max(maxQueued, tarsa->PeekHeldResults().nQueued);
                }
            }
            return taken;
        };
        const auto start = Clock::now();
        const uint64_t received = take(profiles, true);
        const double seconds = Seconds(Clock::now() - start);
        const uint64_t payloadBytes = stream.ResultBytesSent();
        const size_t queuedEnd = tarsa->PeekHeldResults().nQueued;
        tarsa->StopDetect();
        const uint32_t busyEnd = memPool->GetBusyBlockCount();
        const uint32_t cachedEnd = memPool->GetCachedBlockCount();
        const double frameBytes = static_cast<double>(payloadBytes) / static_cast<double>(profiles) + 24.0;

        // Unpaced, the comparison itself: rounds of the path, the raw
        // framed receive and the raw reader fed by the device, one after
        // the other, so that the machine's load changes fall on all three.
        const bool unpaced = state.range(2) == 0;
        const uint64_t chunk = profiles / c_nRounds;
        std::vector<double> pathRates;
        std::vector<double> rawRates;
        std::vector<double> deviceRates;
        std::vector<double> ratios;
        bool roundsOk = received == profiles;
        for (int round = 0; unpaced && roundsOk && round < c_nRounds; ++round) {
            tarsasim::StreamConfig part = config;
            part.maxFrames = chunk;
            stream.Configure(part);
            const auto begin = Clock::now();
            roundsOk = tarsa->StartDetect(0) == 0 && take(chunk, false) == chunk;
            const double pathSeconds = Seconds(Clock::now() - begin);
            tarsa->StopDetect();
            const double rawSeconds = RawFramed(static_cast<size_t>(frameBytes), chunk);
            const double deviceSeconds = RawFromDevice(part, images, chunk);
            roundsOk = roundsOk && rawSeconds > 0 && deviceSeconds > 0;
            if (roundsOk) {
                pathRates.push_back(static_cast<double>(chunk) / pathSeconds);
                rawRates.push_back(static_cast<double>(chunk) / rawSeconds);
                deviceRates.push_back(static_cast<double>(chunk) / deviceSeconds);
                ratios.push_back(rawSeconds / pathSeconds);
            }
        }
        KoSafeRelease(&device);
        KoSafeRelease(&surfacePool);
        KoSafeRelease(&memPool);

        if (received < profiles) {
            state.SkipWithError("stream stopped early");
            break;
        }
        if (!roundsOk) {
            state.SkipWithError("a comparison round failed");
            break;
        }
        state.SetIterationTime(seconds);
        state.counters["profiles_per_s"] = static_cast<double>(received) / seconds;
        state.counters["MB_per_s"] = frameBytes * static_cast<double>(received) / seconds / 1e6;
        state.counters["frame_bytes"] = frameBytes;
        if (unpaced) {
            state.counters["raw_frames_per_s"] = tarsabench::Median(rawRates);
            state.counters["raw_MB_per_s"] = frameBytes * tarsabench::Median(rawRates) / 1e6;
            state.counters["device_raw_frames_per_s"] = tarsabench::Median(deviceRates);
            state.counters["baseline"] = tarsabench::Median(rawRates);
            state.counters["now"] = tarsabench::Median(pathRates);
            state.counters["ratio"] = tarsabench::Median(ratios);
        } else {
            // Paced: the path against the rate the device sends.
            const double pace = static_cast<double>(state.range(2));
            state.counters["baseline"] = pace;
            state.counters["now"] = static_cast<double>(received) / seconds;
            state.counters["ratio"] = static_cast<double>(received) / seconds / pace;
        }
        state.counters["host_us_first10"] = Seconds(hostFirst) * 1e6 / static_cast<double>(tenth);
        state.counters["host_us_last10"] = Seconds(hostLast) * 1e6 / static_cast<double>(tenth);
        state.counters["points_per_profile"] = static_cast<double>(points) / static_cast<double>(received);
        state.counters["max_queued"] = static_cast<double>(maxQueued);
        state.counters["queued_end"] = static_cast<double>(queuedEnd);
        state.counters["results_distinct"] = static_cast<double>(distinct.size());
        state.counters["busy_blocks_end"] = busyEnd;
        state.counters["cached_blocks_end"] = cachedEnd;
    }
    KoLogUtils::SetLogLevel(2);
}

BENCHMARK(BM_StreamProfiles)
    ->Args({0, 100000, 0})
    ->Args({0, 100000, 10000})
    ->Args({1, 20000, 0})
    ->Args({1, 20000, 2000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
