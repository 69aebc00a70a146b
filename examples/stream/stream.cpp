// Streams laser profiles from a Tarsa device with the C++ layer and reports
// the rate, the frames missed and the mean height of each hundredth profile.
//
//   tarsa_stream ADDRESS [COUNT]     a device at that address (e.g. `tarsactl sim --ip 127.0.0.5`)
//   tarsa_stream --sim [COUNT]       a simulated device started in this process
//
// Exits 0 when COUNT profiles (default 500) arrived with no frame missing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "tarsa/sim/simulator.h"
#include "tarsa/tarsa.hpp"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ADDRESS|--sim [COUNT]\n", argv[0]);
        return 2;
    }
    const std::string where = argv[1];
    const unsigned long count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 500;
    try {
        std::unique_ptr<tarsa::simulator> sim;
        std::string address = where;
        if (where == "--sim") {
            tarsa::simulator_options options;
            options.frames_per_second = 1000;
            sim.reset(new tarsa::simulator(options));
            address = sim->address();
        }

        tarsa::device dev(address);
        std::printf("streaming from %s (%s)\n", address.c_str(), dev.info().identifier.c_str());
        tarsa::frame_queue queue = dev.stream();
        const auto start = std::chrono::steady_clock::now();
        for (unsigned long i = 0; i < count; ++i) {
            const tarsa::profile p = queue.wait(std::chrono::seconds(2));
            if (i % 100 == 0) {
                double sum = 0;
                for (SKoNL3DPosition const& point : p.points()) {
                    sum += point.z;
                }
                std::printf("frame %llu: %zu points, mean z %.1f mm\n",
                            static_cast<unsigned long long>(p.frame_index()), p.size(),
                            p.size() > 0 ? sum / static_cast<double>(p.size()) : 0.0);
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        queue.stop();
        const tarsa::stream_stats stats = queue.stats();
        std::printf("%lu profiles in %.2f s (%.0f profiles/s), %llu frames missed, %llu dropped here\n", count,
                    seconds, static_cast<double>(count) / seconds, static_cast<unsigned long long>(stats.gaps),
                    static_cast<unsigned long long>(stats.dropped));
        return stats.gaps == 0 ? 0 : 1;
    } catch (tarsa::error const& e) {
        std::fprintf(stderr, "%s failed: %s (%s, %d)\n", e.operation().c_str(), e.meaning().c_str(),
                     e.name().c_str(), e.code());
        return 1;
    } catch (std::exception const& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
