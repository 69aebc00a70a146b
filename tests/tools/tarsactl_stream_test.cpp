// tarsactl stream tells what happened to every profile: a lost device, a
// silent one and a host that cannot save as fast as profiles arrive.
#include <dirent.h>

#include <csignal>
#include <cstdio>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "simulated_device.h"
#include "tool_runner.h"

namespace {

using nlohmann::json;
using tarsactl_test::BackgroundTool;
using tarsactl_test::RunTool;
using tarsactl_test::SimulatedDevice;
using tarsactl_test::TempDir;
using tarsactl_test::ToolRun;

json ParseJson(ToolRun const& run)
{
    const json doc = json::parse(run.out, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << run.out;
    return doc.is_discarded() ? json::object() : doc;
}

size_t FilesEndingWith(std::string const& folder, std::string const& suffix)
{
    size_t count = 0;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                ++count;
            }
        }
        closedir(dir);
    }
    return count;
}

unsigned long long U(json const& doc, char const* key)
{
    return doc.value(key, 0ull);
}

// Runs `tarsactl stream` for `seconds` against a device streaming 100
// profiles a second, with the tool's `options` (and --json), while `fault`
// is done to the device once it has sent `after` results.
ToolRun StreamThroughAFault(char const* seconds, std::vector<std::string> const& options, bool jsonOutput,
                            size_t after, std::function<void(SimulatedDevice&)> const& fault)
{
    SimulatedDevice device;
    tarsasim::StreamConfig config;
    config.framesPerSecond = 100;
    if (!device.Start(config)) {
        ADD_FAILURE() << "the simulated device did not start";
        return ToolRun{};
    }
    std::thread faulting([&device, &fault, after] {
        if (device.stream->WaitForResults(after, 20000)) {
            fault(device);
        }
    });
    std::vector<std::string> args = {"stream", device.Address(), "--seconds", seconds};
    args.insert(args.end(), options.begin(), options.end());
    if (jsonOutput) {
        args.insert(args.begin(), "--json");
    }
    const ToolRun run = RunTool(args);
    faulting.join();
    return run;
}

