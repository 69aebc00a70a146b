// tarsactl demo: the whole road on a machine without hardware. It starts a
// simulated device on a loopback address, finds it with a discovery search
// sent to that address only (nothing is broadcast, no privilege needed),
// opens it, prints its identity, runs one detection and a 2-second stream,
// writes the profile and the eye images into a folder and sums up.
#include <cstring>

#include "commands.h"
#include "embedded_device.h"
#include "profile_files.h"
#include "profile_summary.h"
#include "record_json.h"
#include "stream_runner.h"

namespace tarsactl {

namespace {

// The initial values are also the defaults shown in the help, because capture_default_str reads
// them when the options are registered.
struct DemoCommand {
    std::string folder = "tarsa-demo";
    double seconds = 2.0;
    double framesPerSecond = 100.0;
};

// Each step uses what the one before it produced, so the first failure ends the run with an exit
// code for its kind. Files already written stay in the folder.
int RunDemo(DemoCommand const& command, GlobalOptions const& global)
{
    Output out;
    out.json = global.json;
    std::string error;
    // Done before the device starts, so an unusable path fails early.
    if (!MakeFolder(command.folder, error)) {
        return out.Fail(kExitFileError, error);
    }

    // 1. The simulated device.
    EmbeddedOptions options;
    options.framesPerSecond = command.framesPerSecond;
    // Declared before the session and therefore destroyed after it: on every return path the
    // session goes away while the simulated device still exists.
    EmbeddedDevice simulated;
    if (!simulated.Start(options, error)) {
        return out.Fail(kExitNoDevice, "the simulated device could not start: " + error);
    }
    const std::string address = simulated.Address();
    out.Line("1. simulated device started on %s:6677 (discovery on UDP port 6679)", address.c_str());

    // 2. Discovery, sent to the device's address alone.
    DiscoverOptions search;
    search.to = address;
    std::vector<SKoNLTarsaDeviceInfoEx> found;
    if (!Discover(search, found, error)) {
        return out.Fail(kExitNoDevice, error);
    }
    SKoNLTarsaDeviceInfoEx const* record = nullptr;
    for (SKoNLTarsaDeviceInfoEx const& candidate : found) {
        // Compares text, since one operand is a std::string. More than one device may have
        // answered, and the loop picks the record whose address is the simulated one. The pointer
        // refers into found, which must stay unchanged for as long as record is used.
        if (address == candidate.szIP) {
            record = &candidate;
        }
    }
    if (record == nullptr) {
        return out.Fail(kExitNoDevice, "the discovery search did not find the simulated device at " + address);
    }
    out.Line("2. discovery found %zu device: %s, MAC %s, identifier %s", found.size(), record->szIP, record->szMAC,
             record->szDeviceID);
    out.Doc()["discovered"] = RecordJson(*record);

    // 3. Open it and print its identity.
    DeviceSession session;
    int code = session.OpenRecord(*record, out);
    if (code != kExitOk) {
        return code;
    }
    IKoTarsaDevice* device = session.Device();
    SKoNLVersionInfo versions;
    // Clearing the structure leaves the mask empty, so a version the device does not fill in is
    // not reported.
    std::memset(&versions, 0, sizeof(versions));
    const int versionStatus = device->GetVersion(versions);
    out.Line("3. opened the device");
    PrintRecord(out, session.Record(), "     ");
    nlohmann::json identity = RecordJson(session.Record());
    // Each version has a bit in nMask at the position of its index in szVersion. A failed read is
    // not fatal here: the app version is simply left out of the text and the JSON. strnlen stops
    // at 64 characters, so a field that is full and has no terminator is not read past that
    // length.
    if (versionStatus == 0 && (versions.nMask & (1ull << c_nKoVersionApp)) != 0) {
        const std::string app(versions.szVersion[c_nKoVersionApp], strnlen(versions.szVersion[c_nKoVersionApp], 64));
        out.Line("     app version       %s", app.c_str());
        identity["app_version"] = app;
    }
    out.Doc()["device"] = identity;

    // 4. One detection, written as PLY and PNG.
    IKoLaserEyeResultBlock* block = nullptr;
    const int detectStatus = device->DetectLaser(&block);
    // A non-zero status and a zero status without a block are separate failures with separate
    // messages. The release comes before both returns, because a failed status does not rule out
    // that a block was handed over.
    if (detectStatus != 0 || block == nullptr) {
        KoSafeRelease(&block);
        if (detectStatus != 0) {
            return out.FailStatus(kExitDeviceStatus, "the detection failed", detectStatus);
        }
        return out.Fail(kExitDeviceStatus, "the device finished the detection without sending a result");
    }
    Profile profile;
    // The profile is filled before the block is released; everything below works from the profile
    // and must not touch the block again.
    profile.TakeFrom(block);
    KoSafeRelease(&block);
    WrittenFiles files;
    // The false argument leaves out the CSV file, which detect offers as an option.
    if (!WriteProfileFiles(command.folder, "profile", profile, false, files, error)) {
        return out.Fail(kExitFileError, error);
    }
    out.Line("4. one detection");
    PrintProfile(out, profile, "     ");
    PrintFiles(out, files, "     ");
    out.Doc()["detection"] = ProfileJson(profile);
    out.Doc()["files"] = FilesJson(files);

    // 5. A short continuous detection.
    out.Line("5. continuous detection for %.1f s", command.seconds);
    StreamOptions stream;
    stream.seconds = command.seconds;
    StreamStats stats;
    const StreamFailure failure = RunStream(device, stream, out, stats);
    // A failed stream ends the demo before the summary, though the profile files of step 4 are
    // already on disk.
    if (failure.code != kExitOk) {
        return failure.Report(out);
    }
    out.Doc()["stream"] = stats.Json();

    // 6. Summary.
    out.Line("summary: found %s, %zu points in one profile, %llu profiles streamed (%.1f profiles/s, %.2f MB/s), "
             "%llu dropped, files in %s/",
             address.c_str(), profile.points.size(), stats.profiles, stats.ProfilesPerSecond(),
             stats.MegabytesPerSecond(), stats.droppedByDevice + stats.DroppedByTool(), command.folder.c_str());
    out.Doc()["folder"] = command.folder;
    // Tested after the summary, so the figures are still printed when the stream ran without error
    // but delivered nothing; the exit code then reports the failure.
    if (stats.profiles == 0) {
        return out.Fail(kExitDeviceStatus, "the stream delivered no profile");
    }
    return out.Finish();
}

}  // namespace

void AddDemoCommand(CLI::App& app, GlobalOptions& global, int& exitCode)
{
    // The options store into this object and the callback reads it when the command line is
    // parsed, after this function has returned. The copy of the pointer held by the callback keeps
    // it alive until then.
    auto command = std::make_shared<DemoCommand>();
    CLI::App* sub = app.add_subcommand(
        "demo",
        "Start a simulated device on a loopback address, discover it, open it, print its identity, run one "
        "detection and a 2-second stream, write the profile (PLY) and eye images (PNG) into a folder and sum up. "
        "Needs no hardware, no setup and no privilege.");
    sub->add_option("--out", command->folder, "folder for the files (created if needed)")->capture_default_str();
    sub->add_option("--seconds", command->seconds, "length of the stream")
        ->capture_default_str()
        ->check(CLI::Range(0.1, 3600.0));
    sub->add_option("--fps", command->framesPerSecond, "profiles per second the simulated device sends")
        ->capture_default_str()
        ->check(CLI::Range(1.0, 100000.0));
    // global and exitCode are captured by reference, so the caller must keep both alive until
    // parsing is over. The exit code leaves through exitCode because the callback returns nothing.
    sub->callback([command, &global, &exitCode] { exitCode = RunDemo(*command, global); });
}

}  // namespace tarsactl
