// tarsactl scan ADDRESS --count N | --seconds S  --step MM | --speed MM_PER_S  --out DIR:
// streams profiles into the library's scan builder and writes the scan.
#include <cmath>
#include <string>

#include "commands.h"
#include "profile_files.h"
#include "stream_runner.h"

namespace tarsactl {

namespace {

// Streams profiles from a device into a scan builder and, once the stream has ended, writes the
// result as two clouds, a height map with its JSON and a preview. The CLI callback checks how the
// options combine, then the run function has the builder accept the settings and makes the folder
// before it opens the device. Blocks travel from the stream runner through the takeBlock hook into
// the builder, and the summary and the files are drawn from the builder afterwards. A step that
// fails returns its own exit code at once, so a file written before a later failure stays in the
// folder.
struct ScanCommand {
    ConnectOptions connect;
    StreamOptions stream;
    double step = 0;
    double speed = 0;
    bool bySpeed = false;  // --speed given (a speed of 0 is refused, not taken for --step)
    bool byArrival = false;
    bool keepPixels = false;
    bool noLive = false;
    std::string folder;
};

// The names of the files a scan writes into its folder.
struct ScanFiles {
    std::string pcd, ply, height, json, preview;
};

// Releases the builder on every return path of RunScanCommand. It is declared there before the
// session, so C++ destroys it after the session, and the plain pointer the stream hook holds stays
// valid for as long as the session exists.
struct Releaser {
    IKoScanBuilder* scan = nullptr;
    ~Releaser() { KoSafeRelease(&scan); }
};

// The z range and the relief are taken from the bounding box, not measured again: a lowest z of
// 1.5 and a highest of 4.0 give a z_range of [1.5, 4.0] and a relief of 2.5. A height map value
// turns back into z as z_offset + z_scale * value.
nlohmann::json SummaryJson(SKoScanSummary const& s, SKoHeightMapInfo const& map)
{
    return {{"profiles", s.nProfiles},
            {"rows", s.nRows},
            {"width", s.nWidth},
            {"missing_rows", s.nMissingRows},
            {"refused_profiles", s.nRefused},
            {"points", s.nPoints},
            {"bounding_box", {{"min", {s.fMin[0], s.fMin[1], s.fMin[2]}}, {"max", {s.fMax[0], s.fMax[1], s.fMax[2]}}}},
            {"travel", {s.dFirstTravel, s.dLastTravel}},
            {"z_range", {s.fMin[2], s.fMax[2]}},
            {"relief", s.fMax[2] - s.fMin[2]},
            {"height_map", {{"z_scale", map.dScale}, {"z_offset", map.dOffset}}}};
}

// Takes the command by value because it fills in the live flag and the block hook on its own copy.
int RunScanCommand(ScanCommand command, GlobalOptions const& global)
{
    Output out;
    out.json = global.json;
    SKoScanSettings settings;
    KoScanDefaultSettings(&settings);
    if (command.bySpeed) {
        settings.nPlacement = KoScanPlaceSpeed;
        settings.dSpeed = command.speed;
    } else {
        // By frame index a gap in the numbering becomes a gap in y: with a step of 0.1 mm, frames
        // 10, 11 and 13 lie at 0, 0.1 and 0.3 from the first. By arrival the same three profiles
        // lie at 0, 0.1 and 0.2, and the lost frame goes unnoticed.
        settings.nPlacement = command.byArrival ? KoScanPlaceStep : KoScanPlaceFrameIndex;
        settings.dStep = command.step;
    }
    settings.nKeepPixels = command.keepPixels ? 1 : 0;
    Releaser builder;
    SKoIoError error{};
    // Creating the builder is also the check of the step or speed, so it comes first: a refused
    // value ends as a usage error before a folder is made or a device is opened.
    if (!KoCreateScanBuilder(&settings, &builder.scan, &error)) {
        return out.Fail(kExitUsage, error.szText);
    }
    std::string problem;
    // Made before the device is opened, so that a path that cannot be created does not cost a
    // whole scan.
    if (!MakeFolder(command.folder, problem)) {
        return out.Fail(kExitFileError, problem);
    }
    DeviceSession session;
    const int opened = session.Open(command.connect, out);
    if (opened != kExitOk) {
        return opened;
    }
    // The device object gives microseconds for the models whose tick length
    // it knows (time-stamp kinds 1 and 2); kind 0 stamps are raw ticks.
    if (command.bySpeed && (session.Record().nProperty & 0xF) == 0) {
        return out.Fail(kExitUsage, "the device's time stamps have no known tick length (time-stamp kind 0): "
                                    "place the profiles with --step instead of --speed");
    }
    // A count of 0 can only mean that --count was not given, since the callback refuses an
    // explicit 0.
    if (command.stream.count != 0) {
        out.Line("scanning from %s: %llu profiles", session.Record().szIP, command.stream.count);
    } else {
        out.Line("scanning from %s for %.1f s", session.Record().szIP, command.stream.seconds);
    }
    command.stream.live = !command.noLive;
    IKoScanBuilder* scan = builder.scan;
    // The hook captures a plain pointer and takes no reference of its own, so the builder must
    // outlive RunStream. Returning false hands the text in why back to the stream runner.
    command.stream.takeBlock = [scan](IKoLaserEyeResultBlock* block, std::string& why) {
        SKoIoError added{};
        const int32_t result = scan->AddBlock(block, &added);
        // A profile out of order is counted and left out; only memory ends the scan.
        if (result == KoIoOutOfMemory) {
            why = added.szText;
            return false;
        }
        return true;
    };
    StreamStats stats;
    // A stream failure returns before the summary is read, so profiles the builder already holds
    // are not written out.
    const StreamFailure failure = RunStream(session.Device(), command.stream, out, stats);
    if (failure.code != kExitOk) {
        return failure.Report(out);
    }
    SKoScanSummary summary;
    scan->GetSummary(&summary);
    if (summary.nProfiles == 0) {
        return out.Fail(kExitDeviceStatus, "no profiles arrived: nothing to write");
    }
    const std::string base = command.folder + "/";
    ScanFiles files{base + "scan.pcd", base + "scan.ply", base + "height.png", base + "height.json",
                    base + "preview.png"};
    SKoIoWriteOptions options;
    KoIoDefaultWriteOptions(&options);
    // The pixel field is asked for only when the builder was told to keep pixels above; the two
    // settings must change together.
    options.nFields = KoIoFieldIndex | (command.keepPixels ? KoIoFieldPixels : 0u);
    // Kept in a named string because the options hold only a pointer to its characters. It must
    // live until both clouds are written; c_str() of a temporary would dangle.
    const std::string comment = "tarsa scan of " + std::string(session.Record().szIP);
    options.pszComment = comment.c_str();
    options.nFormat = KoIoPcdBinary;
    if (scan->WriteCloud(files.pcd.c_str(), &options, &error) != KoIoOk) {
        return out.Fail(kExitFileError, error.szText);
    }
    options.nFormat = KoIoPlyBinary;
    if (scan->WriteCloud(files.ply.c_str(), &options, &error) != KoIoOk) {
        return out.Fail(kExitFileError, error.szText);
    }
    SKoHeightMapInfo map{};
    const int32_t written =
        scan->WriteHeightMap(files.height.c_str(), files.json.c_str(), files.preview.c_str(), nullptr, &map, &error);
    if (written != KoIoOk) {
        // A scan that yields no data for the map counts as a device result, while other failures
        // here count as file errors.
        return out.Fail(written == KoIoNoData ? kExitDeviceStatus : kExitFileError, error.szText);
    }
    out.Line("scan ended");
    out.Line("  profiles          %u (%u rows, %u missing: dropped frames)", summary.nProfiles, summary.nRows,
             summary.nMissingRows);
    out.Line("  points            %llu of %u a row", static_cast<unsigned long long>(summary.nPoints), summary.nWidth);
    out.Line("  bounding box      x %.3f .. %.3f, y %.3f .. %.3f, z %.3f .. %.3f", summary.fMin[0], summary.fMax[0],
             summary.fMin[1], summary.fMax[1], summary.fMin[2], summary.fMax[2]);
    out.Line("  relief (z range)  %.3f", static_cast<double>(summary.fMax[2] - summary.fMin[2]));
    out.Line("  height map        z = %.9g + %.9g * value", map.dOffset, map.dScale);
    out.Line("  wrote             %s, %s, %s, %s, %s", files.pcd.c_str(), files.ply.c_str(), files.height.c_str(),
             files.json.c_str(), files.preview.c_str());
    out.Doc()["address"] = session.Record().szIP;
    out.Doc()["stream"] = stats.Json();
    out.Doc()["scan"] = SummaryJson(summary, map);
    out.Doc()["files"] = {{"pcd", files.pcd}, {"ply", files.ply}, {"height_map", files.height},
                          {"height_map_json", files.json}, {"preview", files.preview}};
    return out.Finish();
}

}  // namespace

void AddScanCommand(CLI::App& app, GlobalOptions& global, int& exitCode)
{
    auto command = std::make_shared<ScanCommand>();
    CLI::App* sub = app.add_subcommand(
        "scan",
        "Stream profiles while a part moves under the line and assemble them into a 3D scan: an organized "
        "cloud (scan.pcd, scan.ply: one row a frame, NaN where there is no point), a 16-bit height map "
        "(height.png with height.json) and a shaded preview (preview.png). Profiles are placed along y by "
        "--step mm a frame or by the time stamps and --speed mm/s; dropped frames leave empty rows.");
    AddDeviceOptions(sub, command->connect);
    // 86400 s is one day and also the upper end of the --seconds range. With --count alone it is
    // the time limit that remains.
    command->stream.seconds = 86400.0;
    auto* count = sub->add_option("--count", command->stream.count, "profiles to take");
    auto* seconds = sub->add_option("--seconds", command->stream.seconds, "how long to scan")
                        ->check(CLI::Range(0.0, 86400.0));
    count->excludes(seconds);
    seconds->excludes(count);
    auto* step = sub->add_option("--step", command->step, "travel per frame in mm (> 0)");
    auto* speed = sub->add_option("--speed", command->speed, "travel speed in mm/s (> 0), with the time stamps");
    step->excludes(speed);
    speed->excludes(step);
    // Needing --step, which excludes --speed, makes the parser refuse --by-arrival together with
    // --speed, so the speed branch of RunScanCommand has no such flag to consider.
    sub->add_flag("--by-arrival", command->byArrival,
                  "with --step: one step a profile as they arrive, not by frame index (no gap detection)")
        ->needs(step);
    sub->add_flag("--pixels", command->keepPixels, "keep the eye pixels of every point in the cloud files");
    sub->add_option("--out", command->folder, "folder for the scan's files")->required();
    sub->add_flag("--no-live", command->noLive, "no live line");
    // The excludes rules forbid giving both options of a pair but allow giving neither, so the
    // callback asks for one of each. It looks at how often an option was given, not at its value,
    // because a default and a typed value look alike.
    sub->callback([command, &global, &exitCode, count, seconds, step, speed] {
        if (count->count() == 0 && seconds->count() == 0) {
            throw CLI::RequiredError("--count or --seconds");
        }
        // The stream options take a count of 0 as no limit, so a typed 0 would turn into a scan of
        // up to a day.
        if (count->count() > 0 && command->stream.count == 0) {
            throw CLI::ValidationError("--count", "a scan needs at least 1 profile");
        }
        if (step->count() == 0 && speed->count() == 0) {
            throw CLI::RequiredError("--step or --speed");
        }
        command->bySpeed = speed->count() > 0;
        exitCode = RunScanCommand(*command, global);
    });
}

}  // namespace tarsactl
