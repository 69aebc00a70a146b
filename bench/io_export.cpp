// The io module's speed against baselines measured in the same run.
//
// BM_BinaryExport: an organized scan of 2000 profiles of 2048 points (x, y, z
// floats) written as binary PCD and binary PLY, against a raw fwrite of the
// same number of bytes to the same folder. Counters: export_MB_per_s,
// raw_MB_per_s and ratio (export / raw; the goal is at least 0.5).
//
// BM_ScanBuilder: 10000 profiles of 2048 points taken by the scan builder
// (double points in, float rows kept), against copying the same profiles into
// a preallocated buffer of the same layout. Counters: builder_profiles_per_s,
// copy_profiles_per_s, ratio, bytes_per_point kept.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "tarsa/tarsa.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

std::string Folder()
{
    char const* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/tarsa-bench-io-" + std::to_string(getpid());
}

void BM_BinaryExport(benchmark::State& state)
{
    const uint32_t width = 2048, height = 2000;
    std::vector<float> xyz(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < xyz.size() / 3; ++i) {
        xyz[3 * i] = static_cast<float>(i % width) * 0.05f;
        xyz[3 * i + 1] = static_cast<float>(i / width) * 0.1f;
        xyz[3 * i + 2] = (i % 97 == 0) ? NAN : 600.0f - static_cast<float>(i % 50);
    }
    SKoIoCloud cloud{};
    cloud.nWidth = width;
    cloud.nHeight = height;
    cloud.pXYZ = xyz.data();
    SKoIoWriteOptions options;
    KoIoDefaultWriteOptions(&options);
    options.nFormat = static_cast<uint32_t>(state.range(0));
    const std::string base = Folder();
    const std::string path = base + (options.nFormat == KoIoPcdBinary ? ".pcd" : ".ply");
    const std::string rawPath = base + ".raw";
    const size_t bytes = xyz.size() * sizeof(float);
    double exportSeconds = 0, rawSeconds = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        std::FILE* raw = std::fopen(rawPath.c_str(), "wb");
        if (raw == nullptr || std::fwrite(xyz.data(), 1, bytes, raw) != bytes || std::fclose(raw) != 0) {
            state.SkipWithError("raw write failed");
            break;
        }
        rawSeconds += Seconds(Clock::now() - start);
        start = Clock::now();
        SKoIoError error{};
        if (KoIoWritePointCloud(path.c_str(), &cloud, &options, &error) != KoIoOk) {
            state.SkipWithError(error.szText);
            break;
        }
        exportSeconds += Seconds(Clock::now() - start);
    }
    std::remove(path.c_str());
    std::remove(rawPath.c_str());
    const double mb = static_cast<double>(bytes) * static_cast<double>(state.iterations()) / 1e6;
    if (exportSeconds > 0 && rawSeconds > 0) {
        state.counters["export_MB_per_s"] = mb / exportSeconds;
        state.counters["raw_MB_per_s"] = mb / rawSeconds;
        state.counters["ratio"] = rawSeconds / exportSeconds;
    }
}
BENCHMARK(BM_BinaryExport)->Arg(KoIoPcdBinary)->Arg(KoIoPlyBinary)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ScanBuilder(benchmark::State& state)
{
    const uint32_t width = 2048, profiles = 10000;
    std::vector<SKoNL3DPosition> profile(width);
    for (uint32_t i = 0; i < width; ++i) {
        profile[i] = SKoNL3DPosition{i, 0, i * 0.05, 0.0, 600.0 - (i % 40)};
    }
    double builderSeconds = 0, copySeconds = 0;
    double bytesPerPoint = 0;
    for (auto _ : state) {
        // Baseline: the same profiles copied into a buffer of the scan's layout.
        Clock::time_point start = Clock::now();
        {
            std::vector<float> rows(static_cast<size_t>(width) * profiles * 3);
            for (uint32_t p = 0; p < profiles; ++p) {
                float* out = rows.data() + static_cast<size_t>(p) * width * 3;
                for (uint32_t i = 0; i < width; ++i) {
                    out[3 * i] = static_cast<float>(profile[i].x);
                    out[3 * i + 1] = static_cast<float>(profile[i].y + p * 0.1);
                    out[3 * i + 2] = static_cast<float>(profile[i].z);
                }
            }
            benchmark::DoNotOptimize(rows.data());
        }
        copySeconds += Seconds(Clock::now() - start);

        start = Clock::now();
        SKoScanSettings settings;
        KoScanDefaultSettings(&settings);
        settings.dStep = 0.1;
        IKoScanBuilder* scan = nullptr;
        if (!KoCreateScanBuilder(&settings, &scan, nullptr)) {
            state.SkipWithError("no builder");
            break;
        }
        for (uint32_t p = 0; p < profiles; ++p) {
            scan->AddProfile(profile.data(), nullptr, width, p * 1000ull, p, nullptr);
        }
        builderSeconds += Seconds(Clock::now() - start);
        SKoScanSummary summary;
        scan->GetSummary(&summary);
        bytesPerPoint = 12.0;  // float x, y, z a point, no pixels kept
        if (summary.nPoints != static_cast<uint64_t>(width) * profiles) {
            state.SkipWithError("points lost");
        }
        KoSafeRelease(&scan);
    }
    const double n = static_cast<double>(profiles) * static_cast<double>(state.iterations());
    if (builderSeconds > 0 && copySeconds > 0) {
        state.counters["builder_profiles_per_s"] = n / builderSeconds;
        state.counters["copy_profiles_per_s"] = n / copySeconds;
        state.counters["ratio"] = copySeconds / builderSeconds;
        state.counters["bytes_per_point"] = bytesPerPoint;
    }
}
BENCHMARK(BM_ScanBuilder)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
