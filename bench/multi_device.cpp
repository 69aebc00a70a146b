// One host process streaming from N = 1, 4 and 16 simulated devices at
// once, each on its own 127.0.X.n and sending 2048-point profiles at 4000 a
// second: the host's CPU per profile and its memory, beside raw receivers
// of the same streams from the same devices in the same run.
//
// The devices run in a child process (forked before this process makes
// threads), so this process's CPU time (CLOCK_PROCESS_CPUTIME_ID, every
// thread, user and system) is the host side alone. Each device's stream is
// taken by a thread of its own on both sides:
//   host  the library: the device opened, StartDetect, each result taken
//         from the queue, its 3D points decoded, released (or, for the
//         callback rows, BeginGetAutoDetect and each laser block's 3D points
//         decoded in the data callback, on the device's receive thread);
//   raw   a plain socket: the device's start command sent as bytes, each
//         frame read with one recv per readiness into a staging buffer and
//         cut (head, length, tail checked), no decoding.
// The two alternate, twice each. The CPU is counted from the start of the
// streams to the last profile (opening and closing the devices are not).
//
// Counters:
//   host_cpu_us, raw_cpu_us        CPU per profile
//   ratio                          host_cpu_us / raw_cpu_us
//   host_per_s, raw_per_s          profiles a second per device (the
//                                  devices' pace is 4000)
//   rss_MB, raw_rss_MB             resident memory at the end of a phase
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_device.h"
#include "bench/bench_support.h"
#include "tarsa/base/log.h"
#include "tarsa/results/laser_block.h"
#include "tarsa/results/laser_result.h"

