// The recording file: written and read back, cut by a killed writer,
// damaged, sought in, and refused when it is no recording.
#include <gtest/gtest.h>

#include "record/crc32c.h"
#include "record/recording_reader.h"
#include "record/recording_writer.h"
#include "tarsa/record/recording_file.h"
#include "tarsa/status.h"
#include "tests/record/record_files.h"

using tarsa_test::TempFile;
using tarsa_test::TestFrame;
using tarsa_test::TestHead;

namespace {

// One millisecond in nanoseconds, the unit of the times given to the writer.
const int64_t c_nMs = 1000000;

struct SWritten {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<SKoRecordingIndexEntry> chunks;  // as the writer placed them
};

// Writes `count` frames of `length` bytes, 10 ms apart, in chunks of about
// four frames, and closes the file (tests cut or damage it afterwards).
SWritten WriteRecording(TempFile const& file, int count, size_t length, bool compressible, bool compress)
{
    SWritten w;
    CKoRecordingWriter::SKoOptions options;
    options.bCompress = compress;
    // For 500 byte frames this gives 4 * (500 + 24) + 32 = 2128 bytes. Tests that index w.chunks
    // rely on it to get enough chunks from few frames, so a larger value here would trip their
    // ASSERT_GE checks.
    options.nChunkBytes = static_cast<uint32_t>(4 * (length + 24) + 32);
    // The longest recording made here is 30 frames, 290 ms from first to last, well inside this
    // span of one second, so the size setting above decides where chunks end.
    options.nChunkSpanNs = 1000 * c_nMs;
    auto writer = std::make_unique<CKoRecordingWriter>();
    EXPECT_EQ(writer->Open(file.c_str(), TestHead(), options), 0);
    for (int i = 0; i < count; ++i) {
        w.frames.push_back(TestFrame(static_cast<uint32_t>(i), length, compressible));
        // Frame i is stamped 1000 + 10 * i ms on the monotonic clock, so frame 12 is at 1120 ms.
        // The wall time starts at 1.7e18 ns, which still fits in an int64_t. ExpectFrames and the
        // seek test repeat this formula and must change with it.
        EXPECT_EQ(writer->AddFrame(1000 * c_nMs + i * 10 * c_nMs, 1700000000000 * c_nMs + i * 10 * c_nMs,
                                   w.frames.back().data(), static_cast<uint32_t>(length)),
                  0);
    }
    // The 3 is the dropped frame count, which the tests expect back from the closing record.
    EXPECT_EQ(writer->Close(3), 0);
    CKoRecordingReader reader;
    // The chunk table is taken from the intact file, before a test cuts or damages it, and serves
    // as the reference for offsets and first frame numbers. If the file can't be opened, the table
    // stays empty, which the ASSERT_GE checks of the cutting and damaging tests catch.
    if (reader.Open(file.c_str()) == 0) {
        w.chunks = reader.Chunks();
    }
    return w;
}

// Reads every chunk in order and compares each frame with the one written under the same number.
// It suits files whose frames are an unbroken run from frame 0; after a chunk lost in the middle
// the numbers no longer match w.frames. A failed ASSERT leaves only this helper, and the calling
// test goes on.
void ExpectFrames(CKoRecordingReader& reader, SWritten const& w, size_t frameCount)
{
    size_t n = 0;
    for (size_t c = 0; c < reader.Chunks().size(); ++c) {
        SKoRecordingChunkFrames chunk;
        ASSERT_EQ(reader.ReadChunk(c, chunk), 0) << "chunk " << c;
        // n runs on across chunks while i starts again in each, so the frame numbers must continue
        // without a gap from one chunk to the next.
        for (size_t i = 0; i < chunk.Frames.size(); ++i, ++n) {
            // Stops before w.frames[n] is read out of range, should the reader return more frames
            // than were written.
            ASSERT_LT(n, w.frames.size());
            EXPECT_EQ(chunk.Frames[i].nNumber, n);
            EXPECT_EQ(chunk.Frames[i].nMonoNs, 1000 * c_nMs + static_cast<int64_t>(n) * 10 * c_nMs);
            EXPECT_EQ(chunk.Frames[i].nWallNs, 1700000000000 * c_nMs + static_cast<int64_t>(n) * 10 * c_nMs);
            // Has to be fatal: with a wrong length the memcmp below could read past the end of the
            // shorter buffer.
            ASSERT_EQ(chunk.Frames[i].nLength, w.frames[n].size());
            EXPECT_EQ(0, std::memcmp(chunk.FrameBytes(i), w.frames[n].data(), w.frames[n].size())) << "frame " << n;
        }
    }
    // Catches frames missing at the end, which the loop alone would not notice.
    EXPECT_EQ(n, frameCount);
}

}  // namespace

