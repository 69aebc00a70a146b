// tarsactl's command line without a device: help, usage errors, connection
// failures and files it cannot write, each with its documented exit code.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "simulated_device.h"
#include "tool_runner.h"
#include "tarsa/status.h"
#include "tarsa/version.h"

namespace {

using tarsactl_test::RunTool;
using tarsactl_test::TempDir;
using tarsactl_test::ToolRun;

// Runs the tarsactl program through RunTool and judges it by its exit code, standard output and
// standard error. The codes expected are 0 for help and version, 1 for a command line it refuses,
// 2 when no device answers at the address and 4 when the output folder cannot be used. Errors are
// looked for as text on standard error and, with --json, also as a document on standard output.
// The tests share no objects, but the version test changes the process environment the tool
// inherits and has to put it back.
TEST(TarsactlCli, EveryCommandHasHelpThatNamesTheExitCodes)
{
    for (char const* command : {"", "discover", "info", "detect", "stream", "get", "set", "sim", "demo"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args;
        if (*command != '\0') {
            args.push_back(command);
        }
        args.push_back("--help");
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("Usage:"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Exit codes: 0 ok, 1 usage error, 2 device not found"), std::string::npos);
    }
    const ToolRun get = RunTool({"get", "--help"});
    EXPECT_NE(get.out.find("detect-thresholds"), std::string::npos) << "the setting names are listed";
}

TEST(TarsactlCli, UsageErrorsExitWithOne)
{
    // The first entry is a run with no arguments at all. The address entries cover forms that
    // looser parsers accept: too few parts, a part above 255, a leading zero (read as octal by
    // some) and a host name.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"bogus"},
        {"info"},
        {"info", "1.2.3"},            // a short form: not taken for 1.2.0.3
        {"info", "256.1.1.1"},
        {"info", "127.0.0.01"},
        {"info", "localhost"},
        {"set", "gain"},
        {"stream", "127.0.0.1", "--seconds", "-1"},
        {"sim", "--discovery", "everywhere"},
        {"discover", "--to", "10.0.0"},
        {"discover", "--card", "no-such-card0"},
        {"--log-level", "9", "discover"},
    };
    for (std::vector<std::string> const& args : cases) {
        std::string line;
        for (std::string const& arg : args) {
            line += arg + " ";
        }
        SCOPED_TRACE(line);
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_FALSE(run.err.empty()) << "a usage error says what is wrong";
    }
}

// With --json (wherever it stands) a parser error is the same {"error": ...}
// document as every other error, on standard output; a first word that is
// no command is named as such.
TEST(TarsactlCli, ParserErrorsAreJsonWithJsonAndUnknownCommandsAreNamed)
{
    struct Case {
        std::vector<std::string> args;
        char const* message;  // part of error.message
    };
    // The switch stands first, in the middle and last, since the parser may fail before it has
    // reached --json. In the fourth case --bogus comes earlier on the line, and the error must
    // still be a document.
    const Case cases[] = {
        {{"--json", "bogus"}, "unknown command 'bogus' (commands: discover, info,"},
        {{"--log-level", "2", "--json", "scna"}, "unknown command 'scna'"},
        {{"--json", "info"}, "ADDRESS is required"},
        {{"info", "127.0.0.1", "--bogus", "--json"}, "--bogus"},
        {{"--json", "sim", "--discovery", "everywhere"}, "everywhere"},
        {{"--json", "--log-level", "9", "discover"}, "9"},
    };
    for (Case const& c : cases) {
        std::string line;
        for (std::string const& arg : c.args) {
            line += arg + " ";
        }
        SCOPED_TRACE(line);
        const ToolRun run = RunTool(c.args);
        EXPECT_EQ(run.exitCode, 1);
        // With false as the third argument a parse error gives a discarded value instead of an
        // exception, so the assertion below can show what the tool really printed.
        const nlohmann::json doc = nlohmann::json::parse(run.out, nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << "stdout: " << run.out;
        EXPECT_EQ(doc["error"]["exit_code"], 1);
        const std::string message = doc["error"].value("message", "");
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        // Compares with the message just taken from the document, not with the expected part, so
        // the two outputs must carry the same full text.
        EXPECT_NE(run.err.find(message), std::string::npos) << "the same error on stderr: " << run.err;
    }
    // Without --json: the error on stderr, nothing on stdout.
    const ToolRun plain = RunTool({"bogus"});
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_TRUE(plain.out.empty()) << plain.out;
    EXPECT_NE(plain.err.find("tarsactl: error: unknown command 'bogus'"), std::string::npos) << plain.err;
}

TEST(TarsactlCli, AnAddressWithoutADeviceExitsWithTwoAndTheStatus)
{
    const std::string nobody = tarsactl_test::UnusedLoopbackAddress();
    // Both ways of opening must end alike: with the search nothing answers and the connection
    // fails, without it only the connection is tried. Either way the code is 2.
    for (bool search : {false, true}) {
        SCOPED_TRACE(search ? "with search" : "--no-search");
        std::vector<std::string> args = {"info", nobody};
        if (!search) {
            args.push_back("--no-search");
        }
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("-69999 (cannot connect"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("[tarsa"), std::string::npos) << "library log lines only with --log-level";
    }
    const ToolRun json = RunTool({"--json", "get", "gain", nobody, "--no-search"});
    EXPECT_EQ(json.exitCode, 2);
    const nlohmann::json doc = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << json.out;
    // The text run above looks for the number as printed; here the status is a JSON number and is
    // compared with the library's constant.
    EXPECT_EQ(doc["error"]["status"], c_nKoConnectFailed);
    EXPECT_EQ(doc["error"]["status_name"], "cannot connect");

    // The counterpart of the check in the loop: it proves that the marker does appear once logging
    // is on, so its absence there means something.
    const ToolRun logged = RunTool({"--log-level", "1", "info", nobody, "--no-search"});
    EXPECT_NE(logged.err.find("[tarsa"), std::string::npos) << logged.err;
}

TEST(TarsactlCli, AFolderThatCannotBeWrittenExitsWithFour)
{
    TempDir scratch;
    // A regular file where a folder is wanted fails for root too, which a folder with its write
    // permission removed would not.
    const std::string plainFile = scratch / "not-a-folder";
    std::ofstream(plainFile) << "x";
    tarsactl_test::SimulatedDevice device;
    // The device runs so that the detect and stream cases get past connecting; otherwise they
    // could end with 2 for a missing device before the output folder mattered.
    ASSERT_TRUE(device.Start());
    // Three kinds of failure: the path is a file, its parent is a file, and /proc, where no folder
    // can be made. The demo case has no address, because that command is given none.
    const std::vector<std::vector<std::string>> cases = {
        {"detect", device.Address(), "--out", plainFile},
        {"detect", device.Address(), "--out", plainFile + "/below"},
        {"detect", device.Address(), "--out", "/proc/tarsactl-test"},
        {"stream", device.Address(), "--seconds", "0.5", "--out", plainFile},
        {"demo", "--out", plainFile},
    };
    for (std::vector<std::string> const& args : cases) {
        SCOPED_TRACE(args[0] + " " + args.back());
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.exitCode, 4) << run.err;
        EXPECT_NE(run.err.find("tarsactl: error:"), std::string::npos) << run.err;
    }
}

}  // namespace

// --version names the headers tarsactl was compiled with and the library that
// is loaded; run with another release's library, the two differ.
TEST(TarsactlCli, VersionNamesTheCompiledAndTheLoadedLibrary)
{
    const std::string compiled = TARSA_VERSION_STRING;
    const ToolRun run = RunTool({"--version"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("compiled with tarsa " + compiled), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("loaded libtarsa     " + compiled), std::string::npos) << run.out;

    const ToolRun json = RunTool({"--version", "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    const nlohmann::json doc = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << json.out;
    EXPECT_EQ(doc["compiled"]["version"], compiled);
    EXPECT_EQ(doc["library"]["major"], TARSA_VERSION_MAJOR);

    // The loaded library's answer, not the compiled macros.
    ToolRun other;
    // Declared outside the block so that the checks can run after the environment is restored.
    ToolRun otherJson;
    {
        char const* asan = std::getenv("ASAN_OPTIONS");
        // Copied at once, because the pointer from getenv may no longer be valid after setenv
        // changes the same variable. A value such as detect_leaks=1 becomes
        // detect_leaks=1:verify_asan_link_order=0 for the two runs.
        const std::string asanBefore = asan != nullptr ? asan : "";
        // The dynamic linker reads this when a program starts, so it acts on the tool started
        // below and not on this process, which is already running.
        setenv("LD_PRELOAD", TARSA_OTHER_VERSION_LIB, 1);
        // A preloaded library comes before the sanitizer runtime.
        setenv("ASAN_OPTIONS", (asanBefore + ":verify_asan_link_order=0").c_str(), 1);
        other = RunTool({"--version"});
        otherJson = RunTool({"--json", "--version"});
        // Undone before the first ASSERT that could leave the test, or later tests in this process
        // would start the tool with the other library. A variable that was unset before is removed
        // again and not left as an empty string.
        unsetenv("LD_PRELOAD");
        if (asan != nullptr) {
            setenv("ASAN_OPTIONS", asanBefore.c_str(), 1);
        } else {
            unsetenv("ASAN_OPTIONS");
        }
    }
    EXPECT_EQ(other.exitCode, 0) << other.err;
    EXPECT_NE(other.out.find("compiled with tarsa " + compiled), std::string::npos) << other.out;
    // Only the loaded side changes: the compiled version comes from macros fixed when the tool was
    // built, so the check above still expects it.
    EXPECT_NE(other.out.find("loaded libtarsa     97.8.7 (another major version"), std::string::npos) << other.out;
    const nlohmann::json otherDoc = nlohmann::json::parse(otherJson.out, nullptr, false);
    ASSERT_FALSE(otherDoc.is_discarded()) << otherJson.out;
    EXPECT_EQ(otherDoc["library"]["version"], "97.8.7");
    EXPECT_EQ(otherDoc["library"]["minor"], 8);
}