namespace {

using tarsabench::Clock;

const uint64_t c_nProfiles = 4000;  // per device and phase
const double c_dPace = 4000;
const int c_nRounds = 2;

struct Phase {
    double cpuSeconds = 0;
    double wallSeconds = 0;
    uint64_t profiles = 0;
    double rssMb = 0;
    bool ok = true;
};

// Each device's stream read by a plain socket.
Phase RawPhase(std::vector<std::string> const& addresses)
{
    Phase phase;
    std::vector<int> sockets;
    std::vector<std::unique_ptr<tarsabench::RawFrameReader>> frameReaders;
    for (std::string const& a : addresses) {
        sockets.push_back(tarsabench::RawConnect(a, tarsasim::kDevicePort));
        frameReaders.push_back(std::make_unique<tarsabench::RawFrameReader>(sockets.back()));
    }
    std::atomic<uint64_t> profiles{0};
    std::atomic<bool> failed{false};
    const double cpu = tarsabench::ProcessCpuSeconds();
    const auto start = Clock::now();
    std::vector<std::thread> readers;
    for (size_t i = 0; i < sockets.size(); ++i) {
        const int fd = sockets[i];
        tarsabench::RawFrameReader& reader = *frameReaders[i];
        readers.emplace_back([fd, &reader, &profiles, &failed] {
            if (fd < 0) {
                failed = true;
                return;
            }
            std::vector<uint8_t> word;
            tarsasim::AppendU32(word, 1);
            const std::vector<uint8_t> on = tarsabench::RequestBytes({8, 7, 3}, 11, word);
            if (!tarsabench::SendAll(fd, on.data(), on.size())) {
                failed = true;
                return;
            }
            tarsabench::RawHeader header;
            uint8_t const* payload = nullptr;
            uint64_t n = 0;
            while (n < c_nProfiles && reader.Next(header, payload)) {
                if (header.group == 5 && header.item == 6 && header.action == 4) {
                    ++n;
                }
            }
            profiles += n;
            failed = failed || n < c_nProfiles;
        });
    }
    for (std::thread& t : readers) {
        t.join();
    }
    phase.cpuSeconds = tarsabench::ProcessCpuSeconds() - cpu;
    phase.wallSeconds = tarsabench::Seconds(Clock::now() - start);
    phase.rssMb = tarsabench::RssMb();
    // Detection off, so that the next phase starts from a device at rest.
    for (size_t i = 0; i < sockets.size(); ++i) {
        if (sockets[i] >= 0) {
            std::vector<uint8_t> word;
            tarsasim::AppendU32(word, 0);
            tarsabench::RawCommand(sockets[i], *frameReaders[i], tarsabench::RequestBytes({8, 7, 3}, 12, word), 12);
            ::close(sockets[i]);
        }
    }
    phase.profiles = profiles;
    phase.ok = !failed;
    return phase;
}

// Counts one device's laser blocks on its receive thread, decoding each
// block's 3D points as a host taking them from the queue does.
class BlockCounter : public IKoEyeDeviceDataCallBack {
public:
    BlockCounter(std::mutex& lock, std::condition_variable& changed, int& finished)
        : m_lock(lock), m_changed(changed), m_finished(finished)
    {
    }
    void OnEyeImage(IKoSurface*, IKoSurface*) override {}
    void OnDetectResult(IKoDetectResult*) override {}
    void OnDataEnd(unsigned int) override {}
    void OnLaserEyeResultBlock(IKoLaserEyeResultBlock* block) override
    {
        int count = 0;
        if (block == nullptr || block->Get3DResult(KoResultData3DPosition, count) == nullptr || count != 2048) {
            m_bad = true;
        }
        if (++m_blocks == c_nProfiles) {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_finished;
            m_changed.notify_one();
        }
    }
    uint64_t Blocks() const { return m_blocks.load(); }
    bool Bad() const { return m_bad.load(); }

private:
    std::mutex& m_lock;
    std::condition_variable& m_changed;
    int& m_finished;
    std::atomic<uint64_t> m_blocks{0};
    std::atomic<bool> m_bad{false};
};

// Each device's stream through the library, its laser blocks handed to a
// data callback on the device's receive thread: no hand-over to a host
// thread.
Phase CallbackPhase(std::vector<std::unique_ptr<tarsabench::HostDevice>>& devices)
{
    Phase phase;
    std::mutex lock;
    std::condition_variable changed;
    int finished = 0;
    std::vector<std::unique_ptr<BlockCounter>> counters;
    for (size_t i = 0; i < devices.size(); ++i) {
        counters.push_back(std::make_unique<BlockCounter>(lock, changed, finished));
    }
    const double cpu = tarsabench::ProcessCpuSeconds();
    const auto start = Clock::now();
    int begun = 0;
    for (size_t i = 0; i < devices.size(); ++i) {
        if ((*devices[i])->BeginGetAutoDetect(counters[i].get(), nullptr) == 0) {
            ++begun;
        } else {
            phase.ok = false;
        }
    }
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait_for(guard, std::chrono::seconds(30), [&] { return finished == begun; });
    }
    phase.cpuSeconds = tarsabench::ProcessCpuSeconds() - cpu;
    phase.wallSeconds = tarsabench::Seconds(Clock::now() - start);
    phase.rssMb = tarsabench::RssMb();
    for (size_t i = 0; i < devices.size(); ++i) {
        (*devices[i])->EndGetAutoDetect();
        phase.profiles += std::min(counters[i]->Blocks(), c_nProfiles);
        phase.ok = phase.ok && counters[i]->Blocks() >= c_nProfiles && !counters[i]->Bad();
    }
    return phase;
}

