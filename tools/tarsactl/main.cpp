// tarsactl: find, inspect and drive Tarsa devices (or the simulated one)
// from the command line. Run `tarsactl --help` or `tarsactl COMMAND --help`.
#include <cstdio>

#include "commands.h"
#include "exit_codes.h"
#include "parse_errors.h"
#include "program_name.h"
#include "tarsa/base/log.h"
#include "tarsa/version.h"

namespace tarsactl {

// CLI11 keeps references to the fields of options and fills them during the parse, so the struct
// must outlive the App, and its values mean nothing before the command's callback runs.
void AddDeviceOptions(CLI::App* command, ConnectOptions& options)
{
    command->add_option("ADDRESS", options.address, "IPv4 address of the device")->required();
    command->add_option("--protocol-version", options.protocolVersion,
                        "protocol version to use when the device does not answer discovery")
        ->capture_default_str();
    command->add_flag("--no-search", options.noSearch,
                      "do not ask the address for its record first (open it with --protocol-version)");
}

namespace {

// The TARSA_VERSION macros are fixed when tarsactl is built, while KoGetLibraryVersion answers for
// the library loaded at run time, so the two can differ.
std::string VersionText(bool json)
{
    int major = 0;
    int minor = 0;
    int patch = 0;
    std::string loaded = KoGetLibraryVersion(&major, &minor, &patch);
    if (json) {
        const nlohmann::json doc = {
            {"compiled", {{"version", TARSA_VERSION_STRING},
                          {"major", TARSA_VERSION_MAJOR},
                          {"minor", TARSA_VERSION_MINOR},
                          {"patch", TARSA_VERSION_PATCH}}},
            {"library", {{"version", loaded}, {"major", major}, {"minor", minor}, {"patch", patch}}},
        };
        return doc.dump(2);
    }
    std::string text = std::string("tarsactl ") + TARSA_VERSION_STRING + "\n  compiled with tarsa " +
                       TARSA_VERSION_STRING + "\n  loaded libtarsa     " + loaded;
    // Only the major number is compared: built with 2.1 and running on 2.4 prints both versions
    // without a remark, running on 3.0 adds the warning.
    if (major != TARSA_VERSION_MAJOR) {
        // Another major version has another binary contract.
        text += " (another major version: reinstall tarsactl with the library)";
    }
    return text;
}

}  // namespace

}  // namespace tarsactl

int main(int argc, char** argv)
{
    using namespace tarsactl;
    CLI::App app{"tarsactl: find, inspect and drive Tarsa laser-line 3D vision devices", "tarsactl"};
    app.footer(ExitCodesHelp());
    app.require_subcommand(1);
    // Lets a command hand options it does not know to the parent, so `tarsactl info ADDRESS
    // --json` works. Commands inherit this setting when they are created, so it has to come before
    // the Add...Command calls.
    app.fallthrough();
    GlobalOptions global;
    app.add_flag("--json", global.json, "print one JSON document on standard output (errors too)");
    app.add_option("--log-level", global.logLevel,
                   "show the library's log lines on standard error: 1 errors, 2 warnings, 3 information, 4 debug")
        ->capture_default_str()
        ->check(CLI::Range(0, 4));
    // Applies the level once parsing is complete, as global.logLevel still holds its default at
    // this point.
    app.parse_complete_callback([&global] { KoLogUtils::SetLogLevel(global.logLevel); });
    // VersionText is passed as a callback because global.json is not known until the arguments are
    // parsed.
    app.set_version_flag("--version", [&global] { return VersionText(global.json); },
                         "print the tarsa version tarsactl was compiled with and the version of the loaded library");

    // The commands receive this by reference and report their result through it, so it must live
    // until parse returns.
    int exitCode = kExitOk;
    AddDiscoverCommand(app, global, exitCode);
    AddInfoCommand(app, global, exitCode);
    AddDetectCommand(app, global, exitCode);
    AddStreamCommand(app, global, exitCode);
    AddRecordCommand(app, global, exitCode);
    AddSettingsCommands(app, global, exitCode);
    AddSimCommand(app, global, exitCode);
    AddDemoCommand(app, global, exitCode);
    AddScanCommand(app, global, exitCode);
    AddViewCommand(app, global, exitCode);
    // An empty filter yields all commands; the call without arguments would list only those
    // already parsed, which is none here. A command with its own footer keeps it.
    for (CLI::App* command : app.get_subcommands({})) {
        if (command->get_footer().empty()) {
            command->footer(ExitCodesHelp());
        }
    }

    const std::vector<char const*> args = ProgramArguments(argc, argv);
    try {
        // Parsing also runs the chosen command's callback, so the work is done inside this call.
        // The two help exceptions derive from ParseError and must be caught ahead of it; --version
        // has no handler here and ends in ReportParseError, which returns 0 for it.
        app.parse(static_cast<int>(args.size()), args.data());
    } catch (CLI::CallForHelp const& e) {
        return app.exit(e) == 0 ? kExitOk : kExitUsage;
    } catch (CLI::CallForAllHelp const& e) {
        return app.exit(e) == 0 ? kExitOk : kExitUsage;
    } catch (CLI::ParseError const& e) {
        return ReportParseError(app, e, static_cast<int>(args.size()), args.data());
    }
    return exitCode;
}