TEST(RecordingCrc, KnownValueAndContinuation)
{
    // The CRC-32C check value of "123456789".
    EXPECT_EQ(KoCrc32c(0, "123456789", 9), 0xE3069283u);
    // The result of one call is the start value of the next, so data split at any point must give
    // the checksum of the whole.
    EXPECT_EQ(KoCrc32c(KoCrc32c(0, "1234", 4), "56789", 5), 0xE3069283u);
    // 1001 is no multiple of 2, 4 or 8, so code that takes several bytes at a time is left with a
    // tail to handle. The byte by byte sum below can't take such a path and serves as the
    // reference.
    std::vector<uint8_t> big = TestFrame(7, 1001, false);
    uint32_t bytewise = 0;
    for (uint8_t b : big) {
        bytewise = KoCrc32c(bytewise, &b, 1);
    }
    EXPECT_EQ(KoCrc32c(0, big.data(), big.size()), bytewise);
}

// One combination of frame content and writer setting. The name is used twice, as the tag of the
// temporary file and as the end of the test's name, so it may hold only letters, digits and
// underscores.
struct SRoundTrip {
    char const* name;
    bool compressible;
    bool compress;
    bool expectCompressedChunks;
};

class RecordingRoundTrip : public ::testing::TestWithParam<SRoundTrip> {};

TEST_P(RecordingRoundTrip, EveryFrameComesBackWithItsTimes)
{
    SRoundTrip const& p = GetParam();
    TempFile file(p.name);
    // 25 frames in chunks of about four fill six chunks and leave one frame over, hence the lower
    // bound of six chunks below.
    SWritten w = WriteRecording(file, 25, 3000, p.compressible, p.compress);
    CKoRecordingReader reader;
    ASSERT_EQ(reader.Open(file.c_str()), 0);
    EXPECT_TRUE(reader.IsClosed());
    // A properly closed file must be opened through its index; walking the records is for files
    // that lack one.
    EXPECT_TRUE(reader.UsedIndex());
    EXPECT_EQ(reader.CutBytes(), 0u);
    EXPECT_TRUE(reader.Damage().empty());
    EXPECT_EQ(reader.FrameCount(), 25u);
    EXPECT_EQ(reader.CloseRecord().nFrameCount, 25u);
    EXPECT_EQ(reader.CloseRecord().nDroppedFrames, 3u);
    EXPECT_GE(reader.Chunks().size(), 6u);
    // Stored compressed only where that pays: random bytes are kept raw.
    bool anyCompressed = false;
    for (auto const& c : reader.Chunks()) {
        // The flag is read from the raw file at the chunk's offset, so the check sees what was
        // stored and not what the reader makes of it. The header is copied out because the offset
        // need not be aligned for the struct.
        SKoRecordingRecordHeader h;
        auto bytes = file.Bytes();
        std::memcpy(&h, bytes.data() + c.nOffset, sizeof(h));
        // One compressed chunk is enough to set this; for the cases that expect false, no chunk at
        // all may carry the flag.
        anyCompressed = anyCompressed || (h.nFlags & c_nKoRecordFlagZstd) != 0;
    }
    EXPECT_EQ(anyCompressed, p.expectCompressedChunks);
    // The head comes back whole.
    SKoRecordingHeadInfo const& head = reader.Head();
    SKoRecordingHeadInfo const want = TestHead();
    EXPECT_EQ(0, std::memcmp(&head.Head.DeviceInfo, &want.Head.DeviceInfo, sizeof(want.Head.DeviceInfo)));
    EXPECT_EQ(head.Head.QMatrix[15], 7.5);
    EXPECT_EQ(head.Head.RightROI.nY, 40);
    uint32_t expose[2] = {0, 0};
    // The array starts as zeros, so the 1500 checked below can only come from the file.
    ASSERT_TRUE(head.GetWords(c_nKoSettingExpose, expose, 2));
    EXPECT_EQ(expose[1], 1500u);
    ExpectFrames(reader, w, 25);
}