// Each device's stream through the library: results from the queue (each
// device's own host thread) or, with `callback`, laser blocks to a data
// callback.
Phase HostPhase(std::vector<std::string> const& addresses, bool callback)
{
    Phase phase;
    std::vector<std::unique_ptr<tarsabench::HostDevice>> devices;
    for (std::string const& a : addresses) {
        devices.push_back(std::make_unique<tarsabench::HostDevice>(a));
        if (!devices.back()->Ok()) {
            phase.ok = false;
            return phase;
        }
    }
    if (callback) {
        const Phase called = CallbackPhase(devices);
        devices.clear();
        return called;
    }
    std::atomic<uint64_t> profiles{0};
    std::atomic<bool> failed{false};
    const double cpu = tarsabench::ProcessCpuSeconds();
    const auto start = Clock::now();
    std::vector<std::thread> hosts;
    for (auto& device : devices) {
        tarsabench::HostDevice& d = *device;
        hosts.emplace_back([&d, &profiles, &failed] {
            if (d->StartDetect(0) != 0) {
                failed = true;
                return;
            }
            uint64_t n = 0;
            for (; n < c_nProfiles; ++n) {
                IKoDetectResult* result = nullptr;
                if (d->GetAutoDetectResult(&result, 10000) != 0) {
                    break;
                }
                auto* laser = dynamic_cast<IKoDetectLaserResult*>(result);
                int count = 0;
                if (laser == nullptr || laser->Get3DResult(KoResultData3DPosition, count) == nullptr ||
                    count != 2048) {
                    failed = true;
                }
                result->Release();
            }
            profiles += n;
            failed = failed || n < c_nProfiles;
        });
    }
    for (std::thread& t : hosts) {
        t.join();
    }
    phase.cpuSeconds = tarsabench::ProcessCpuSeconds() - cpu;
    phase.wallSeconds = tarsabench::Seconds(Clock::now() - start);
    phase.rssMb = tarsabench::RssMb();
    for (auto& device : devices) {
        (*device)->StopDetect();
    }
    devices.clear();
    phase.profiles = profiles;
    phase.ok = phase.ok && !failed;
    return phase;
}

// range(0): devices; range(1): 0 results from the queue, 1 laser blocks to a
// data callback.
void BM_MultiDevice(benchmark::State& state)
{
    KoLogUtils::SetLogLevel(1);
    const int count = static_cast<int>(state.range(0));
    const bool callback = state.range(1) != 0;
    state.SetLabel(callback ? "callback" : "queue");
    tarsasim::StreamConfig config;
    config.framesPerSecond = c_dPace;
    config.maxFrames = c_nProfiles;
    for (auto _ : state) {
        tarsabench::ChildDevices devices(count, tarsabench::StreamingDevices(config));
        if (!devices.Ready()) {
            state.SkipWithError("simulated devices did not start");
            break;
        }
        Phase raw;
        Phase host;
        bool ok = true;
        for (int round = 0; round < c_nRounds && ok; ++round) {
            const Phase r = RawPhase(devices.Addresses());
            const Phase h = HostPhase(devices.Addresses(), callback);
            ok = r.ok && h.ok;
            raw.cpuSeconds += r.cpuSeconds;
            raw.wallSeconds += r.wallSeconds;
            raw.profiles += r.profiles;
            raw.rssMb = std::max(raw.rssMb, r.rssMb);
            host.cpuSeconds += h.cpuSeconds;
            host.wallSeconds += h.wallSeconds;
            host.profiles += h.profiles;
            host.rssMb = std::max(host.rssMb, h.rssMb);
        }
        if (!ok || raw.profiles == 0 || host.profiles == 0) {
            state.SkipWithError("a stream did not deliver");
            break;
        }
        state.SetIterationTime(host.wallSeconds);
        const double hostUs = host.cpuSeconds * 1e6 / static_cast<double>(host.profiles);
        const double rawUs = raw.cpuSeconds * 1e6 / static_cast<double>(raw.profiles);
        state.counters["host_cpu_us"] = hostUs;
        state.counters["raw_cpu_us"] = rawUs;
        state.counters["ratio"] = rawUs > 0 ? hostUs / rawUs : 0;
        state.counters["host_per_s"] = static_cast<double>(host.profiles) / host.wallSeconds / count;
        state.counters["raw_per_s"] = static_cast<double>(raw.profiles) / raw.wallSeconds / count;
        state.counters["rss_MB"] = host.rssMb;
        state.counters["raw_rss_MB"] = raw.rssMb;
    }
    KoLogUtils::SetLogLevel(2);
}

BENCHMARK(BM_MultiDevice)
    ->ArgNames({"devices", "callback"})
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({16, 0})
    ->Args({16, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
