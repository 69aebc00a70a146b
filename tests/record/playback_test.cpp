// Record a simulated device's stream through the recorder, play it back as
// a device, and compare every result byte for byte; the playback's pacing,
// seeking, looping, getters and refused setters; killed-writer and damaged
// recordings played back.
#include <thread>

#include "protocol/package_parser.h"
#include "record/recording_reader.h"
#include "tests/record/stream_recording.h"

using tarsa_test::Digest;
using tarsa_test::StreamRecordingTest;
using tarsa_test::TempFile;

namespace {

// Large enough for seeking to result 25 and for the damage test, which needs the recording to span
// at least four chunks.
const int c_nFrames = 40;

// Numbers of the recorded frames that are continuous results (5, 6, 4).
std::vector<uint64_t> ResultFrameNumbers(std::string const& path)
{
    // A recording may also hold frames that are not results, so a result's index is not its frame
    // number. Entry i is the number of the frame that gave m_live[i], which the seek and damage
    // tests rely on.
    std::vector<uint64_t> out;
    CKoRecordingReader reader;
    EXPECT_EQ(reader.Open(path.c_str()), 0);
    for (size_t c = 0; c < reader.Chunks().size(); ++c) {
        SKoRecordingChunkFrames chunk;
        // An unreadable chunk is passed over, which makes the list shorter; callers that index
        // into it should compare its size with the number of live results first.
        if (reader.ReadChunk(c, chunk) != 0) {
            continue;
        }
        for (size_t i = 0; i < chunk.Frames.size(); ++i) {
            int group = 0, item = 0, action = 0;
            // Only the command fields matter here, so id, payload and length are not requested.
            // The cast is needed because _ParseCmd takes a non-const pointer.
            if (CKoPackageParser::_ParseCmd(const_cast<unsigned char*>(chunk.FrameBytes(i)),
                                            static_cast<int>(chunk.Frames[i].nLength), nullptr, &group, &item,
                                            &action, nullptr, nullptr) &&
                group == 5 && item == 6 && action == 4) {
                out.push_back(chunk.Frames[i].nNumber);
            }
        }
    }
    return out;
}

}  // namespace

struct SRoundTripCase {
    // Names both the temporary file and the generated test, so it must be unique and consist of
    // letters, digits and underscores, as GoogleTest demands.
    char const* name;
    bool images;
    bool compress;
    uint32_t pacing;
};

// Takes the recording and playback helpers from the fixture the plain tests use and adds only the
// parameter.
class PlaybackRoundTrip : public StreamRecordingTest, public ::testing::WithParamInterface<SRoundTripCase> {};

