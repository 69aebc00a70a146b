/*
 * Scans the raw arguments a second time after CLI11 has rejected them, to find the output format
 * and a better message than the parser's, then reports through Output.
 */
#include "parse_errors.h"

#include <cstring>

#include "output.h"

namespace tarsactl {

bool JsonRequested(int argc, char const* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            return false;
        }
        if (std::strcmp(argv[i], "--json") == 0) {
            return true;
        }
    }
    return false;
}

std::string UnknownCommand(CLI::App const& app, int argc, char const* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--log-level") {
            // In `--log-level 3 foo` the 3 would otherwise be taken for the unknown command. The
            // form `--log-level=3` is one word and falls under the dash test below.
            ++i;  // its value
            continue;
        }
        if (!word.empty() && word[0] == '-') {
            continue;  // a global option (an unknown one is CLI11's to report)
        }
        for (CLI::App const* command : app.get_subcommands([](CLI::App const*) { return true; })) {
            // The first plain word decides: once it names a command, later words belong to that
            // command and the parser's own message stands.
            if (command->check_name(word)) {
                return "";
            }
        }
        return word;
    }
    return "";
}

int ReportParseError(CLI::App& app, CLI::ParseError const& error, int argc, char const* const* argv)
{
    if (error.get_exit_code() == 0) {
        app.exit(error);  // --help, --version: their text, exit 0
        return kExitOk;
    }
    std::string message = error.what();
    const std::string unknown = UnknownCommand(app, argc, argv);
    if (!unknown.empty()) {
        std::string names;
        for (CLI::App const* command : app.get_subcommands([](CLI::App const*) { return true; })) {
            names += (names.empty() ? "" : ", ") + command->get_name();
        }
        message = "unknown command '" + unknown + "' (commands: " + names + ")";
    }
    Output out;
    out.json = JsonRequested(argc, argv);
    const int code = out.Fail(kExitUsage, message);
    // Skipped with --json, where standard error carries just the one error line.
    if (!out.json) {
        std::fprintf(stderr, "Run with --help for more information.\n");
    }
    return code;
}

}  // namespace tarsactl