// The third case asks for compression but expects none, since random bytes don't shrink. The
// second has bytes that would shrink but leaves compression off.
INSTANTIATE_TEST_SUITE_P(Recording, RecordingRoundTrip,
                         ::testing::Values(SRoundTrip{"scene_compressed", true, true, true},
                                           SRoundTrip{"scene_plain", true, false, false},
                                           SRoundTrip{"noise_not_worth_it", false, true, false}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(RecordingFile, SeekingByFrameAndByTime)
{
    TempFile file("seek");
    SWritten w = WriteRecording(file, 30, 500, true, true);
    CKoRecordingReader reader;
    ASSERT_EQ(reader.Open(file.c_str()), 0);
    // Picks the first frame, frames 3 and 4 on the two sides of a likely chunk boundary, one in
    // the middle and the last one.
    for (uint64_t n : {0u, 3u, 4u, 17u, 29u}) {
        const size_t c = reader.FindChunkByFrame(n);
        ASSERT_LT(c, reader.Chunks().size()) << n;
        SKoRecordingChunkFrames chunk;
        ASSERT_EQ(reader.ReadChunk(c, chunk), 0);
        // The lookup gives only the chunk, so the frame is searched for inside it by its number;
        // its place in the chunk depends on where the writer ended the one before.
        bool found = false;
        for (size_t i = 0; i < chunk.Frames.size(); ++i) {
            if (chunk.Frames[i].nNumber == n) {
                found = true;
                EXPECT_EQ(0, std::memcmp(chunk.FrameBytes(i), w.frames[n].data(), 500));
            }
        }
        EXPECT_TRUE(found) << n;
    }
    // Frames run from 0 to 29, so 30 is the first number not in the file. "Not found" is the chunk
    // count, one past the last valid index, which a caller must check before using it.
    EXPECT_EQ(reader.FindChunkByFrame(30), reader.Chunks().size());
    // Frame 12 was received at 1000 + 120 ms; a time between frames finds the next one.
    const size_t c = reader.FindChunkByTime(1000 * c_nMs + 115 * c_nMs);
    ASSERT_LT(c, reader.Chunks().size());
    // The chunk's own time range must include 1120 ms, the stamp of frame 12. This holds wherever
    // the chunk boundary falls, even when frames 11 and 12 lie in different chunks.
    EXPECT_LE(reader.Chunks()[c].nFirstMonoNs, 1000 * c_nMs + 120 * c_nMs);
    EXPECT_GE(reader.Chunks()[c].nLastMonoNs, 1000 * c_nMs + 120 * c_nMs);
    // The last frame is stamped 1290 ms; 1300 ms lies after it, so there is no next frame to find.
    EXPECT_EQ(reader.FindChunkByTime(1000 * c_nMs + 300 * c_nMs), reader.Chunks().size());
}

// A writer killed after some chunks, and cut at a point inside the next.
struct SCut {
    char const* name;
    int cutInto;  // bytes of the next record left in the file (-1: none; -2: half of it)
};

class RecordingKilledWriter : public ::testing::TestWithParam<SCut> {};

// Expects that everything before the cut plays, and that the bytes after the last whole chunk are
// counted and not reported as an error of Open.
TEST_P(RecordingKilledWriter, PlaysUpToTheLastWholeChunkAndSaysHowMuchWasCut)
{
    TempFile file(GetParam().name);
    SWritten w = WriteRecording(file, 24, 800, true, true);
    // Five chunks are needed because the half cut below takes the length of the fourth from the
    // offset of the fifth.
    ASSERT_GE(w.chunks.size(), 5u);
    std::vector<uint8_t> whole = file.Bytes();
    ASSERT_GE(w.chunks.size(), 4u);
    // Keep three chunks, then `cutInto` bytes of the fourth.
    const uint64_t end = w.chunks[3].nOffset;
    const int cut = GetParam().cutInto;
    // With -1 the max gives 0 and the file ends exactly at a chunk boundary; with 10 it ends ten
    // bytes into the fourth chunk; with -2 it ends halfway between the offsets of the fourth and
    // fifth.
    const uint64_t keep =
        end + (cut == -2 ? (w.chunks[4].nOffset - end) / 2 : static_cast<uint64_t>(std::max(0, cut)));
    file.Write(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(keep)));

    CKoRecordingReader reader;
    ASSERT_EQ(reader.Open(file.c_str()), 0);
    // Holds for the cut at a boundary too: no bytes are lost in a partial record there, but
    // without a closing record the file still counts as not closed.
    EXPECT_FALSE(reader.IsClosed());
    EXPECT_EQ(reader.Chunks().size(), 3u);
    EXPECT_EQ(reader.CutBytes(), keep - end);
    // Frames are numbered from 0, so the first number in the fourth chunk is also the count of
    // frames in the three before it.
    const uint64_t frames = w.chunks[3].nFirstFrame;
    EXPECT_EQ(reader.FrameCount(), frames);
    ExpectFrames(reader, w, frames);
}

// The cuts fall at growing depth: none of the next record, a few bytes of it, somewhat more, and
// half, so the reader meets the end of the file at different stages of reading a record.
INSTANTIATE_TEST_SUITE_P(Recording, RecordingKilledWriter,
                         ::testing::Values(SCut{"after_a_chunk", -1}, SCut{"inside_a_header", 10},
                                           SCut{"inside_a_summary", 40}, SCut{"inside_the_frames", -2}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(RecordingFile, ClosedFileCutInItsIndexFallsBackToWalking)
{
    TempFile file("cut_index");
    SWritten w = WriteRecording(file, 12, 400, true, true);
    std::vector<uint8_t> bytes = file.Bytes();
    bytes.resize(bytes.size() - 70);  // the closing record and part of the index
    file.Write(bytes);
    CKoRecordingReader reader;
    ASSERT_EQ(reader.Open(file.c_str()), 0);
    // The end of the file no longer leads to the index, so the reader has to find the chunks from
    // the front. All twelve frames are still there, as the cut took nothing from the chunks.
    EXPECT_FALSE(reader.UsedIndex());
    EXPECT_EQ(reader.FrameCount(), 12u);
    // What is left of the index is an incomplete record and counts as cut, although no frame was
    // lost.
    EXPECT_GT(reader.CutBytes(), 0u);
    ExpectFrames(reader, w, 12);
}

// A byte flipped in a chunk: its body (found through the index, reported when
// read) or its record header (found while walking a killed writer's file).
TEST(RecordingFile, DamagedChunkBodyIsReportedWithItsOffsetAndSkipped)
{
    TempFile file("damaged_body");
    SWritten w = WriteRecording(file, 20, 600, true, true);
    ASSERT_GE(w.chunks.size(), 4u);
    std::vector<uint8_t> bytes = file.Bytes();
    // XOR with a nonzero value always changes the byte, whatever it held, so the damage doesn't
    // depend on what the compressor wrote.
    bytes[w.chunks[1].nOffset + 24 + 40] ^= 0x5A;
    file.Write(bytes);

    CKoRecordingReader reader;
    ASSERT_EQ(reader.Open(file.c_str()), 0);
    // The index is intact, so Open lists the damaged chunk like the others. The damage shows only
    // when the chunk is read and its checksum is compared.
    ASSERT_EQ(reader.Chunks().size(), w.chunks.size());
    SKoRecordingChunkFrames chunk;
    EXPECT_EQ(reader.ReadChunk(1, chunk), c_nKoRecordingChunkDamaged);
    // The chunk object must come back empty, so that a caller who overlooks the status finds no
    // damaged frames in it.
    EXPECT_TRUE(chunk.Frames.empty());
    auto damage = reader.Damage();
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_EQ(damage[0].nOffset, w.chunks[1].nOffset);
    EXPECT_EQ(damage[0].Reason, "chunk checksum mismatch");
    // The chunks around it are intact.
    ASSERT_EQ(reader.ReadChunk(0, chunk), 0);
    ASSERT_EQ(reader.ReadChunk(2, chunk), 0);
    // The index keeps the numbers of the later frames, so skipping chunk 1 doesn't shift them.
    // This differs from a walked file, tested below, where frames are counted as they are found.
    EXPECT_EQ(chunk.Frames[0].nNumber, w.chunks[2].nFirstFrame);
    EXPECT_EQ(0, std::memcmp(chunk.FrameBytes(0), w.frames[w.chunks[2].nFirstFrame].data(), 600));
    // Reading it again does not report it twice.
    EXPECT_EQ(reader.ReadChunk(1, chunk), c_nKoRecordingChunkDamaged);
    EXPECT_EQ(reader.Damage().size(), 1u);
}

TEST(RecordingFile, DamagedChunkHeaderInAWalkedFileIsSkippedToTheNextRecord)
{
    TempFile file("damaged_header");
    SWritten w = WriteRecording(file, 20, 600, true, true);
    ASSERT_GE(w.chunks.size(), 5u);
    std::vector<uint8_t> bytes = file.Bytes();
    // Ends the file at the start of the fifth chunk, so chunks 0 to 3 stay whole and the reader is
    // forced to walk.
    bytes.resize(w.chunks[4].nOffset);  // a killed writer: no index
    bytes[w.chunks[2].nOffset + 9] ^= 0x01;  // the stored length
    file.Write(bytes);

    CKoRecordingReader reader;
    ASSERT_EQ(reader.Open(file.c_str()), 0);
    auto damage = reader.Damage();
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_EQ(damage[0].nOffset, w.chunks[2].nOffset);
    // The stored length can't be relied on to reach the next record, so the reader has to find
    // that record itself. The skipped range must end exactly where chunk 3 begins.
    EXPECT_EQ(damage[0].nLength, w.chunks[3].nOffset - w.chunks[2].nOffset);
    ASSERT_EQ(reader.Chunks().size(), 3u);
    EXPECT_EQ(reader.Chunks()[2].nOffset, w.chunks[3].nOffset);
    // Frames are numbered by what was found; their bytes are chunk 3's.
    SKoRecordingChunkFrames chunk;
    ASSERT_EQ(reader.ReadChunk(2, chunk), 0);
    EXPECT_EQ(0, std::memcmp(chunk.FrameBytes(0), w.frames[w.chunks[3].nFirstFrame].data(), 600));
    // Chunks 0 and 1 plus chunk 3. If each chunk held four frames, the first numbers would be 8,
    // 12 and 16 for chunks 2, 3 and 4, and the count 16 - 12 + 8 = 12.
    EXPECT_EQ(reader.FrameCount(), w.chunks[4].nFirstFrame - w.chunks[3].nFirstFrame + w.chunks[2].nFirstFrame);
}

// Files that are no recording, or one this library cannot read.
struct SBadFile {
    char const* name;
    int status;
    std::vector<uint8_t> (*make)(std::vector<uint8_t> good);
};

class RecordingBadFile : public ::testing::TestWithParam<SBadFile> {};

TEST_P(RecordingBadFile, GivesAClearStatusAndNothingElse)
{
    TempFile file(GetParam().name);
    WriteRecording(file, 6, 300, true, true);
    // The good bytes are read in full before Write truncates the file, as the argument is
    // evaluated before the call.
    file.Write(GetParam().make(file.Bytes()));
    CKoRecordingReader reader;
    EXPECT_EQ(reader.Open(file.c_str()), GetParam().status);
    EXPECT_TRUE(reader.Chunks().empty());
}

// The cases follow the file from its front. Cut to 12 bytes it is no recording; cut to 16 it is
// accepted as one but its head is reported damaged. So the first 16 bytes decide what the file is,
// and the offsets 16 + 24 + n reach past them into the head record.
INSTANTIATE_TEST_SUITE_P(
    Recording, RecordingBadFile,
    ::testing::Values(
        SBadFile{"empty", c_nKoRecordingNotARecording, [](std::vector<uint8_t>) { return std::vector<uint8_t>(); }},
        SBadFile{"short_preamble", c_nKoRecordingNotARecording,
                 [](std::vector<uint8_t> g) { g.resize(12); return g; }},
        SBadFile{"png_file", c_nKoRecordingNotARecording,
                 [](std::vector<uint8_t> g) {
                     const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
                     // Only the first eight bytes are replaced and the rest stays a good
                     // recording, so the refusal must come from these bytes alone.
                     std::memcpy(g.data(), png, 8);
                     return g;
                 }},
        SBadFile{"newer_major_version", c_nKoRecordingNewerVersion,
                 [](std::vector<uint8_t> g) { g[8] = 2; return g; }},
        SBadFile{"head_checksum", c_nKoRecordingHeadDamaged,
                 [](std::vector<uint8_t> g) { g[16 + 24 + 100] ^= 1; return g; }},
        SBadFile{"head_cut", c_nKoRecordingHeadDamaged, [](std::vector<uint8_t> g) { g.resize(16 + 24 + 500); return g; }},
        SBadFile{"head_record_missing", c_nKoRecordingHeadDamaged, [](std::vector<uint8_t> g) { g.resize(16); return g; }}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(RecordingFile, NewerMinorVersionWithALongerHeadIsRead)
{
    // A later minor version appends fixed fields to the head: the settings
    // are found after the size the file states.
    SKoRecordingHeadInfo head = TestHead();
    std::vector<uint8_t> body = KoEncodeRecordingHead(head);
    // Cuts the encoded body at the end of the fixed part and puts 16 filler bytes between it and
    // the settings, as a longer head would have.
    std::vector<uint8_t> longer(body.begin(), body.begin() + sizeof(SKoRecordingHead));
    longer.insert(longer.end(), 16, 0xAB);
    longer.insert(longer.end(), body.begin() + sizeof(SKoRecordingHead), body.end());
    const uint32_t size = sizeof(SKoRecordingHead) + 16;
    // The first four bytes of the body hold the size of the fixed part. A decoder that used its
    // own sizeof instead would take the 0xAB filler for settings.
    std::memcpy(longer.data(), &size, 4);
    SKoRecordingHeadInfo out;
    ASSERT_TRUE(KoDecodeRecordingHead(longer.data(), longer.size(), out));
    uint32_t expose[2] = {0, 0};
    ASSERT_TRUE(out.GetWords(c_nKoSettingExpose, expose, 2));
    EXPECT_EQ(expose[0], 1u);
    // Settings announced beyond the body are refused.
    longer.resize(longer.size() - 1);
    EXPECT_FALSE(KoDecodeRecordingHead(longer.data(), longer.size(), out));
}

TEST(RecordingFile, MissingFileIsAnIoError)
{
    CKoRecordingReader reader;
    // The directory doesn't exist, so the file can be neither read nor created, and reader and
    // writer must both give the same status.
    EXPECT_EQ(reader.Open("/nonexistent/dir/x.tsr"), c_nKoRecordingIoError);
    CKoRecordingWriter writer;
    EXPECT_EQ(writer.Open("/nonexistent/dir/x.tsr", TestHead()), c_nKoRecordingIoError);
    // The failed Open must leave the writer unopened, and a frame added after it is refused with a
    // status of its own.
    EXPECT_EQ(writer.AddFrame(0, 0, nullptr, 0), c_nKoRecordingNotOpen);
}

TEST(RecordingFileInterface, FramesInOrderSeekAndBadFile)
{
    TempFile file("public_reader");
    SWritten w = WriteRecording(file, 15, 700, true, true);
    IKoRecordingFile* rec = nullptr;
    ASSERT_EQ(KoOpenRecording(file.c_str(), &rec), 0);
    SKoRecordingFileInfo info;
    rec->GetInfo(info);
    EXPECT_EQ(info.nFrameCount, 15u);
    EXPECT_EQ(info.bClosed, 1u);
    EXPECT_EQ(info.nDroppedFrames, 3u);
    EXPECT_EQ(rec->GetHead()->RightROI.nX, 30);
    uint32_t expose[2];
    EXPECT_EQ(rec->GetSetting(c_nKoSettingExpose, expose, 2), 0);
    // TestHead sets only the exposure words. A setting that was never recorded has its own status,
    // so a host can tell it from one whose value is zero.
    EXPECT_EQ(rec->GetSetting(c_nKoSettingGap, expose, 1), c_nKoRecordingNotRecorded);
    SKoRecordedFrame frame;
    for (uint64_t n = 0; n < 15; ++n) {
        ASSERT_EQ(rec->NextFrame(frame), 0);
        EXPECT_EQ(frame.nNumber, n);
        ASSERT_EQ(frame.nLength, 700u);
        EXPECT_EQ(0, std::memcmp(frame.pData, w.frames[n].data(), 700));
    }
    // The end is a status and not an error, and it doesn't use up the reader: the seek below moves
    // back from here and reading goes on.
    EXPECT_EQ(rec->NextFrame(frame), c_nKoRecordingEnd);
    // SeekFrame only sets the position; the next NextFrame then delivers frame 7 itself and not
    // the one after it.
    ASSERT_EQ(rec->SeekFrame(7), 0);
    ASSERT_EQ(rec->NextFrame(frame), 0);
    EXPECT_EQ(frame.nNumber, 7u);
    EXPECT_EQ(rec->SeekFrame(15), c_nKoRecordingEnd);
    KoSafeRelease(&rec);

    // 40 bytes are more than the 16 at the front of a recording, so the file is refused for its
    // content and not for being too short.
    file.Write(std::vector<uint8_t>(40, 0));
    EXPECT_EQ(KoOpenRecording(file.c_str(), &rec), c_nKoRecordingNotARecording);
    EXPECT_EQ(rec, nullptr);
}
