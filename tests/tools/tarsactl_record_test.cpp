// tarsactl record and tarsactl sim --replay: a stream recorded from the
// command line, and a recording served over the network to a host that
// cannot tell it from the live device.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/record/stream_recording.h"
#include "tarsa/record/recording_file.h"
#include "tests/tools/simulated_device.h"
#include "tests/tools/tool_runner.h"

using json = nlohmann::json;
using tarsactl_test::BackgroundTool;
using tarsactl_test::RunTool;
using tarsactl_test::TempDir;
using tarsactl_test::ToolRun;
using tarsa_test::Digest;
using tarsa_test::StreamRecordingTest;

// Checks recordings in both directions. One test serves a fixture-made recording with sim
// --replay, opens it as a device and compares the Q matrix and each result's digest with the live
// run. Another lets the tool record from a simulator, then reopens the file through the library to
// hold the tool's JSON figures against it. The last one pins the exit codes of three refusals.
TEST_F(StreamRecordingTest, SimReplayServesTheRecordingByteForByte)
{
    TempDir dir;
    const std::string path = dir / "live.tsr";
    RecordLive(path, 30, true, true);
    ASSERT_EQ(m_live.size(), 30u);
    double liveQ[16];
    ASSERT_EQ(dynamic_cast<IKoTarsaDevice*>(m_pDevice)->GetQMatrix(liveQ), 0);

    const std::string address = tarsactl_test::UnusedLoopbackAddress();
    // Discovery is off because the host below opens the address directly. The started line is
    // awaited first, so that the host does not try to connect before the sim is serving.
    BackgroundTool sim({"--json", "sim", "--ip", address, "--discovery", "off", "--replay", path});
    const json started = json::parse(sim.ReadLine(10000), nullptr, false);
    ASSERT_FALSE(started.is_discarded());
    ASSERT_EQ(started["event"], "started");

    // A host of its own, on the served address.
    IKoDevice* device = nullptr;
    ASSERT_TRUE(KoCreateTarsaDevice(tarsa_test::SimDeviceInfo(address), m_pSurfacePool, m_pMemPool, &device));
    uint32_t open[4] = {800, 600, 0, 5};
    ASSERT_EQ(device->Open(open), 0);
    auto* tarsa = dynamic_cast<IKoTarsaDevice*>(device);
    double q[16];
    ASSERT_EQ(tarsa->GetQMatrix(q), 0);
    // Compares all 16 doubles bit for bit, with no tolerance: a replayed matrix that was rounded
    // on its way through the file would fail here.
    EXPECT_EQ(0, std::memcmp(q, liveQ, sizeof(q)));
    ASSERT_EQ(tarsa->SwitchDetectType(0, nullptr, 0), 0);
    ASSERT_EQ(tarsa->StartDetect(0), 0);
    std::vector<Digest> served = TakeAll(tarsa, 40);
    EXPECT_EQ(tarsa->StopDetect(), 0);
    device->Close();
    KoSafeRelease(&device);
    // This has to stop the test on a mismatch, since the loop indexes m_live by the size of served
    // and would read past its end if more results came back.
    ASSERT_EQ(served.size(), m_live.size());
    for (size_t i = 0; i < served.size(); ++i) {
        EXPECT_TRUE(served[i] == m_live[i]) << "result " << i;
    }
    EXPECT_EQ(sim.Interrupt(10000), 0);
}

TEST(TarsactlRecord, RecordsTheStreamAndReportsItsFigures)
{
    TempDir dir;
    tarsasim::Simulator sim;
    ASSERT_TRUE(sim.Start());
    tarsasim::ResultStream stream(sim);
    // The current configuration is fetched, changed in one field and put back, so the other
    // settings stay as the stream had them. At 300 frames a second, 50 profiles take about 0.17 s.
    tarsasim::StreamConfig config = stream.Config();
    config.framesPerSecond = 300;
    stream.Configure(config);
    const std::string path = dir / "cli.tsr";
    const ToolRun run = RunTool({"--json", "record", sim.Address(), "--no-search", "--out", path, "--count", "50"});
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    const json doc = json::parse(run.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << run.out;
    json const& rec = doc["recording"];
    EXPECT_EQ(rec["profiles"].get<int>(), 50);
    EXPECT_EQ(rec["frames_dropped"].get<int>(), 0);
    EXPECT_EQ(rec["frames_written"], rec["frames_seen"]);
    EXPECT_GT(rec["compression_ratio"].get<double>(), 1.0);

    IKoRecordingFile* file = nullptr;
    ASSERT_EQ(KoOpenRecording(path.c_str(), &file), 0);
    SKoRecordingFileInfo info;
    file->GetInfo(info);
    EXPECT_EQ(info.bClosed, 1u);
    // The count in the file is held against the tool's own report, not against 50, which is the
    // number of profiles asked for.
    EXPECT_EQ(info.nFrameCount, rec["frames_written"].get<uint64_t>());
    EXPECT_STREQ(file->GetHead()->DeviceInfo.szIP, sim.Address().c_str());
    KoSafeRelease(&file);
}

TEST(TarsactlRecord, RefusesWhatItCannotDo)
{
    TempDir dir;
    tarsasim::Simulator sim;
    ASSERT_TRUE(sim.Start());
    // --seconds and --count together, and a file that cannot be made.
    const ToolRun both = RunTool({"record", sim.Address(), "--out", dir / "x.tsr", "--count", "5", "--seconds", "1"});
    // Each refusal has an exit code of its own: 1 for options that exclude each other, 4 for an
    // output that cannot be created, 2 for an input that is no recording.
    EXPECT_EQ(both.exitCode, 1) << both.err;
    const ToolRun unwritable =
        RunTool({"record", sim.Address(), "--no-search", "--out", dir / "no/such/dir/x.tsr", "--count", "1"});
    EXPECT_EQ(unwritable.exitCode, 4) << unwritable.err << unwritable.out;
    // A file that is no recording is refused by sim --replay.
    const ToolRun notRecording = RunTool({"sim", "--ip", tarsactl_test::UnusedLoopbackAddress(), "--replay",
                                          tarsactl_test::ToolPath(), "--seconds", "1"});
    EXPECT_EQ(notRecording.exitCode, 2) << notRecording.err;
    // The message is checked besides the code, so that a refusal for another reason does not pass.
    EXPECT_NE(notRecording.err.find("not a Tarsa recording"), std::string::npos) << notRecording.err;
}
