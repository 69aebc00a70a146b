// tarsactl scan against the simulated device: the scene's box, passing under
// the line, is in the scan at the scene's height, in the height map and in
// the preview; placement by step and by speed; the parameters it refuses.
#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "io/consumers.h"
#include "simulated_device.h"
#include "support/png_read.h"
#include "tool_runner.h"

namespace {

using nlohmann::json;
using tarsactl_test::RunTool;
using tarsactl_test::SimulatedDevice;
using tarsactl_test::TempDir;
using tarsactl_test::ToolRun;

// A scene unlike the default one, so that the heights can only come from it:
// the box stands 37.5 above a plane at 640, under the line for frames 10 to
// 39 of every 60, over the middle fifth of the line.
tarsasim::StreamConfig BoxScene()
{
    tarsasim::StreamConfig config;
    config.framesPerSecond = 1000;
    config.scene.groundZ = 640.0;
    config.scene.boxHeight = 37.5;
    config.scene.cycleFrames = 60;
    config.scene.boxFrames = 30;
    config.firstFrameIndex = 4000;  // the device's frame counter wraps at 4096 during the scan
    return config;
}

bool BoxAt(uint64_t frame)
{
    return frame % 60 < 30;
}

TEST(TarsactlScan, TheBoxPassingUnderTheLineIsInTheScanTheHeightMapAndThePreview)
{
    SimulatedDevice device;
    ASSERT_TRUE(device.Start(BoxScene()));
    TempDir out;
    const ToolRun run =
        RunTool({"--json", "scan", device.Address(), "--count", "150", "--step", "0.5", "--out", out.Path(), "--no-live"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json doc = json::parse(run.out);
    json const& scan = doc["scan"];
    EXPECT_EQ(scan["profiles"], 150);
    EXPECT_EQ(scan["rows"], 150);
    EXPECT_EQ(scan["missing_rows"], 0) << "the frame index wrap at 4096 is no gap";
    EXPECT_EQ(scan["width"], 2048);
    EXPECT_EQ(scan["points"], 150 * 2048);
    EXPECT_NEAR(scan["relief"].get<double>(), 37.5, 1e-3) << "the box height of the scene";
    EXPECT_NEAR(scan["z_range"][1].get<double>(), 640.0, 1e-3);
    EXPECT_DOUBLE_EQ(scan["travel"][1].get<double>(), 149 * 0.5);

    // Height map: box pixels decode to the box top, plane pixels to the plane.
    tarsa_test::PngRead map;
    ASSERT_TRUE(tarsa_test::ReadPng(doc["files"]["height_map"], map));
    ASSERT_EQ(map.width, 2048u);
    ASSERT_EQ(map.height, 150u);
    const double scale = std::stod(map.texts.at("z_scale"));
    const double offset = std::stod(map.texts.at("z_offset"));
    const json side = json::parse(tarsactl_test::ReadFile(doc["files"]["height_map_json"]));
    EXPECT_DOUBLE_EQ(side["z_scale"].get<double>(), scale);
    EXPECT_EQ(side["row_travel"].size(), 150u);
    int boxRows = 0;
    for (uint32_t row = 0; row < map.height; ++row) {
        const double middle = offset + scale * map.values[row * map.width + 1024];
        const double edge = offset + scale * map.values[row * map.width + 100];
        EXPECT_NEAR(edge, 640.0, scale) << "row " << row;
        EXPECT_NEAR(middle, BoxAt(row) ? 602.5 : 640.0, scale) << "row " << row;
        boxRows += BoxAt(row) ? 1 : 0;
    }
    EXPECT_EQ(boxRows, 90);

    // Preview: the box is much brighter than the plane around it.
    tarsa_test::PngRead preview;
    ASSERT_TRUE(tarsa_test::ReadPng(doc["files"]["preview"], preview));
    ASSERT_EQ(preview.bitDepth, 8);
    const uint32_t box = preview.values[20 * preview.width + 1024];
    const uint32_t plane = preview.values[50 * preview.width + 1024];
    EXPECT_GT(box, plane + 80) << "box " << box << ", plane " << plane;

    // The organized cloud is what PCL reads: 2048 x 150.
    const std::string convert = io_test::FindProgram("pcl_convert_pcd_ascii_binary");
    if (!convert.empty()) {
        const io_test::ProgramRun pcl = io_test::RunProgram({convert, doc["files"]["pcd"], out / "ascii.pcd", "0"});
        ASSERT_EQ(pcl.exitCode, 0) << pcl.output;
        std::vector<std::array<float, 3>> points;
        std::string header;
        ASSERT_TRUE(io_test::ReadAsciiPcd(out / "ascii.pcd", points, header));
        EXPECT_NE(header.find("WIDTH 2048\nHEIGHT 150\n"), std::string::npos) << header;
        ASSERT_EQ(points.size(), 150u * 2048u);
        EXPECT_FLOAT_EQ(points[20 * 2048 + 1024][2], 602.5f);
    }
}

TEST(TarsactlScan, FramesTheDeviceDropsLeaveEmptyRowsAndTheRestKeepItsPlace)
{
    SimulatedDevice device;
    tarsasim::StreamConfig config = BoxScene();
    config.droppedFrames = {50, 51, 52, 120};
    ASSERT_TRUE(device.Start(config));
    TempDir out;
    const ToolRun run =
        RunTool({"--json", "scan", device.Address(), "--count", "150", "--step", "1", "--out", out.Path(), "--no-live"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json doc = json::parse(run.out);
    EXPECT_EQ(doc["scan"]["profiles"], 150);
    EXPECT_EQ(doc["scan"]["rows"], 154);
    EXPECT_EQ(doc["scan"]["missing_rows"], 4);
    EXPECT_EQ(doc["stream"]["dropped_by_device"], 4);
    tarsa_test::PngRead map;
    ASSERT_TRUE(tarsa_test::ReadPng(doc["files"]["height_map"], map));
    ASSERT_EQ(map.height, 154u);
    const double scale = std::stod(map.texts.at("z_scale"));
    const double offset = std::stod(map.texts.at("z_offset"));
    for (uint32_t row = 0; row < map.height; ++row) {
        const bool dropped = row == 50 || row == 51 || row == 52 || row == 120;
        const uint32_t middle = map.values[row * map.width + 1024];
        if (dropped) {
            EXPECT_EQ(middle, 0u) << "row " << row << " of a dropped frame";
            continue;
        }
        // Row r is frame r: the box is where the scene put it, not shifted by the gaps.
        EXPECT_NEAR(offset + scale * middle, BoxAt(row) ? 602.5 : 640.0, scale) << "row " << row;
    }
    const json side = json::parse(tarsactl_test::ReadFile(doc["files"]["height_map_json"]));
    EXPECT_TRUE(side["row_travel"][51].is_null());
    EXPECT_DOUBLE_EQ(side["row_travel"][53].get<double>(), 53.0);
}

TEST(TarsactlScan, SpeedPlacesTheRowsByTheDeviceTimeStamps)
{
    SimulatedDevice device;
    tarsasim::DeviceIdentity identity = device.sim.Identity();
    identity.propertyWord = 0x101;  // time-stamp kind 1: 20 ns ticks, delivered in microseconds
    device.sim.SetIdentity(identity);
    tarsasim::StreamConfig config = BoxScene();
    config.tick = 50000;  // 1 ms a frame
    ASSERT_TRUE(device.Start(config));
    TempDir out;
    const ToolRun run = RunTool(
        {"--json", "scan", device.Address(), "--count", "40", "--speed", "250", "--out", out.Path(), "--no-live"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json scan = json::parse(run.out)["scan"];
    EXPECT_EQ(scan["rows"], 40);
    EXPECT_NEAR(scan["travel"][1].get<double>(), 39 * 0.25, 1e-9);  // 39 ms at 250 mm/s
}

TEST(TarsactlScan, RefusesParametersThatPlaceNothing)
{
    SimulatedDevice device;
    ASSERT_TRUE(device.Start(BoxScene()));  // time-stamp kind 0: no known tick length
    TempDir out;
    struct Case {
        std::vector<std::string> args;
        char const* says;
    } cases[] = {
        {{"--count", "5", "--step", "0"}, "step per profile must be a positive number of mm (got 0)"},
        {{"--count", "5", "--step", "-2"}, "(got -2)"},
        {{"--count", "5", "--speed", "0"}, "travel speed must be a positive number of mm/s"},
        {{"--count", "5"}, "--step or --speed"},
        {{"--step", "1"}, "--count or --seconds"},
        {{"--count", "0", "--step", "1"}, "at least 1 profile"},
        {{"--count", "5", "--step", "1", "--speed", "3"}, "excludes"},
        {{"--count", "5", "--speed", "100"}, "no known tick length"},
    };
    for (Case const& c : cases) {
        std::vector<std::string> args = {"scan", device.Address(), "--out", out / "scan", "--no-live"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = RunTool(args);
        SCOPED_TRACE(c.says);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_FALSE(tarsactl_test::FileExists(out / "scan/scan.pcd"));
    }
}

}  // namespace
