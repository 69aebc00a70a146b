// tarsactl stream ADDRESS --seconds N: continuous detection with a live line.
#include "commands.h"
#include "stream_runner.h"

namespace tarsactl {

namespace {

struct StreamCommand {
    ConnectOptions connect;
    StreamOptions stream;
    bool noLive = false;
};

void PrintStats(Output& out, StreamStats const& stats)
{
    out.Line("  profiles          %llu in %.2f s (%.1f profiles/s, %.2f MB/s)", stats.profiles, stats.seconds,
             stats.ProfilesPerSecond(), stats.MegabytesPerSecond());
    out.Line("  points            %llu", stats.points);
    out.Line("  dropped frames    %llu (device %llu, host %llu)", stats.droppedByDevice + stats.droppedByHost,
             stats.droppedByDevice, stats.droppedByHost);
    out.Line("  time-stamp jumps  %llu (device object notices %llu)", stats.timeStampJumps, stats.jumpNotices);
    if (stats.saved > 0) {
        out.Line("  saved profiles    %llu", stats.saved);
    }
}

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
    if (command.stream.count != 0) {
        out.Line("streaming from %s for %.1f s or %llu profiles", session.Record().szIP, command.stream.seconds,
                 command.stream.count);
    } else {
        out.Line("streaming from %s for %.1f s", session.Record().szIP, command.stream.seconds);
    }
    StreamStats stats;
    const int code = RunStream(session.Device(), command.stream, out, stats);
    if (code != kExitOk) {
        return code;
    }
    out.Line("stream ended");
    PrintStats(out, stats);
    out.Doc()["address"] = session.Record().szIP;
    out.Doc()["stream"] = stats.Json();
    if (!command.stream.folder.empty()) {
        out.Doc()["folder"] = command.stream.folder;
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
        "a point, as on the wire), dropped frames and time-stamp jumps; Ctrl-C ends it early.");
    AddDeviceOptions(sub, command->connect);
    sub->add_option("--seconds", command->stream.seconds, "how long to stream")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 86400.0));
    sub->add_option("--count", command->stream.count, "stop after this many profiles (0: no limit)")
        ->capture_default_str();
    sub->add_option("--out", command->stream.folder, "save every profile into this folder (PLY and PNG)");
    sub->add_flag("--csv", command->stream.csv, "with --out, also write CSV files");
    sub->add_flag("--no-live", command->noLive, "no live line");
    sub->callback([command, &global, &exitCode] { exitCode = RunStreamCommand(*command, global); });
}

}  // namespace tarsactl
