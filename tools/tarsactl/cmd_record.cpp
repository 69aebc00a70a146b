// tarsactl record ADDRESS --out FILE [--seconds N | --count N]: continuous
// detection recorded to a file (tarsa/record/recorder.h) with a live line.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "commands.h"
#include "stream_runner.h"

namespace tarsactl {

namespace {

// A count of 0 means no limit on profiles, and the time limit applies instead.
struct RecordCommand {
    ConnectOptions connect;
    std::string out;
    double seconds = 10.0;
    unsigned long long count = 0;
    bool noCompress = false;
    bool noLive = false;
};

// Holds both what this command counted itself (profiles, seconds) and what the recorder reports,
// so the live line and the final report work from the same numbers.
struct RecordFigures {
    double seconds = 0;
    unsigned long long profiles = 0;
    SKoRecordingStats stats{};

    double ProfilesPerSecond() const { return seconds > 0 ? profiles / seconds : 0.0; }
    // Megabytes are millions of bytes: 25,000,000 bytes in 10 s give 2.5. Before time has passed
    // the rate is 0, which avoids a division by zero.
    double WrittenMBps() const { return seconds > 0 ? stats.nFileBytes / seconds / 1e6 : 0.0; }
    // Raw size over stored size: 300 raw bytes stored as 100 give 3.0. With nothing stored yet it
    // reports 1.0.
    double Ratio() const { return stats.nStoredBytes > 0 ? double(stats.nRawBytes) / stats.nStoredBytes : 1.0; }
};

// On a terminal the carriage return goes back to the start of the line, so each call overwrites
// the last; elsewhere each call ends with a newline and leaves its own line.
void PrintLive(RecordFigures const& f, bool tty)
{
    std::printf("%s%6.1f s  %8llu profiles  %8.1f profiles/s  %7.2f MB/s written  ratio %5.2f  dropped %llu%s",
                tty ? "\r" : "", f.seconds, f.profiles, f.ProfilesPerSecond(), f.WrittenMBps(), f.Ratio(),
                static_cast<unsigned long long>(f.stats.nFramesDropped), tty ? "" : "\n");
    // A line without a newline would otherwise sit in the buffer of a terminal's stdout and not
    // appear in time.
    std::fflush(stdout);
}

int RunRecord(RecordCommand const& command, GlobalOptions const& global)
{
    Output out;
    out.json = global.json;
    InstallStopSignals();
    IKoTarsaRecorder* recorder = nullptr;
    DeviceSession session;
    // The recorder sees the connection only when it exists before the open.
    session.SetBeforeOpen([&recorder](IKoDevice* device) { return KoCreateTarsaRecorder(device, &recorder); });
    int code = session.Open(command.connect, out);
    if (code != kExitOk) {
        // The hook runs during Open, so a recorder may already exist when a later part of the
        // opening fails.
        KoSafeRelease(&recorder);
        return code;
    }
    IKoTarsaDevice* device = session.Device();
    int status = device->SwitchDetectType(0, nullptr, 0);
    if (status != 0) {
        KoSafeRelease(&recorder);
        return out.FailStatus(kExitDeviceStatus, "choosing laser detection failed", status);
    }
    SKoRecordingOptions options{};
    // The structure carries its own size and has to be given it before Start receives it.
    options.nSize = sizeof(options);
    options.bNoCompress = command.noCompress ? 1 : 0;
    // The recorder starts before detection, so it is already running when the first frames arrive.
    status = recorder->Start(command.out.c_str(), &options);
    if (status != 0) {
        KoSafeRelease(&recorder);
        return out.FailStatus(kExitFileError, "cannot record to " + command.out, status);
    }
    status = device->StartDetect(0);
    if (status != 0) {
        // The recording has already begun, so it is ended before the recorder is released.
        recorder->Stop();
        KoSafeRelease(&recorder);
        return out.FailStatus(kExitDeviceStatus, "starting detection failed", status);
    }
    out.Line("recording %s to %s", session.Record().szIP, command.out.c_str());
    const bool tty = !out.json && !command.noLive && isatty(STDOUT_FILENO) != 0;
    // Live output does not need a terminal; tty just selects the way it is drawn. JSON output
    // turns both off so that the lines do not mix with the document.
    const bool live = !out.json && !command.noLive;
    RecordFigures figures;
    const auto start = std::chrono::steady_clock::now();
    auto nextLine = start + std::chrono::milliseconds(500);
    while (!StopRequested()) {
        IKoDetectResult* result = nullptr;
        // Each result is released straight away, since the loop needs it just for the count; the
        // data reaches the file through the recorder. Without a result the pass still goes on to
        // the time and limit checks.
        if (device->GetAutoDetectResult(&result, 100) == 0) {
            ++figures.profiles;
            KoSafeRelease(&result);
        }
        const auto now = std::chrono::steady_clock::now();
        figures.seconds = std::chrono::duration<double>(now - start).count();
        if (live && now >= nextLine) {
            recorder->GetStats(figures.stats);
            PrintLive(figures, tty);
            // Counted from now and not from the previous due time, so a delay does not cause a
            // burst of lines to catch up.
            nextLine = now + std::chrono::milliseconds(500);
        }
        // A count takes the place of the time limit: with --count 500 the default 10 s is ignored
        // and the loop runs until 500 profiles or a stop request. With --seconds 0 and no count,
        // just a stop request ends it.
        if ((command.count != 0 && figures.profiles >= command.count) ||
            (command.count == 0 && command.seconds > 0 && figures.seconds >= command.seconds)) {
            break;
        }
    }
    // Detection stops before the recorder does, and the figures are fetched after both, so they
    // are the final ones. Both results are kept first and judged later, so a failure to stop
    // detection does not prevent the recording from being ended.
    const int stopped = device->StopDetect();
    const int written = recorder->Stop();
    recorder->GetStats(figures.stats);
    KoSafeRelease(&recorder);
    if (live) {
        // Draws the line once more with the final figures, because the last one may be up to half
        // a second old.
        PrintLive(figures, tty);
        if (tty) {
            std::printf("\n");
        }
    }
    // Checked first: if both went wrong, the file error is the one reported.
    if (written != 0) {
        return out.FailStatus(kExitFileError, "writing " + command.out + " failed", written);
    }
    if (stopped != 0) {
        return out.FailStatus(kExitDeviceStatus, "stopping detection failed", stopped);
    }
    SKoRecordingStats const& s = figures.stats;
    out.Line("recording ended");
    out.Line("  profiles          %llu in %.2f s (%.1f profiles/s)", figures.profiles, figures.seconds,
             figures.ProfilesPerSecond());
    out.Line("  frames written    %llu (dropped %llu)", static_cast<unsigned long long>(s.nFramesWritten),
             static_cast<unsigned long long>(s.nFramesDropped));
    out.Line("  file              %llu bytes (%.2f MB/s), compression ratio %.2f",
             static_cast<unsigned long long>(s.nFileBytes), figures.WrittenMBps(), figures.Ratio());
    out.Doc()["address"] = session.Record().szIP;
    out.Doc()["file"] = command.out;
    out.Doc()["recording"] = {{"profiles", figures.profiles},
                              {"seconds", figures.seconds},
                              {"frames_seen", s.nFramesSeen},
                              {"frames_written", s.nFramesWritten},
                              {"frames_dropped", s.nFramesDropped},
                              {"raw_bytes", s.nRawBytes},
                              {"stored_bytes", s.nStoredBytes},
                              {"file_bytes", s.nFileBytes},
                              {"compression_ratio", figures.Ratio()}};
    return out.Finish();
}

}  // namespace

void AddRecordCommand(CLI::App& app, GlobalOptions& global, int& exitCode)
{
    // Kept alive by the callback, which reads the fields after this function has returned.
    auto command = std::make_shared<RecordCommand>();
    CLI::App* sub = app.add_subcommand(
        "record",
        "Record continuous detection to a file for N seconds (or --count profiles), with a live line of "
        "profiles/s, MB/s written, compression ratio and dropped frames; Ctrl-C ends it early. Play the file "
        "back with KoCreatePlaybackDevice or tarsactl sim --replay.");
    AddDeviceOptions(sub, command->connect);
    sub->add_option("--out", command->out, "the recording file to write")->required();
    auto* seconds = sub->add_option("--seconds", command->seconds, "how long to record")
                        ->capture_default_str()
                        ->check(CLI::Range(0.0, 86400.0));
    // The parser refuses --seconds and --count together, so RunRecord sees a non-zero count just
    // with the default time.
    sub->add_option("--count", command->count, "stop after this many profiles")->excludes(seconds);
    sub->add_flag("--no-compress", command->noCompress, "store the frames uncompressed");
    sub->add_flag("--no-live", command->noLive, "no live line");
    sub->callback([command, &global, &exitCode] { exitCode = RunRecord(*command, global); });
}

}  // namespace tarsactl