// Every profile received is taken, dropped with the tool's queue full or past
// the count; every one taken with --out is saved or counted as not saved, and
// each saved one is on disk. A device streaming as fast as the link goes with
// eye images in every frame outruns the writer, so all of these paths run.
TEST(TarsactlStreamCounts, SavingThatFallsBehindDropsNothingUncounted)
{
    struct Case {
        char const* what;
        std::vector<std::string> limit;
    };
    const Case cases[] = {
        {"for a time", {"--seconds", "0.6"}},
        {"for a count", {"--count", "150", "--seconds", "60"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedDevice device;
        tarsasim::StreamConfig config;
        config.framesPerSecond = 0;
        config.images = true;
        ASSERT_TRUE(device.Start(config));
        TempDir out;
        std::vector<std::string> args = {"--json", "stream", device.Address(), "--out", out.Path()};
        args.insert(args.end(), c.limit.begin(), c.limit.end());
        const ToolRun run = RunTool(args, "", 240);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const json stream = ParseJson(run)["stream"];
        const unsigned long long profiles = U(stream, "profiles");
        EXPECT_GT(profiles, 0u);
        EXPECT_EQ(U(stream, "received"), profiles + U(stream, "dropped_queue_full") + U(stream, "past_count"));
        EXPECT_EQ(U(stream, "saved_profiles") + U(stream, "not_saved"), profiles);
        EXPECT_EQ(U(stream, "dropped_by_tool"), U(stream, "dropped_queue_full") + U(stream, "not_saved"));
        EXPECT_EQ(FilesEndingWith(out.Path(), ".ply"), U(stream, "saved_profiles"));
        EXPECT_EQ(FilesEndingWith(out.Path(), "_left.png"), U(stream, "saved_profiles"));
        EXPECT_GT(U(stream, "saved_profiles"), 0u);
        // The device drops nothing and the link stays up.
        EXPECT_EQ(U(stream, "dropped_by_device"), 0u);
        EXPECT_EQ(U(stream, "lost_in_outages"), 0u);
        EXPECT_EQ(stream["link"], "up");
        if (c.limit[0] == "--count") {
            EXPECT_EQ(profiles, 150u);
        }
    }
}

// Ctrl-C ends the stream and the tool saves what it had queued; a second
// Ctrl-C gives up on the rest, which is counted as not saved.
TEST(TarsactlStreamCounts, ASecondInterruptGivesUpSavingAndCountsWhatIsLeft)
{
    SimulatedDevice device;
    tarsasim::StreamConfig config;
    config.framesPerSecond = 0;
    config.images = true;
    ASSERT_TRUE(device.Start(config));
    TempDir out;
    BackgroundTool tool({"stream", device.Address(), "--seconds", "120", "--out", out.Path()});
    ASSERT_NE(tool.ReadLine(20000), "");  // streaming from ...
    ASSERT_NE(tool.ReadLine(20000), "");  // the first live line: the queues are full by now
    ASSERT_TRUE(tool.Signal(SIGINT));
    std::string line;
    do {
        line = tool.ReadLine(20000);
    } while (!line.empty() && line.find("stream stopped: saving the") == std::string::npos);
    ASSERT_NE(line, "") << "no line about the profiles still queued";
    ASSERT_TRUE(tool.Signal(SIGINT));
    unsigned long long profiles = 0, saved = 0, dropped = 0, queueFull = 0, notSaved = 0;
    for (line = tool.ReadLine(30000); !line.empty(); line = tool.ReadLine(30000)) {
        std::sscanf(line.c_str(), "  profiles %llu", &profiles);
        std::sscanf(line.c_str(), "  saved %llu", &saved);
        std::sscanf(line.c_str(), "  dropped by tool %llu (%llu with its queue full, %llu not saved)", &dropped,
                    &queueFull, &notSaved);
    }
    EXPECT_EQ(tool.Wait(30000), 0);
    EXPECT_GT(profiles, 0u);
    EXPECT_GT(notSaved, 0u) << "the second Ctrl-C came after everything was saved";
    EXPECT_EQ(saved + notSaved, profiles);
    EXPECT_EQ(dropped, queueFull + notSaved);
    EXPECT_EQ(FilesEndingWith(out.Path(), ".ply"), saved);
}

// The device's stream pauses (the link stays up): the live line says the link
// is silent, and the frames the device did not send show as its gap.
TEST(TarsactlStreamLink, ASilentDeviceIsShownAndItsGapCounted)
{
    for (bool jsonOutput : {false, true}) {
        SCOPED_TRACE(jsonOutput ? "json" : "lines");
        const ToolRun run = StreamThroughAFault("4", {}, jsonOutput, 30, [](SimulatedDevice& device) {
            device.sim.PauseStream(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(2000));
            device.sim.PauseStream(false);
        });
        ASSERT_EQ(run.exitCode, 0) << run.err;
        if (!jsonOutput) {
            EXPECT_NE(run.out.find("link silent"), std::string::npos) << run.out;
            EXPECT_NE(run.out.find("s of silence ("), std::string::npos) << run.out;
            EXPECT_NE(run.out.find("link at the end   up"), std::string::npos) << run.out;
            continue;
        }
        const json stream = ParseJson(run)["stream"];
        // Every frame index from the first to the last is a profile received,
        // dropped by the device or lost in an outage.
        EXPECT_EQ(U(stream, "last_frame_index") - U(stream, "first_frame_index") + 1,
                  U(stream, "received") + U(stream, "dropped_by_device") + U(stream, "lost_in_outages"));
        EXPECT_GT(U(stream, "dropped_by_device") + U(stream, "lost_in_outages"), 100u);
        // Shorter than the device object's watchdog: a silence, not an outage.
        ASSERT_EQ(stream["silences"].size(), 1u) << run.out;
        EXPECT_EQ(U(stream["silences"][0], "frames_missing"), U(stream, "dropped_by_device"));
        EXPECT_GT(stream["silences"][0]["seconds"].get<double>(), 1.5);
        EXPECT_EQ(stream["outages"].size(), 0u);
    }
}

// A device lost and not back: its cable pulled for good (the device object
// keeps trying), or for a moment with the recovery switched off. The outage
// is printed when it begins, the live line shows the link lost, and the tool
// exits 3 naming the loss, with the figures of what came before it.
TEST(TarsactlStreamLink, ADeviceLostAndNotBackExitsThreeWithTheReason)
{
    struct Case {
        char const* what;
        int pullMs;
        std::vector<std::string> options;
        char const* reason;
    };
    const Case cases[] = {
        {"pulled for good", -1, {}, "connection attempts"},
        {"recovery off", 300, {"--no-recovery"}, "recovery off"},
    };
    for (Case const& c : cases) {
        for (bool jsonOutput : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (jsonOutput ? ", json" : ", lines"));
            const ToolRun run = StreamThroughAFault("2.5", c.options, jsonOutput, 40,
                                                    [&c](SimulatedDevice& device) { device.sim.PullCable(c.pullMs); });
            EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
            EXPECT_NE(run.err.find("the device was lost"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
            if (!jsonOutput) {
                EXPECT_NE(run.out.find("link lost"), std::string::npos) << run.out;
                EXPECT_NE(run.out.find("link LOST"), std::string::npos) << run.out;
                EXPECT_NE(run.out.find("link at the end   lost"), std::string::npos) << run.out;
                continue;
            }
            const json doc = ParseJson(run);
            EXPECT_EQ(doc["error"]["exit_code"], 3);
            EXPECT_NE(doc["error"].value("message", "").find("not resumed"), std::string::npos) << run.out;
            const json stream = doc["stream"];
            EXPECT_EQ(stream["link"], "lost");
            EXPECT_EQ(stream["recovery"], c.options.empty());
            ASSERT_EQ(stream["outages"].size(), 1u) << run.out;
            const json outage = stream["outages"][0];
            EXPECT_FALSE(outage["ended"].get<bool>());
            EXPECT_GE(U(outage, "profiles_before"), 40u);
            // Nothing came during the outage; the stop command's own reconnect
            // may let a last frame in after the end, which is received too.
            EXPECT_LE(U(outage, "profiles_before"), U(stream, "received"));
            EXPECT_LE(U(stream, "received"), U(outage, "profiles_before") + 3);
            EXPECT_GT(outage["seconds"].get<double>(), 0.3);
            // Its loss is estimated from its length at the rate before it.
            EXPECT_TRUE(stream["lost_estimated"].get<bool>());
            EXPECT_NEAR(static_cast<double>(U(stream, "lost_in_outages")), outage["seconds"].get<double>() * 100, 40);
        }
    }
}

// The device object recovers the link: the outage is printed when it begins
// and when the stream resumes, with the profiles lost across it as the device
// object counted them; every frame index is accounted for and the tool exits
// 0. A cable pulled for a moment, and a silent device the watchdog takes for
// a lost link.
TEST(TarsactlStreamLink, AnOutageTheDeviceObjectRecoversIsShownAndCounted)
{
    struct Case {
        char const* what;
        bool pull;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"a pulled cable", true, {}},
        {"a silent device and the watchdog", false, {"--watchdog", "0.4"}},
    };
    for (Case const& c : cases) {
        for (bool jsonOutput : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (jsonOutput ? ", json" : ", lines"));
            const ToolRun run = StreamThroughAFault("4", c.options, jsonOutput, 40, [&c](SimulatedDevice& device) {
                if (c.pull) {
                    device.sim.PullCable(600);
                } else {
                    device.sim.PauseStream(true);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
                    device.sim.PauseStream(false);
                }
            });
            ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
            if (!jsonOutput) {
                EXPECT_NE(run.out.find("link lost after"), std::string::npos) << run.out;
                EXPECT_NE(run.out.find("stream resumed after an outage of"), std::string::npos) << run.out;
                EXPECT_NE(run.out.find("link at the end   up"), std::string::npos) << run.out;
                continue;
            }
            const json stream = ParseJson(run)["stream"];
            EXPECT_EQ(stream["link"], "up");
            ASSERT_EQ(stream["outages"].size(), 1u) << run.out;
            const json outage = stream["outages"][0];
            EXPECT_TRUE(outage["ended"].get<bool>());
            EXPECT_FALSE(outage["lost_estimated"].get<bool>());
            ASSERT_TRUE(outage.contains("library")) << run.out;
            EXPECT_EQ(U(outage, "lost_profiles"), U(outage["library"], "frames_lost"));
            EXPECT_GT(U(outage, "lost_profiles"), 20u);
            EXPECT_EQ(U(stream, "lost_in_outages"), U(outage, "lost_profiles"));
            EXPECT_EQ(U(stream["library"], "link_losses"), 1u);
            EXPECT_EQ(U(stream["library"], "reconnects"), 1u);
            EXPECT_EQ(U(stream["library"], "frames_lost_in_outages"), U(stream, "lost_in_outages"));
            EXPECT_EQ(U(stream, "last_frame_index") - U(stream, "first_frame_index") + 1,
                      U(stream, "received") + U(stream, "dropped_by_device") + U(stream, "lost_in_outages"));
        }
    }
}

}  // namespace