TEST_P(PlaybackRoundTrip, EveryResultIsTheLiveResultByteForByte)
{
    SRoundTripCase const& p = GetParam();
    TempFile file(p.name);
    // Leaves the digests of the live results in m_live and the recorder's counters in m_stats; the
    // playback is later measured against these digests.
    RecordLive(file.path(), c_nFrames, p.images, p.compress);
    ASSERT_EQ(m_live.size(), static_cast<size_t>(c_nFrames));
    // A digest holds the whole profile (2048 points in both formats), and
    // the images when the stream carries them.
    EXPECT_GT(m_live[0].size(), 2048u * (32 + 20 + 12 + 16));
    // The profile alone takes 2048 * 80 = 163840 bytes. The margin of 1000 lets a digest without
    // images carry some further fields, while one with images has to exceed 164840.
    EXPECT_EQ(m_live[0].size() > 2048u * (32 + 20 + 12 + 16) + 1000, p.images);
    EXPECT_EQ(m_stats.nFramesDropped, 0u);
    EXPECT_EQ(m_stats.nFramesWritten, m_stats.nFramesSeen);
    // Not an equality, since the stream may carry frames other than results.
    EXPECT_GE(m_stats.nFramesWritten, static_cast<uint64_t>(c_nFrames));
    if (p.compress) {
        EXPECT_LT(m_stats.nStoredBytes, m_stats.nRawBytes);
    } else {
        EXPECT_EQ(m_stats.nStoredBytes, m_stats.nRawBytes);
    }

    IKoTarsaDevice* play = Play(file.path(), p.pacing);
    ASSERT_NE(play, nullptr);
    // Type 0 is accepted on a playback, whereas the getters test shows type 4 being refused as
    // read-only.
    ASSERT_EQ(play->SwitchDetectType(0, nullptr, 0), 0);
    ASSERT_EQ(play->StartDetect(0), 0);
    std::vector<Digest> played;
    if (p.pacing == KoPlaybackStepped) {
        auto* control = dynamic_cast<IKoPlaybackControl*>(m_pPlayback);
        ASSERT_NE(control, nullptr);
        // Nothing is played until a step lets it.
        IKoDetectResult* none = nullptr;
        EXPECT_EQ(play->GetAutoDetectResult(&none, 100), c_nKoTimeOut);
        // One frame per step: each step is waited for until the frame was
        // played (so a slow machine cannot let two steps run together); the
        // frames that are results give exactly one result each.
        uint64_t steps = 0;
        // The loop counts results, not steps: a step that plays some other frame yields no result,
        // so steps can grow beyond the number of results.
        while (played.size() < m_live.size()) {
            ASSERT_EQ(control->Step(1), 0);
            ++steps;
            SKoPlaybackState state{};
            // Polls for at least five seconds per step before giving up; the checks after the loop
            // then tell an early end from a frame that was not played.
            for (int wait = 0; wait < 5000; ++wait) {
                control->GetState(state);
                if (state.nPlayedFrames >= steps || state.bFinished) {
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_FALSE(state.bFinished) << "finished after " << played.size() << " results";
            ASSERT_EQ(state.nPlayedFrames, steps);
            IKoDetectResult* result = nullptr;
            // A timeout of 0 is enough because the frame already counts as played, so its result
            // must be waiting. Finding none means the frame was not a result.
            if (play->GetAutoDetectResult(&result, 0) == 0) {
                played.push_back(tarsa_test::ResultDigest(result));
                KoSafeRelease(&result);
                EXPECT_EQ(play->GetAutoDetectResult(&result, 0), c_nKoTimeOut) << "one step, one frame";
            }
        }
    } else {
        // Asks for five more than were recorded, so that surplus results would show up in the size
        // check below: 45 are requested and 40 must come.
        played = TakeAll(play, m_live.size() + 5);
    }
    // Has to stop the test on a mismatch, because the loop below indexes both lists with the same
    // i.
    ASSERT_EQ(played.size(), m_live.size());
    for (size_t i = 0; i < played.size(); ++i) {
        EXPECT_TRUE(played[i] == m_live[i]) << "result " << i << " differs";
    }
    EXPECT_EQ(play->StopDetect(), 0);
}

// Every pacing mode occurs at least once, and both storage forms are run with and without images.
// The pacing modes are not crossed with all the other settings, which keeps the number of
// recordings small.
INSTANTIATE_TEST_SUITE_P(
    Playback, PlaybackRoundTrip,
    ::testing::Values(SRoundTripCase{"compressed_as_fast_as_taken", false, true, KoPlaybackAsFastAsTaken},
                      SRoundTripCase{"plain_as_fast_as_taken", false, false, KoPlaybackAsFastAsTaken},
                      SRoundTripCase{"images_compressed", true, true, KoPlaybackAsFastAsTaken},
                      SRoundTripCase{"images_plain_recorded_rate", true, false, KoPlaybackRecordedRate},
                      SRoundTripCase{"stepped", false, true, KoPlaybackStepped}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(StreamRecordingTest, DataCallBackGetsTheLiveBlocks)
{
    TempFile file("callback");
    // The last argument makes the live run collect its data blocks in m_liveBlocks too, for
    // comparison with those the playback delivers.
    RecordLive(file.path(), c_nFrames, false, true, true);
    ASSERT_GE(m_liveBlocks.Count(), static_cast<size_t>(c_nFrames));
    IKoTarsaDevice* play = Play(file.path(), KoPlaybackAsFastAsTaken);
    ASSERT_NE(play, nullptr);
    tarsa_test::CBlockDigests played;
    ASSERT_EQ(play->BeginGetAutoDetect(&played, nullptr), 0);
    auto* control = dynamic_cast<IKoPlaybackControl*>(m_pPlayback);
    // Waiting for the end of the recording comes before EndGetAutoDetect; ending earlier could cut
    // off blocks still to be delivered and make the counts differ.
    ASSERT_TRUE(control->WaitFinished(10000));
    ASSERT_EQ(play->EndGetAutoDetect(), 0);
    ASSERT_EQ(played.Count(), m_liveBlocks.Count());
    for (size_t i = 0; i < played.digests.size(); ++i) {
        EXPECT_TRUE(played.digests[i] == m_liveBlocks.digests[i]) << "block " << i;
    }
}

TEST_F(StreamRecordingTest, GettersAnswerWhatWasRecordedAndSettersAreRefused)
{
    TempFile file("getters");
    RecordLive(file.path(), 5, false, true);
    // The live device stays open beside the playback, so both can be asked the same question and
    // their answers compared directly.
    auto* live = dynamic_cast<IKoTarsaDevice*>(m_pDevice);
    IKoTarsaDevice* play = Play(file.path(), KoPlaybackAsFastAsTaken);
    ASSERT_NE(play, nullptr);

    double qLive[16], qPlay[16];
    ASSERT_EQ(live->GetQMatrix(qLive), 0);
    ASSERT_EQ(play->GetQMatrix(qPlay), 0);
    // Compares bytes, without a tolerance: the matrix must come back exactly as recorded, not
    // merely close to it.
    EXPECT_EQ(0, std::memcmp(qLive, qPlay, sizeof(qLive)));
    SKoNLROIRect l1, r1, l2, r2;
    ASSERT_EQ(live->GetDetectROI(l1, r1), 0);
    ASSERT_EQ(play->GetDetectROI(l2, r2), 0);
    EXPECT_EQ(0, std::memcmp(&l1, &l2, sizeof(l1)));
    EXPECT_EQ(0, std::memcmp(&r1, &r2, sizeof(r1)));
    EKoNLExposeMode m1, m2;
    unsigned int v1 = 0, v2 = 0;
    ASSERT_EQ(live->GetExpose(m1, v1), 0);
    ASSERT_EQ(play->GetExpose(m2, v2), 0);
    EXPECT_EQ(m1, m2);
    EXPECT_EQ(v1, v2);
    unsigned short rate1 = 0, rate2 = 0;
    ASSERT_EQ(live->GetFrameRate(rate1), 0);
    ASSERT_EQ(play->GetFrameRate(rate2), 0);
    EXPECT_EQ(rate1, rate2);
    EXPECT_EQ(live->GetFixDisparity(), play->GetFixDisparity());
    EXPECT_EQ(0, std::memcmp(live->GetDeviceInfo(), play->GetDeviceInfo(), sizeof(SKoNLTarsaDeviceInfoEx)));
    SKoNLVersionInfo ver;
    ASSERT_EQ(play->GetVersion(ver), 0);
    EXPECT_EQ(0, std::memcmp(&ver, &dynamic_cast<CKoTarsaDevice*>(m_pDevice)->GetVersionCache(), sizeof(ver)));

    // What a recording cannot do.
    EXPECT_EQ(play->SetExpose(KoExposeManual, 100), c_nKoRecordingReadOnly);
    // Changing a setting, running a command and triggering a single detection all give the same
    // read-only status, so a host can tell a playback from a device that failed.
    EXPECT_EQ(play->SetFrameRate(10), c_nKoRecordingReadOnly);
    EXPECT_EQ(play->SwitchDetectType(4, nullptr, 0), c_nKoRecordingReadOnly);
    EXPECT_EQ(play->ExecuteCmd(static_cast<EKoTarsaDeviceCmd>(6), nullptr, 0, true, 1000), c_nKoRecordingReadOnly);
    IKoDetectResult* single = nullptr;
    EXPECT_EQ(play->Detect(nullptr, 0, &single), c_nKoRecordingReadOnly);
    double calib[16];
    // A getter whose value the recording lacks has a status of its own, distinct from the
    // read-only one, and does not report success with an unset matrix.
    EXPECT_EQ(play->GetRobotCalibParam(calib), c_nKoRecordingNotRecorded);
    EXPECT_STREQ(KoStatusName(c_nKoRecordingReadOnly), "recording read-only");
}

TEST_F(StreamRecordingTest, SeekingByFramePlaysFromThatResult)
{
    TempFile file("seek");
    RecordLive(file.path(), c_nFrames, false, true);
    std::vector<uint64_t> results = ResultFrameNumbers(file.path());
    ASSERT_EQ(results.size(), static_cast<size_t>(c_nFrames));
    IKoTarsaDevice* play = Play(file.path(), KoPlaybackAsFastAsTaken);
    ASSERT_NE(play, nullptr);
    auto* control = dynamic_cast<IKoPlaybackControl*>(m_pPlayback);
    SKoPlaybackState state;
    ASSERT_EQ(control->GetState(state), 0);
    // Frame numbers start at 0, so the frame count itself is the first number past the end.
    EXPECT_EQ(control->SeekFrame(state.nFrameCount), c_nKoRecordingEnd);
    // The seek takes a frame number, not a result index, hence the lookup through results.
    // Starting at result 25 of 40 leaves 15 to play.
    ASSERT_EQ(control->SeekFrame(results[25]), 0);
    ASSERT_EQ(play->StartDetect(0), 0);
    std::vector<Digest> played = TakeAll(play, c_nFrames);
    ASSERT_EQ(played.size(), static_cast<size_t>(c_nFrames - 25));
    // The stamps convert from the first frame played, as a live detection
    // that began there would: the raw counters did not wrap in between.
    for (size_t i = 0; i < played.size(); ++i) {
        EXPECT_TRUE(played[i] == m_live[25 + i]) << "result " << 25 + i;
    }
    // Detection is stopped before the position is moved back, then started again after the seek.
    ASSERT_EQ(play->StopDetect(), 0);
    // And back to an earlier one by time.
    CKoRecordingReader reader;
    ASSERT_EQ(reader.Open(file.c_str()), 0);
    SKoRecordingChunkFrames chunk;
    // SeekTime needs the frame's monotonic time, so the chunk holding the frame is read and
    // searched for its number.
    const size_t c = reader.FindChunkByFrame(results[3]);
    ASSERT_EQ(reader.ReadChunk(c, chunk), 0);
    int64_t when = 0;
    for (auto const& f : chunk.Frames) {
        if (f.nNumber == results[3]) {
            when = f.nMonoNs;
        }
    }
    ASSERT_EQ(control->SeekTime(when), 0);
    ASSERT_EQ(play->StartDetect(0), 0);
    played = TakeAll(play, 1);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_TRUE(played[0] == m_live[3]);
}

TEST_F(StreamRecordingTest, LoopedPlaybackStartsAgainAtTheFirstResult)
{
    TempFile file("loop");
    RecordLive(file.path(), 10, false, true);
    IKoTarsaDevice* play = Play(file.path(), KoPlaybackAsFastAsTaken, true);
    ASSERT_NE(play, nullptr);
    ASSERT_EQ(play->StartDetect(0), 0);
    // Takes 25 results from a recording of 10: two full passes and half of a third. Result 24, for
    // example, must equal m_live[4].
    std::vector<Digest> played = TakeAll(play, 25);
    ASSERT_EQ(played.size(), 25u);
    for (size_t i = 0; i < played.size(); ++i) {
        EXPECT_TRUE(played[i] == m_live[i % 10]) << "result " << i;
    }
    SKoPlaybackState state;
    dynamic_cast<IKoPlaybackControl*>(m_pPlayback)->GetState(state);
    // Two restarts are needed to reach the 25th result. More are allowed, as a looping playback
    // does not stop by itself.
    EXPECT_GE(state.nLoops, 2u);
    EXPECT_EQ(play->StopDetect(), 0);
}

// A recording cut or damaged after it was written: playback gives the
// results of the intact chunks and says what it lost.
TEST_F(StreamRecordingTest, KilledWriterAndDamagedChunkPlayWhatIsIntact)
{
    TempFile file("whole");
    RecordLive(file.path(), c_nFrames, false, false);
    CKoRecordingReader reader;
    ASSERT_EQ(reader.Open(file.c_str()), 0);
    std::vector<SKoRecordingIndexEntry> chunks = reader.Chunks();
    // The test cuts inside the third chunk and damages the second, so a fourth guarantees intact
    // data beyond the chunks it touches.
    ASSERT_GE(chunks.size(), 4u);
    std::vector<uint8_t> whole = file.Bytes();
    std::vector<uint64_t> results = ResultFrameNumbers(file.path());

    // Killed while writing the third chunk: results up to the end of the second.
    TempFile cut("killed");
    // Keeps the first 100 bytes of the third chunk. That remainder cannot be played and must come
    // back as nCutBytes.
    const uint64_t cutAt = chunks[2].nOffset + 100;
    cut.Write(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cutAt)));
    // Counts the results in front of the third chunk. This relies on the frame numbers being in
    // ascending order.
    size_t expected = 0;
    while (expected < results.size() && results[expected] < chunks[2].nFirstFrame) {
        ++expected;
    }
    IKoTarsaDevice* play = Play(cut.path(), KoPlaybackAsFastAsTaken);
    ASSERT_NE(play, nullptr);
    ASSERT_EQ(play->StartDetect(0), 0);
    std::vector<Digest> played = TakeAll(play, c_nFrames, 800);
    ASSERT_EQ(played.size(), expected);
    for (size_t i = 0; i < played.size(); ++i) {
        EXPECT_TRUE(played[i] == m_live[i]) << "result " << i;
    }
    SKoPlaybackState state;
    dynamic_cast<IKoPlaybackControl*>(m_pPlayback)->GetState(state);
    // The file lost its end, so it must be reported as not closed, yet playback still has to reach
    // the finished state instead of waiting for more.
    EXPECT_EQ(state.bClosed, 0u);
    EXPECT_EQ(state.nCutBytes, 100u);
    EXPECT_EQ(state.bFinished, 1u);

    // One byte of the second chunk flipped: its results are missing, the
    // others are the live ones, and the damage is counted.
    TempFile damaged("damaged");
    std::vector<uint8_t> bad = whole;
    // Hits a byte 66 bytes into the second chunk. XOR with a non-zero value changes the byte
    // whatever it held before.
    bad[chunks[1].nOffset + 24 + 32 + 10] ^= 0x20;
    damaged.Write(bad);
    play = Play(damaged.path(), KoPlaybackAsFastAsTaken);
    ASSERT_NE(play, nullptr);
    ASSERT_EQ(play->StartDetect(0), 0);
    played = TakeAll(play, c_nFrames, 800);
    std::vector<Digest> want;
    for (size_t i = 0; i < results.size(); ++i) {
        // The lost range includes the second chunk's first frame and ends before the third chunk's
        // first frame.
        const bool lost = results[i] >= chunks[1].nFirstFrame && results[i] < chunks[2].nFirstFrame;
        if (!lost) {
            want.push_back(m_live[i]);
        }
    }
    // Makes sure that the damaged chunk held at least one result; otherwise the comparison would
    // pass without testing a gap.
    ASSERT_LT(want.size(), m_live.size());
    ASSERT_EQ(played.size(), want.size());
    dynamic_cast<IKoPlaybackControl*>(m_pPlayback)->GetState(state);
    EXPECT_EQ(state.nDamagedChunks, 1u);
    // The first result after the gap converts its stamp across the gap, as
    // a live host that missed those frames would: the same stamp.
    for (size_t i = 0; i < played.size(); ++i) {
        EXPECT_TRUE(played[i] == want[i]) << "result " << i;
    }
}

TEST(PlaybackCreate, BadFilesAreRefusedWithTheirStatus)
{
    IKoRandomMemBlockPool* pool = nullptr;
    ASSERT_TRUE(KoCreateRandomMemBlockPool(&pool));
    TempFile file("not_a_recording");
    file.Write(std::vector<uint8_t>(100, 'x'));
    // A non-null start value, used only as a marker, shows that a failed creation resets the
    // output pointer to null.
    IKoDevice* device = reinterpret_cast<IKoDevice*>(&file);
    EXPECT_EQ(KoCreatePlaybackDevice(file.c_str(), nullptr, nullptr, pool, &device), c_nKoRecordingNotARecording);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(KoCreatePlaybackDevice("/nonexistent/x.tsr", nullptr, nullptr, pool, &device), c_nKoRecordingIoError);
    // The pacing value 7 is refused as an invalid argument even though the file is not a recording
    // either, so the options are judged before the file's content.
    SKoPlaybackOptions bad{sizeof(SKoPlaybackOptions), 7, 0, 0};
    EXPECT_EQ(KoCreatePlaybackDevice(file.c_str(), &bad, nullptr, pool, &device), c_nKoInvalidArgument);
    KoSafeRelease(&pool);
}
