// Opens several Tarsa devices and streams from all of them at once, one
// callback stream each, then prints what every device delivered.
//
//   tarsa_multi_device ADDRESS ADDRESS ...   devices at those addresses
//   tarsa_multi_device --sim N               N simulated devices in this process
//
// Each device is found by a search of its address first (so its record
// carries its identifier). Exits 0 when every device delivered profiles
// without a frame missing.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tarsa/sim/simulator.h"
#include "tarsa/tarsa.hpp"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ADDRESS... | --sim N\n", argv[0]);
        return 2;
    }
    try {
        std::vector<std::unique_ptr<tarsa::simulator>> sims;
        std::vector<std::string> addresses;
        if (std::string(argv[1]) == "--sim") {
            const int n = argc > 2 ? std::atoi(argv[2]) : 3;
            for (int i = 0; i < n; ++i) {
                tarsa::simulator_options options;
                options.device_id = "TSIM-MULTI-" + std::to_string(i + 1);
                options.frames_per_second = 200;
                sims.emplace_back(new tarsa::simulator(options));
                addresses.push_back(sims.back()->address());
            }
        } else {
            addresses.assign(argv + 1, argv + argc);
        }

        // One search covering every address.
        tarsa::discover_options search;
        for (std::string const& a : addresses) {
            search.cards.push_back(tarsa::discover_options::only(a).cards.front());
        }
        const std::vector<tarsa::device_record> records = tarsa::discover(search);
        std::printf("%zu of %zu devices answered the search\n", records.size(), addresses.size());

        std::vector<tarsa::device> devices;
        for (tarsa::device_record const& r : records) {
            devices.emplace_back(r);
            std::printf("  %s  %s  MAC %s\n", r.address.c_str(), r.identifier.c_str(), r.mac.c_str());
        }

        // Every device streams into its own callback; the callbacks run on
        // one thread per stream.
        std::vector<std::unique_ptr<std::atomic<unsigned long>>> counts;
        std::vector<tarsa::callback_stream> streams;
        for (tarsa::device& dev : devices) {
            counts.emplace_back(new std::atomic<unsigned long>(0));
            std::atomic<unsigned long>* count = counts.back().get();
            streams.push_back(dev.stream([count](tarsa::profile const&) { count->fetch_add(1); }));
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        bool good = !devices.empty() && devices.size() == addresses.size();
        for (std::size_t i = 0; i < streams.size(); ++i) {
            streams[i].stop();
            const tarsa::stream_stats s = streams[i].stats();
            std::printf("%s: %lu profiles, %llu frames missed\n", devices[i].address().c_str(), counts[i]->load(),
                        static_cast<unsigned long long>(s.gaps));
            good = good && counts[i]->load() > 0 && s.gaps == 0;
        }
        return good ? 0 : 1;
    } catch (tarsa::error const& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    } catch (std::exception const& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
