// tarsactl detect ADDRESS: one laser detection, written as PLY (CSV) and PNG.
#include "commands.h"
#include "profile_files.h"
#include "profile_summary.h"

namespace tarsactl {

namespace {

struct DetectCommand {
    ConnectOptions connect;
    std::string folder = ".";
    std::string stem = "profile";
    bool csv = false;
};

// Runs from the folder to the device to the files, and adds the results to the JSON document after
// the files are written, so a failed write does not list files as done.
int RunDetect(DetectCommand const& command, GlobalOptions const& global)
{
    Output out;
    out.json = global.json;
    std::string error;
    if (!MakeFolder(command.folder, error)) {
        return out.Fail(kExitFileError, error);
    }
    DeviceSession session;
    // The code from Open is passed on unchanged, so the caller sees the reason the session gave.
    const int opened = session.Open(command.connect, out);
    if (opened != kExitOk) {
        return opened;
    }
    IKoLaserEyeResultBlock* block = nullptr;
    const int status = session.Device()->DetectLaser(&block);
    if (status != 0) {
        // A block may have been handed over in spite of the failed status, so it is released
        // before returning.
        KoSafeRelease(&block);
        return out.FailStatus(kExitDeviceStatus, "the detection failed", status);
    }
    // A zero status alone does not prove that there is a result; without this test TakeFrom would
    // be given a null block.
    if (block == nullptr) {
        return out.Fail(kExitDeviceStatus, "the device finished the detection without sending a result");
    }
    Profile profile;
    profile.TakeFrom(block);
    // Released as soon as the profile is filled, so the returns below have no block left to clean
    // up.
    KoSafeRelease(&block);

    WrittenFiles files;
    if (!WriteProfileFiles(command.folder, command.stem, profile, command.csv, files, error)) {
        return out.Fail(kExitFileError, error);
    }
    out.Line("detection on %s", session.Record().szIP);
    PrintProfile(out, profile, "  ");
    PrintFiles(out, files, "  ");
    out.Doc()["address"] = session.Record().szIP;
    out.Doc()["profile"] = ProfileJson(profile);
    out.Doc()["files"] = FilesJson(files);
    return out.Finish();
}

}  // namespace

void AddDetectCommand(CLI::App& app, GlobalOptions& global, int& exitCode)
{
    // Shared with the callback, because parsing fills and reads the fields after this function has
    // returned.
    auto command = std::make_shared<DetectCommand>();
    CLI::App* sub = app.add_subcommand(
        "detect",
        "Run one laser detection and write the profile as PLY (and CSV with --csv) and the two eye images as "
        "PNG when the frame carries them.");
    AddDeviceOptions(sub, command->connect);
    sub->add_option("--out", command->folder, "folder for the files (created if needed)")->capture_default_str();
    sub->add_option("--name", command->stem, "file name stem: STEM.ply, STEM_left.png ...")->capture_default_str();
    sub->add_flag("--csv", command->csv, "also write STEM.csv");
    sub->callback([command, &global, &exitCode] { exitCode = RunDetect(*command, global); });
}

}  // namespace tarsactl
