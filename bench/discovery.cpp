// Host CPU of a device search per card searched (its 800 ms quiet time on
// loopback cards that no device answers), against the raw minimum measured
// in the same run: one blocking poll of 800 ms on a UDP socket per card,
// each in its own thread, as the search's receive threads are. The search
// used to wake every 2 ms per card (17-40 ms of CPU per card).
#include <benchmark/benchmark.h>

#include "bench/bench_pairs.h"

#include <sys/resource.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tarsa/discovery/device_enumerator.h"
#include "tarsa/net/network_utils.h"

namespace {

double ProcessCpuMs()
{
    rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

std::vector<SKoNetCardInfo> LoopbackCards(int count)
{
    std::vector<SKoNetCardInfo> cards(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::memset(&cards[i], 0, sizeof(cards[i]));
        std::strcpy(cards[i].szName, "lo");
        const std::string ip = "127.77.0." + std::to_string(i + 1);
        IPString2Byte(ip.c_str(), cards[i].byIP);
        std::memset(cards[i].byMask, 255, 4);
    }
    return cards;
}

void BM_SearchCpuPerCard(benchmark::State& state)
{
    const int cards = static_cast<int>(state.range(0));
    IKoTarsaDeviceEnumrator* enumerator = nullptr;
    if (!KoCreateTarsaEnumrator(&enumerator)) {
        state.SkipWithError("no enumerator");
        return;
    }
    const std::vector<SKoNetCardInfo> list = LoopbackCards(cards);
    KoSetTarsaEnumratorCards(enumerator, list.data(), cards);
    double cpu = 0;
    for (auto _ : state) {
        const double before = ProcessCpuMs();
        enumerator->EnumTarsaDevice();
        cpu += ProcessCpuMs() - before;
    }
    KoSafeRelease(&enumerator);
    state.counters["cpu_ms_per_card"] = cpu / static_cast<double>(state.iterations()) / cards;
}
BENCHMARK(BM_SearchCpuPerCard)->Arg(1)->Arg(8)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_BlockingPollPerCard_Baseline(benchmark::State& state)
{
    const int cards = static_cast<int>(state.range(0));
    double cpu = 0;
    for (auto _ : state) {
        const double before = ProcessCpuMs();
        std::vector<std::thread> threads;
        for (int i = 0; i < cards; ++i) {
            threads.emplace_back([] {
                const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
                pollfd readable = {s, POLLIN, 0};
                ::poll(&readable, 1, 800);
                ::close(s);
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
        cpu += ProcessCpuMs() - before;
    }
    state.counters["cpu_ms_per_card"] = cpu / static_cast<double>(state.iterations()) / cards;
}
BENCHMARK(BM_BlockingPollPerCard_Baseline)->Arg(1)->Arg(8)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

TARSA_BENCHMARK_PAIRED_MAIN(tarsabench::Pair{"BM_SearchCpuPerCard", "BM_BlockingPollPerCard_Baseline", "cpu_ms_per_card"})
