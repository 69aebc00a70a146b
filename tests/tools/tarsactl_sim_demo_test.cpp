// tarsactl sim in the background and tarsactl demo from start to end.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "simulated_device.h"
#include "tool_runner.h"

namespace {

using nlohmann::json;
using tarsactl_test::BackgroundTool;
using tarsactl_test::DecodePng;
using tarsactl_test::PlyVertex;
using tarsactl_test::ReadPly;
using tarsactl_test::RunTool;
using tarsactl_test::TempDir;
using tarsactl_test::ToolRun;

// Drives the tool as a user would and judges it by its output, exit codes and files. The first
// test keeps a sim running while separate discover and info runs find it by address and read its
// identifier, then interrupts it and checks its closing totals. The second runs demo twice in one
// temporary folder, once for JSON and once for the printed steps, and opens the files it wrote.
TEST(TarsactlSim, ServesADeviceUntilInterrupted)
{
    const std::string address = tarsactl_test::UnusedLoopbackAddress();
    BackgroundTool sim({"--json", "sim", "--ip", address, "--dev-id", "TSIM-FG-1"});
    // With exceptions switched off, text that is not JSON, such as an empty line, parses to a
    // discarded value, so the next line fails the test instead of throwing.
    const json started = json::parse(sim.ReadLine(10000), nullptr, false);
    ASSERT_FALSE(started.is_discarded());
    EXPECT_EQ(started["event"], "started");
    ASSERT_EQ(started["address"], address);

    const ToolRun discover = RunTool({"--json", "discover", "--to", address});
    ASSERT_EQ(discover.exitCode, 0) << discover.err;
    const json found = json::parse(discover.out);
    ASSERT_EQ(found["devices"].size(), 1u);
    EXPECT_EQ(found["devices"][0]["identifier"], "TSIM-FG-1");

    const ToolRun info = RunTool({"--json", "info", address});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(json::parse(info.out)["versions"]["dev_id"], "TSIM-FG-1");

    EXPECT_EQ(sim.Interrupt(10000), 0);
    // The stopped event is read after the interrupt because it reports the totals of the whole
    // run. Those are checked as lower bounds, which leaves room for the number of commands a
    // client sends to change.
    const json stopped = json::parse(sim.ReadLine(2000), nullptr, false);
    ASSERT_FALSE(stopped.is_discarded());
    EXPECT_EQ(stopped["event"], "stopped");
    EXPECT_GE(stopped["connections"].get<int>(), 1);
    EXPECT_GT(stopped["commands_executed"].get<int>(), 5);
}

TEST(TarsactlDemo, RunsTheWholeRoadAndWritesItsFiles)
{
    TempDir cwd;
    // Without --out the demo writes to tarsa-demo under its working directory, hence the temporary
    // one. The paths it reports are relative, so they are joined to cwd below.
    const ToolRun run = RunTool({"--json", "demo", "--seconds", "1"}, cwd.Path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json doc = json::parse(run.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << run.out;
    EXPECT_EQ(doc["folder"], "tarsa-demo");
    EXPECT_EQ(doc["discovered"]["address"], doc["device"]["address"]);
    EXPECT_EQ(doc["device"]["address"].get<std::string>().rfind("127.", 0), 0u) << "loopback only";
    EXPECT_GT(doc["stream"]["profiles"].get<int>(), 10);

    std::vector<PlyVertex> vertices;
    ASSERT_TRUE(ReadPly(cwd / doc["files"]["ply"].get<std::string>(), vertices));
    EXPECT_EQ(vertices.size(), doc["detection"]["points"].get<size_t>());
    EXPECT_GT(vertices.size(), 0u);
    for (char const* eye : {"left_png", "right_png"}) {
        IKoSurface* image = DecodePng(cwd / doc["files"][eye].get<std::string>());
        ASSERT_NE(image, nullptr) << eye;
        // Both eyes are held to the left image's width, so a right image of another width fails
        // too.
        EXPECT_EQ(image->GetWidth(), doc["detection"]["left_image"]["width"].get<int>());
        KoSafeRelease(&image);
    }

    // The same for a person: the steps and the summary, in a folder of its own.
    const ToolRun human = RunTool({"demo", "--seconds", "0.5", "--out", "second"}, cwd.Path());
    ASSERT_EQ(human.exitCode, 0) << human.err;
    for (char const* step : {"1. simulated device started", "2. discovery found 1 device", "3. opened the device",
                             "4. one detection", "5. continuous detection", "summary:"}) {
        // Each text is looked for on its own, so the order of the steps is not checked.
        EXPECT_NE(human.out.find(step), std::string::npos) << step << "\n" << human.out;
    }
    EXPECT_TRUE(tarsactl_test::FileExists(cwd / "second/profile.ply"));
}

}  // namespace
