// tarsa-sim: plays a Tarsa device on an address until SIGINT or SIGTERM.
//
//   tarsa-sim --ip 127.0.0.5 [--port 6677] [--protocol-version 3]
//             [--property-word 0x100] [--dev-id TEXT] [--width 1280] [--height 1024]
//             [--status WORD] [--fixed-distance N] [--busy N] [--discovery]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "sim/discovery/device_discovery.h"
#include "sim/sim.h"

namespace {

// A volatile sig_atomic_t is what a signal handler may portably write; main polls it.
volatile std::sig_atomic_t g_stop = 0;

// Sets the flag and leaves the shutdown to main, since joining threads or printing is not allowed
// in a signal handler.
void OnSignal(int)
{
    g_stop = 1;
}

void Usage()
{
    std::fprintf(stderr,
                 "usage: tarsa-sim --ip ADDRESS [--port N] [--protocol-version N] [--property-word N]\n"
                 "                 [--dev-id TEXT] [--width N] [--height N] [--status N]\n"
                 "                 [--fixed-distance N] [--busy N] [--discovery]\n"
                 "  --busy N      answer the next N commands with -10014 (device busy)\n"
                 "  --discovery   also answer discovery requests (UDP port 6679, any address)\n");
}

// Succeeds only if the whole text was consumed: "12x" stops at the x and is refused. A null
// pointer, which main passes when an option has no value after it, is refused as well.
bool ParseNumber(char const* text, unsigned long& value)
{
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    // Base 0 lets the prefix choose the radix: "0x100" is 256, "010" is 8 and "10" is 10.
    value = std::strtoul(text, &end, 0);
    return end != nullptr && *end == '\0';
}

}  // namespace

// Exits with 0 after help or a normal stop, 1 when the device or discovery cannot start, and 2 for
// a usage error.
int main(int argc, char** argv)
{
    std::string ip;
    unsigned long port = tarsasim::kDevicePort;
    unsigned long busy = 0;
    tarsasim::DeviceIdentity identity;
    unsigned long status = 1;
    bool discovery = false;

    int i = 1;
    while (i < argc) {
        std::string const option = argv[i];
        if (option == "--help" || option == "-h") {
            Usage();
            return 0;
        }
        // The one option besides help without a value, so it must be handled before the code below
        // steps over two arguments.
        if (option == "--discovery") {
            discovery = true;
            i += 1;
            continue;
        }
        // Every other option takes one value.
        char const* value = i + 1 < argc ? argv[i + 1] : nullptr;
        // Steps over the option and its value together. If the value is missing, i ends up past
        // argc, but the null value makes the parse fail first.
        i += 2;
        unsigned long number = 0;
        bool ok = true;
        // The text options are matched before the numeric parse, which would refuse their values.
        // Without a value they fall through to ParseNumber and are reported as bad.
        if (option == "--ip" && value != nullptr) {
            ip = value;
        } else if (option == "--dev-id" && value != nullptr) {
            identity.devId = value;
        } else if (!ParseNumber(value, number)) {
            // A port outside 1 to 65535 matches no later branch either, so --port 65536 ends in
            // the final else as a bad option.
            ok = false;
        } else if (option == "--port" && number > 0 && number < 65536) {
            port = number;
        } else if (option == "--protocol-version") {
            identity.protocolVersion = static_cast<uint32_t>(number);
        } else if (option == "--property-word") {
            identity.propertyWord = static_cast<uint32_t>(number);
        } else if (option == "--width") {
            identity.width = static_cast<uint32_t>(number);
        } else if (option == "--height") {
            identity.height = static_cast<uint32_t>(number);
        } else if (option == "--status") {
            status = number;
        } else if (option == "--fixed-distance") {
            identity.fixedDistance = static_cast<uint32_t>(number);
        } else if (option == "--busy") {
            busy = number;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "tarsa-sim: bad option %s\n", option.c_str());
            Usage();
            return 2;
        }
    }
    if (ip.empty()) {
        Usage();
        return 2;
    }

    tarsasim::Simulator simulator;
    // Identity, status and script are set before Start, so the first command already meets them.
    simulator.SetIdentity(identity);
    simulator.UpdateState([&](tarsasim::DeviceState& state) { state.systemStatus = static_cast<uint32_t>(status); });
    // With --busy 3 the script holds three statuses of -10014 and a times of 3. With 0 no default
    // script is set.
    if (busy > 0) {
        tarsasim::CommandScript script;
        script.statuses.assign(busy, -10014);
        script.times = static_cast<uint32_t>(busy);
        simulator.SetDefaultScript(script);
    }

    // Installed before Start, so a signal during startup sets the flag and leads to an orderly
    // stop instead of ending the process.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::string error;
    if (!simulator.Start(ip, static_cast<uint16_t>(port), &error)) {
        std::fprintf(stderr, "tarsa-sim: %s\n", error.c_str());
        return 1;
    }
    // Declared after the simulator and therefore destroyed before it, also on the early return
    // below.
    tarsasim::DiscoveryResponder responder;
    // Has to follow Start, because StartDiscovery refuses a simulator that is not running.
    if (discovery && !tarsasim::StartDiscovery(responder, simulator, true, &error)) {
        std::fprintf(stderr, "tarsa-sim: discovery: %s\n", error.c_str());
        return 1;
    }
    std::printf("tarsa-sim: device on %s:%u, protocol version %u%s\n", simulator.Address().c_str(),
                static_cast<unsigned>(simulator.Port()), identity.protocolVersion,
                discovery ? ", answering discovery" : "");
    // Stdout is usually block buffered when piped; without the flush, a program waiting for this
    // line would not see it yet.
    std::fflush(stdout);
    size_t reported = 0;
    while (g_stop == 0) {
        // Bounds the delay before a stop request is noticed to about 100 ms.
        usleep(100 * 1000);
        const size_t exchanges = simulator.ExchangeCount();
        if (exchanges != reported) {
            std::printf("tarsa-sim: %zu commands executed, %zu connections\n", exchanges,
                        simulator.ConnectionCount());
            std::fflush(stdout);
            reported = exchanges;
        }
    }
    responder.Stop();
    simulator.Stop();
    std::printf("tarsa-sim: stopped\n");
    return 0;
}
