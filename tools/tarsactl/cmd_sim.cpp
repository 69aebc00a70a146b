// tarsactl sim: a simulated device in the foreground until Ctrl-C (or --seconds).
#include <chrono>
#include <thread>

#include "commands.h"
#include "embedded_device.h"
#include "sim_faults.h"
#include "stream_runner.h"

namespace tarsactl {

namespace {

// Runs a simulated device in the foreground until a stop signal or a time limit. The parsed
// options are checked and completed first, then the signal handlers are installed and the device
// is started. From then on a loop wakes every 20 ms, plays the faults that are due and reports new
// commands. With --json the start, the faults and the stop are printed as separate JSON lines,
// flushed at once so that a script can follow them; otherwise they are plain text lines.
struct SimCommand {
    EmbeddedOptions device;
    std::string discovery = "address";
    double seconds = 0.0;
    bool noImages = false;
    std::vector<std::string> pulls;   // AT:FOR
    std::vector<std::string> pauses;  // AT:FOR
    double pullSeconds = 2.0;         // length of a pull asked for with SIGUSR1
};

// Works on its own copy of the options, because the image flag and the discovery mode are filled
// in here from their command-line forms.
int RunSim(SimCommand command, GlobalOptions const& global)
{
    Output out;
    out.json = global.json;
    // An empty address is let through: it is the default and asks for a free loopback address.
    if (!command.device.ip.empty() && !IsIPv4Address(command.device.ip)) {
        return out.Fail(kExitUsage, "'" + command.device.ip + "' is not an IPv4 address");
    }
    command.device.images = !command.noImages;
    // The last branch catches whatever is neither "off" nor "wildcard". The option's IsMember
    // check leaves only "address" for it; a new word added there needs its own branch here.
    command.device.discovery = command.discovery == "off"        ? DiscoveryMode::kOff
                               : command.discovery == "wildcard" ? DiscoveryMode::kWildcard
                                                                 : DiscoveryMode::kAddress;
    std::vector<FaultWindow> pulls;
    std::vector<FaultWindow> pauses;
    std::string faultError;
    // Pulls are parsed first, and a bad one stops the evaluation, so with mistakes in both lists
    // only the one in --pull is reported.
    if (!ParseFaultWindows(command.pulls, pulls, faultError) || !ParseFaultWindows(command.pauses, pauses, faultError)) {
        return out.Fail(kExitUsage, faultError);
    }
    SimFaults faults(pulls, pauses, command.pullSeconds);
    InstallStopSignals();
    // SIGUSR1 and SIGUSR2 end a process that has no handler for them. The handlers must therefore
    // be in place before the started line tells a script that it may send them.
    SimFaults::InstallSignals();
    EmbeddedDevice device;
    std::string error;
    if (!device.Start(command.device, error)) {
        return out.Fail(kExitNoDevice, "the simulated device could not start: " + error);
    }
    // A script waits for this line (or the JSON line) before it talks to the device.
    if (global.json) {
        std::printf("%s\n", nlohmann::json{{"event", "started"},
                                           {"address", device.Address()},
                                           {"port", command.device.port},
                                           {"discovery", command.discovery}}
                                .dump()
                                .c_str());
        // Standard output to a pipe is buffered in full, so without the flush a script waiting for
        // this line could wait until the program ends.
        std::fflush(stdout);
    } else {
        out.Line("tarsactl sim: device on %s:%u, protocol version %u, discovery %s; Ctrl-C stops it",
                 device.Address().c_str(), command.device.port, command.device.protocolVersion,
                 command.discovery.c_str());
    }
    // The zero point for --seconds and for the AT times of the faults. It is taken after the
    // device has started, so time spent starting does not count.
    const auto start = std::chrono::steady_clock::now();
    size_t reported = 0;
    // Passed to the fault player as its way to report. A positive length is added to the event, so
    // 2.0 gives a "seconds" member of 2.0, while 0 leaves the member out. It captures by reference
    // and is used only inside this function.
    auto reportFault = [&](char const* event, double seconds) {
        if (global.json) {
            nlohmann::json line{{"event", event}};
            if (seconds > 0) {
                line["seconds"] = seconds;
            }
            std::printf("%s\n", line.dump().c_str());
            std::fflush(stdout);
        } else if (seconds > 0) {
            out.Line("tarsactl sim: %s for %.3g s", event, seconds);
        } else {
            out.Line("tarsactl sim: %s", event);
        }
    };
    while (!StopRequested()) {
        // The sleep sets how late a stop request, a fault or the time limit is noticed, about 20
        // ms. A shorter one reacts faster and wakes the processor more often.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // 0 switches the limit off. The test comes before the faults are played, so a fault due at
        // the very end is not started any more.
        if (command.seconds > 0 && elapsed >= command.seconds) {
            break;
        }
        faults.Play(device, elapsed, reportFault);
        const size_t executed = device.CommandsExecuted();
        // Only a change in the number of commands prints a line. New connections or streamed
        // results alone do not, so an idle device stays quiet and a long stream does not flood the
        // terminal.
        if (executed != reported) {
            reported = executed;
            out.Line("tarsactl sim: %zu commands executed, %zu connections, %llu results streamed", executed,
                     device.Connections(), device.ResultsSent());
        }
    }
    // Both counts are read while the device is still running, so the stopped line does not depend
    // on what Stop() leaves behind.
    const size_t executed = device.CommandsExecuted();
    const size_t connections = device.Connections();
    device.Stop();
    if (global.json) {
        std::printf("%s\n", nlohmann::json{{"event", "stopped"},
                                           {"commands_executed", executed},
                                           {"connections", connections}}
                                .dump()
                                .c_str());
        std::fflush(stdout);
    } else {
        out.Line("tarsactl sim: stopped");
    }
    // Ctrl-C and the time limit are both a normal end. The function returns without out.Finish(),
    // since its JSON output is the event lines printed above.
    return kExitOk;
}

}  // namespace

void AddSimCommand(CLI::App& app, GlobalOptions& global, int& exitCode)
{
    // The options write straight into this object and the callback reads it during parsing, after
    // this function has returned. The shared pointer captured by the callback keeps it alive until
    // then.
    auto command = std::make_shared<SimCommand>();
    CLI::App* sub = app.add_subcommand(
        "sim",
        "Run a simulated device in the foreground: commands on ADDRESS:6677, laser profiles of a synthetic "
        "scene, discovery on UDP port 6679. With --json it prints one JSON line when it has started and one "
        "when it stops.");
    sub->add_option("--ip", command->device.ip, "loopback address to listen on (default: a free 127.x.y.z)");
    sub->add_option("--discovery", command->discovery,
                    "address: answer searches sent to the device's address; wildcard: answer broadcasts on "
                    "every card; off")
        ->check(CLI::IsMember({"address", "wildcard", "off"}))
        ->capture_default_str();
    sub->add_option("--protocol-version", command->device.protocolVersion, "protocol version of the device")
        ->capture_default_str();
    // The lowest hex digit decides whether the scan command accepts --speed: with a word such as
    // 0x120 the kind is 0 and scan refuses to place profiles by time.
    sub->add_option("--property-word", command->device.propertyWord,
                    "property word: eye type 0xF00, resolution type 0xF0, time-stamp kind 0xF")
        ->capture_default_str();
    sub->add_option("--dev-id", command->device.deviceId, "device identifier")->capture_default_str();
    // 0 is outside the range, so the port in the started line is the real one and not a request
    // for a free port.
    sub->add_option("--port", command->device.port, "TCP port of the command service")
        ->capture_default_str()
        ->check(CLI::Range(1, 65535));
    sub->add_option("--width", command->device.width,
                    "image width the device reports to a host that opens it with eye type 0")
        ->capture_default_str();
    sub->add_option("--height", command->device.height, "image height, likewise")->capture_default_str();
    sub->add_option("--status", command->device.systemStatus, "system status word the device reports")
        ->capture_default_str();
    sub->add_option("--fixed-distance", command->device.fixedDistance, "fixed distance the device reports")
        ->capture_default_str();
    sub->add_option("--result-kind", command->device.resultKind,
                    "detect type code the single detections answer with (e.g. 4 lines; default: the type the "
                    "host switched to), as a device answers with the algorithm its detector set up")
        ->check(CLI::Range(0u, 0xFFFFFFFEu));
    sub->add_option("--busy", command->device.busyCommands,
                    "answer the first N commands with -10014 (device busy)")
        ->capture_default_str();
    sub->add_option("--fps", command->device.framesPerSecond, "continuous results per second (0: as fast as possible)")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 100000.0));
    sub->add_flag("--no-images", command->noImages, "continuous results without eye images");
    sub->add_option("--replay", command->device.replay,
                    "serve this recording (tarsactl record): the recorded device's identity, Q matrix and regions, and "
                    "its recorded frames, byte for byte at their recorded pace, while a host has detection on")
        ->check(CLI::ExistingFile);
    sub->add_flag("--loop", command->device.replayLoop, "with --replay, play the recording again after its last frame");
    sub->add_option("--seconds", command->seconds, "stop after this many seconds (0: run until Ctrl-C)")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 86400.0));
    // Kept as text here and parsed in RunSim, so a malformed entry ends with the tool's own usage
    // error and not with a parser error. An entry of 5:2 drops the link 5 s after the start and
    // restores it at 7 s.
    sub->add_option("--pull", command->pulls,
                    "AT:FOR: pull the cable AT seconds after the start for FOR seconds (the link drops, "
                    "connections are refused, then accepted again); repeatable. SIGUSR1 pulls it for --pull-seconds");
    sub->add_option("--pull-seconds", command->pullSeconds, "length of a cable pull asked for with SIGUSR1")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 86400.0));
    sub->add_option("--pause", command->pauses,
                    "AT:FOR: a silent device AT seconds after the start for FOR seconds (the link stays up and "
                    "commands are answered, no results are sent); repeatable. SIGUSR2 pauses or resumes the stream");
    sub->callback([command, &global, &exitCode] { exitCode = RunSim(*command, global); });
}

}  // namespace tarsactl
