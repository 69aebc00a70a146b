// Command round trips through the command transfer against the simulated
// device on loopback (request; acknowledgement, begin, one data frame and
// end), beside a raw ping-pong of the same frames measured in the same run:
// a plain socket sends the same request bytes to a second simulated device
// set up the same way and reads the four frames of the reply with one recv
// per readiness into a staging buffer, with no library code in between.
//
// The two alternate in blocks of round trips, so that a change in the
// machine's load falls on both. Counters:
//   baseline_us   raw ping-pong, median over the blocks, per round trip
//   now_us        the command transfer, the same
//   ratio         now_us / baseline_us (1: as fast as the raw socket)
//   baseline_cpu_us, now_cpu_us
//                 CPU time of the calling thread per round trip, median over
//                 the blocks: the raw side sleeps in recv, the command
//                 transfer's sender spins a little before it sleeps, so the
//                 time it saves is paid for here, in the open
//
// Both simulated devices run in this process on their own threads; each
// answers an unscripted command on its connection's reader thread, the same
// code for both sides, so the device costs the two sides alike.
#include <ctime>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "protocol/cmd_transfer.h"
#include "sim/sim.h"
#include "tarsa/base/log.h"

namespace {

using tarsabench::Clock;

// Counts the bytes of the frames handed to it; it calls no host code, so
// the sender may take every frame on its own thread as it waits.
class CountingDevice : public IKoCmdTransferCallBack, public IKoCallerCommandPolicy {
public:
    bool CanHandleOnCaller(SKoCommand const& /*command*/) override { return true; }
    int OnTransData(SKoCommand const& /*command*/, SKoProcFunParam const& param) override
    {
        bytes += static_cast<size_t>(param.nLength);
        return 0;
    }
    void OnNotifyDeviceWorkStatus(EKoDeviceWorkStatus /*status*/) override {}

    size_t bytes = 0;
};

bool StartDevice(tarsasim::Simulator& sim, size_t replyBytes)
{
    if (!sim.Start()) {
        return false;
    }
    sim.SetHandler({4, 18, 2}, [replyBytes](tarsasim::DeviceState&, tarsasim::Frame const& request) {
        tarsasim::CommandReply reply;
        reply.AddData(request, std::vector<uint8_t>(replyBytes, 0x5A));
        return reply;
    });
    return true;
}

double ThreadCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

const int c_nPerBlock = 100;
const int c_nBlocks = 15;

// range(0): payload bytes of the one data frame the device answers with.
void BM_CommandRoundTrip(benchmark::State& state)
{
    KoLogUtils::SetLogLevel(1);
    const size_t replyBytes = static_cast<size_t>(state.range(0));
    tarsasim::Simulator sim;
    tarsasim::Simulator rawSim;
    if (!StartDevice(sim, replyBytes) || !StartDevice(rawSim, replyBytes)) {
        state.SkipWithError("simulator did not start");
        return;
    }
    IKoRandomMemBlockPool* pool = nullptr;
    KoCreateRandomMemBlockPool(&pool);
    std::string address = sim.Address();
    CKoTarsaCmdTransfer* transfer = nullptr;
    if (!CKoTarsaCmdTransfer::CreateInstance(pool, &address[0], sim.Port(), 3, &transfer)) {
        KoSafeRelease(&pool);
        state.SkipWithError("transfer did not connect");
        return;
    }
    CountingDevice device;
    transfer->Register(&device);
    const int raw = tarsabench::RawConnect(rawSim.Address(), rawSim.Port());
    tarsabench::RawFrameReader reader(raw);
    uint32_t rawId = 1;
    std::vector<uint8_t> request = tarsabench::RequestBytes({4, 18, 2}, rawId);

    // Each block gives its wall time and the calling thread's CPU time per
    // round trip (negative wall time: a round trip failed).
    struct Block {
        double us;
        double cpuUs;
    };
    auto timed = [](auto&& roundTrip) -> Block {
        const auto start = Clock::now();
        const double cpuStart = ThreadCpuSeconds();
        for (int i = 0; i < c_nPerBlock; ++i) {
            if (!roundTrip()) {
                return Block{-1, 0};
            }
        }
        const double cpu = ThreadCpuSeconds() - cpuStart;
        return Block{tarsabench::Seconds(Clock::now() - start) * 1e6 / c_nPerBlock, cpu * 1e6 / c_nPerBlock};
    };
    auto rawBlock = [&] {
        return timed([&] {
            ++rawId;
            tarsasim::PutU32(request.data() + 4, rawId);
            return tarsabench::RawCommand(raw, reader, request, rawId) == 4;
        });
    };
    auto libraryBlock = [&] {
        return timed([&] { return transfer->SendData(KoTarsaCmd_GetExpose, nullptr, 0, 5000) == 0; });
    };

    std::vector<double> rawUs;
    std::vector<double> libraryUs;
    std::vector<double> rawCpuUs;
    std::vector<double> libraryCpuUs;
    bool failed = raw < 0;
    for (auto _ : state) {
        // One block of each first, unmeasured: connections and pools warm.
        failed = failed || rawBlock().us < 0 || libraryBlock().us < 0;
        for (int block = 0; block < c_nBlocks && !failed; ++block) {
            const Block r = rawBlock();
            const Block l = libraryBlock();
            failed = r.us < 0 || l.us < 0;
            rawUs.push_back(r.us);
            libraryUs.push_back(l.us);
            rawCpuUs.push_back(r.cpuUs);
            libraryCpuUs.push_back(l.cpuUs);
        }
        if (failed) {
            state.SkipWithError("a round trip failed");
            break;
        }
        state.SetIterationTime(tarsabench::Median(libraryUs) * 1e-6);
    }
    if (raw >= 0) {
        ::close(raw);
    }
    KoSafeRelease(&transfer);
    KoSafeRelease(&pool);
    KoLogUtils::SetLogLevel(2);
    if (!failed) {
        const double baseline = tarsabench::Median(rawUs);
        const double now = tarsabench::Median(libraryUs);
        state.counters["baseline_us"] = baseline;
        state.counters["now_us"] = now;
        state.counters["ratio"] = baseline > 0 ? now / baseline : 0;
        state.counters["baseline_cpu_us"] = tarsabench::Median(rawCpuUs);
        state.counters["now_cpu_us"] = tarsabench::Median(libraryCpuUs);
    }
}

BENCHMARK(BM_CommandRoundTrip)
    ->Arg(8)
    ->Arg(648)
    ->Arg(65536)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
