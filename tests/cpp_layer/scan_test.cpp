// Scans and profile files through the C++ layer: streamed profiles of the
// simulated scene (its box passing under the line) make a scan of the box's
// height, and the files are written; a bad placement throws.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "tarsa/sim/simulator.h"
#include "tarsa/tarsa.hpp"

namespace {

// Returns at most the given number of bytes from the start of a file. A shorter file gives what it
// has and one that cannot be opened gives an empty string, so a search in the result then fails
// the test.
std::string Head(std::string const& path, std::size_t bytes)
{
    std::ifstream in(path, std::ios::binary);
    std::string text(bytes, '\0');
    in.read(&text[0], static_cast<std::streamsize>(bytes));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

TEST(CppScan, StreamedProfilesMakeAScanOfTheScenesBox)
{
    tarsa::simulator_options options;
    options.frames_per_second = 0;
    tarsa::simulator sim(options);
    tarsa::device dev(sim.address());
    tarsa::stream_options streaming;
    streaming.capacity = 4096;
    tarsa::frame_queue q = dev.stream(streaming);
    // Rows are placed by their number, 0.25 apart, so the timing of the unpaced stream has no
    // effect on the scan.
    tarsa::scan s(tarsa::scan_placement::by_step(0.25));
    tarsa::profile first;
    for (int i = 0; i < 120; ++i) {
        tarsa::profile p = q.wait(std::chrono::milliseconds(5000));
        ASSERT_EQ(s.add(p), KoIoOk);
        // One profile is kept for the single-profile file written at the end.
        if (i == 0) {
            first = p;
        }
    }
    q.stop();
    const SKoScanSummary summary = s.summary();
    EXPECT_EQ(summary.nRows, 120u);
    EXPECT_EQ(summary.nMissingRows, 0u);
    // 120 rows of 2048 points make 245,760, so each point of each profile has to be counted.
    EXPECT_EQ(summary.nPoints, 120u * 2048u);
    // The height is the span between the lowest and highest point, so the 120 rows must cover both
    // the box and the ground beside it.
    EXPECT_NEAR(summary.fMax[2] - summary.fMin[2], 100.0, 1e-3);  // the scene's box stands 100 mm high
    // Row 0 lies at 0, so the last of the 120 rows lies at 119 * 0.25 = 29.75.
    EXPECT_DOUBLE_EQ(s.row_travel(119), 119 * 0.25);

    char folder[] = "/tmp/tarsa-cpp-scan-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    s.write_cloud(dir + "/scan.pcd", KoIoPcdBinary);
    // The text header comes before the binary points, so the first 400 bytes are enough to find
    // the grid size.
    EXPECT_NE(Head(dir + "/scan.pcd", 400).find("WIDTH 2048\nHEIGHT 120\n"), std::string::npos);
    const SKoHeightMapInfo map = s.write_height_map(dir + "/height.png", dir + "/height.json");
    EXPECT_NEAR(map.fZMax - map.fZMin, 100.0f, 1e-3f);
    tarsa::write_profile(dir + "/profile.ply", first);
    EXPECT_NE(Head(dir + "/profile.ply", 400).find("element vertex 2048\n"), std::string::npos);
    // rmdir removes empty folders only, so the four files have to go first.
    for (char const* name : {"/scan.pcd", "/height.png", "/height.json", "/profile.ply"}) {
        std::remove((dir + name).c_str());
    }
    rmdir(folder);
}

TEST(CppScan, APlacementThatPlacesNothingThrowsWithTheReason)
{
    try {
        tarsa::scan s(tarsa::scan_placement::by_speed(-3));
        FAIL() << "a negative speed was taken";
    } catch (tarsa::io_error const& e) {
        EXPECT_EQ(e.code(), KoIoBadArgument);
        // The code alone does not say which argument was bad, so the text is checked for the
        // reason as well.
        EXPECT_NE(std::string(e.what()).find("travel speed must be a positive number"), std::string::npos)
            << e.what();
    }
    // This placement is valid, but no profile has been added, so there are no rows to write and
    // the call must throw.
    tarsa::scan s(tarsa::scan_placement::by_step(1));
    EXPECT_THROW(s.write_cloud("/tmp/tarsa-never-written.ply"), tarsa::io_error);
}

}  // namespace
