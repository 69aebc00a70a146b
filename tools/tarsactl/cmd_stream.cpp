// tarsactl stream ADDRESS --seconds N: continuous detection with a live line.
#include "commands.h"
#include "stream_runner.h"

namespace tarsactl {

namespace {

// Runs continuous detection on a device for a time or a number of profiles and reports what came
// in. The options are passed to the stream runner together with the open session, and the runner
// fills the figures that are printed and put into the JSON document. A stream that never started
// reports only its error. One that broke later still gets its summary, with the error beside the
// figures.
struct StreamCommand {
    ConnectOptions connect;
    StreamOptions stream;
    bool noLive = false;
};

int RunStreamCommand(StreamCommand command, GlobalOptions const& global)
{
    command.stream.live = !command.noLive;
    Output out;
    out.json = global.json;
    DeviceSession session;
    const int opened = session.Open(command.connect, out);
    if (opened != kExitOk) {
        return opened;
    }
    // With a count both limits apply and the first one reached ends the stream: --seconds 10
    // --count 500 stops at 500 profiles or after 10 s. A count of 0 leaves only the time.
    if (command.stream.count != 0) {
        out.Line("streaming from %s for %.1f s or %llu profiles", session.Record().szIP, command.stream.seconds,
                 command.stream.count);
    } else {
        out.Line("streaming from %s for %.1f s", session.Record().szIP, command.stream.seconds);
    }
    StreamStats stats;
    const StreamFailure failure = RunStream(session.Device(), command.stream, out, stats);
    // Filled in before the failure is looked at, so that figures reported beside an error also
    // name their device and folder.
    out.Doc()["address"] = session.Record().szIP;
    if (!command.stream.folder.empty()) {
        out.Doc()["folder"] = command.stream.folder;
    }
    // The code alone cannot tell a stream that failed to start from one that broke off;
    // stats.started makes the difference.
    if (failure.code != kExitOk && !stats.started) {
        return failure.Report(out);  // it never streamed: nothing to sum up
    }
    out.Line(failure.code == kExitOk ? "stream ended" : "stream ended early or without its device");
    PrintStreamSummary(out, stats);
    out.Doc()["stream"] = stats.Json();
    if (failure.code != kExitOk) {
        // The figures stay beside the error: they say what was received and saved.
        out.errorInDoc = true;
        // Returns the failure's own exit code although a summary was printed, so a script still
        // sees that the stream did not end well.
        return failure.Report(out);
    }
    return out.Finish();
}

}  // namespace

void AddStreamCommand(CLI::App& app, GlobalOptions& global, int& exitCode)
{
    auto command = std::make_shared<StreamCommand>();
    CLI::App* sub = app.add_subcommand(
        "stream",
        "Run continuous detection for N seconds (or --count profiles) with a live line of profiles/s, MB/s of point records (32 bytes "
        "a point, as on the wire), the link's state, dropped frames, profiles lost in outages and time-stamp jumps; an outage is "
        "printed when it begins and when the stream resumes. Ctrl-C ends it early (a second Ctrl-C gives up saving what is "
        "queued). A device lost and not back by the end exits 3.");
    AddDeviceOptions(sub, command->connect);
    sub->add_option("--seconds", command->stream.seconds, "how long to stream")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 86400.0));
    sub->add_option("--count", command->stream.count, "stop after this many profiles (0: no limit)")
        ->capture_default_str();
    sub->add_option("--out", command->stream.folder, "save every profile into this folder (PLY and PNG), on a writer thread; what cannot be "
                                                  "saved is counted as dropped by the tool");
    sub->add_flag("--csv", command->stream.csv, "with --out, also write CSV files");
    sub->add_flag("--no-live", command->noLive, "no live line");
    // The flag's sense is the reverse of the field it changes, so a callback clears enable instead
    // of binding a variable. Without the flag the default of the recovery options stands.
    sub->add_flag_callback(
        "--no-recovery", [command] { command->stream.recovery.enable = 0; },
        "do not let the device object recover a lost link by itself (reconnect, send its settings again, restart)");
    // 0 is in the range because it turns the watchdog off.
    sub->add_option("--watchdog", command->stream.recovery.watchdogSeconds,
                    "seconds without a profile after which the link counts as lost and is recovered (0: no watchdog; "
                    "default: the device object's, 3 s)")
        ->check(CLI::Range(0.0, 600.0));
    // No check for a missing limit is needed here, unlike in scan, because --seconds has a default
    // that applies when neither option is given.
    sub->callback([command, &global, &exitCode] { exitCode = RunStreamCommand(*command, global); });
}

}  // namespace tarsactl
