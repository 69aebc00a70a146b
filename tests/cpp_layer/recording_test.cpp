// Recordings through the C++ layer: a simulated device's stream recorded
// with tarsa::recorder and read back with tarsa::recording must give the
// live profiles (points, pixels, images, frame indices, stamps); files that
// are no recording are refused with the library's status.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tarsa/sim/simulator.h"
#include "tarsa/tarsa.hpp"

namespace {

using std::chrono::milliseconds;

// Gives a test its own file name under /tmp and removes the file when the scope ends. An object
// must therefore outlive the recorder and the recordings that use its path.
class TempPath {
public:
    explicit TempPath(char const* tag)
    {
        char name[] = "/tmp/tarsa-cpprec-XXXXXX";
        // mkstemp fills in the X's and creates the file, which reserves the name. The descriptor
        // is closed because just the name is needed.
        const int fd = mkstemp(name);
        if (fd >= 0) {
            close(fd);
        }
        m_path = std::string(name) + "-" + tag;
        // The empty file moves along to the tagged name, so path() exists before a test has
        // written anything to it.
        std::rename(name, m_path.c_str());
    }
    ~TempPath() { std::remove(m_path.c_str()); }
    std::string const& path() const { return m_path; }

private:
    std::string m_path;
};

// What a host can read from a profile, as bytes.
std::vector<uint8_t> Digest(tarsa::profile const& p)
{
    std::vector<uint8_t> d;
    auto add = [&d](void const* data, std::size_t n) {
        auto const* b = static_cast<uint8_t const*>(data);
        d.insert(d.end(), b, b + n);
    };
    // Both the plain and the raw index and stamp go in, so a difference in either pair shows up in
    // the comparison.
    const uint64_t numbers[4] = {p.frame_index(), p.device_stamp(), p.raw_frame_index(), p.raw_device_stamp()};
    add(numbers, sizeof(numbers));
    if (p.size() > 0) {
        add(p.points().data(), p.points().size() * sizeof(SKoNL3DPosition));
        add(p.pixels().data(), p.pixels().size() * sizeof(SKoNL2DPosition));
    }
    for (tarsa::image const* image : {&p.left_image(), &p.right_image()}) {
        // The shape goes in before the pixels, so two images with the same bytes but different
        // sizes still differ. An empty image adds its shape and no rows.
        const int shape[3] = {image->width(), image->height(), image->channels()};
        add(shape, sizeof(shape));
        for (int y = 0; y < image->height(); ++y) {
            // Rows are fetched one at a time, so nothing here relies on them lying next to each
            // other in memory.
            add(image->row(y), static_cast<std::size_t>(image->width() * image->channels()));
        }
    }
    return d;
}

// The name serves twice: as the tag of the temporary file and as the suffix of the generated test
// name.
struct RecordCase {
    char const* name;
    bool images;
    bool compress;
};

class CppRecording : public ::testing::TestWithParam<RecordCase> {};

// Digests are taken from the live profiles and compared after the device is gone, so the second
// half can draw on nothing but the file.
TEST_P(CppRecording, ReadsBackEveryLiveProfile)
{
    RecordCase const& c = GetParam();
    const int frames = 30;
    tarsa::simulator_options o;
    o.frames_per_second = 400;
    // A finite stream lets the test take each profile that is sent, so the recording should hold
    // the same 30 and no more.
    o.max_frames = frames;
    o.stream_images = c.images;
    tarsa::simulator sim(o);
    TempPath file(c.name);

    std::vector<std::vector<uint8_t>> live;
    std::vector<uint64_t> indices;
    tarsa::device_record recorded;
    {
        // The inner scope ends the queue, the recorder and the device, in that order, before the
        // file is opened for reading.
        tarsa::device dev(sim.address());
        SKoRecordingOptions options{};
        options.nSize = sizeof(options);
        options.bNoCompress = c.compress ? 0 : 1;
        options.nChunkKBytes = 64;  // several chunks
        // The recorder is attached before the stream starts, so that the first frame is in the
        // file too.
        tarsa::recorder rec(dev, file.path(), &options);
        tarsa::stream_options so;
        so.capacity = 4096;
        tarsa::frame_queue q = dev.stream(so);
        for (int i = 0; i < frames; ++i) {
            tarsa::profile p = q.wait(milliseconds(5000));
            live.push_back(Digest(p));
            indices.push_back(p.frame_index());
        }
        EXPECT_EQ(q.stop(), 0);
        EXPECT_EQ(rec.stop(), 0);
        EXPECT_EQ(rec.stats().nFramesDropped, 0u);
        recorded = dev.info();
    }
    ASSERT_EQ(live.size(), static_cast<std::size_t>(frames));

    tarsa::recording r(file.path());
    EXPECT_EQ(r.record().identifier, recorded.identifier);
    EXPECT_EQ(r.record().address, recorded.address);
    // The count may exceed the number of profiles; the loop below checks that exactly the live
    // ones come out.
    EXPECT_GE(r.frame_count(), static_cast<uint64_t>(frames));
    std::size_t i = 0;
    for (tarsa::profile const& p : r) {
        // Must stop the test rather than just report, since live[i] and indices[i] would be read
        // past their ends.
        ASSERT_LT(i, live.size()) << "more profiles than the live stream had";
        EXPECT_EQ(p.frame_index(), indices[i]) << "profile " << i;
        EXPECT_EQ(p.size(), 2048u);
        EXPECT_EQ(p.left_image().empty(), !c.images);
        // Compared inside EXPECT_TRUE so that a failure prints the profile number instead of two
        // long byte vectors.
        EXPECT_TRUE(Digest(p) == live[i]) << "profile " << i << " differs";
        ++i;
    }
    // Catches a recording that ends early, which the checks inside the loop cannot see.
    EXPECT_EQ(i, live.size());
    // Once over, it stays over.
    EXPECT_FALSE(r.next().has_value());
    EXPECT_EQ(r.state().bFinished, 1u);
}

INSTANTIATE_TEST_SUITE_P(Record, CppRecording,
                         ::testing::Values(RecordCase{"compressed", false, true}, RecordCase{"plain", false, false},
                                           RecordCase{"images", true, true}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(CppRecordingClose, ClosingWithAFullQueueDoesNotHang)
{
    // With room for one profile the playback waits in the receiver; closing
    // must wake it before stopping it.
    tarsa::simulator_options o;
    o.frames_per_second = 0;
    o.max_frames = 50;
    tarsa::simulator sim(o);
    TempPath file("close");
    {
        tarsa::device dev(sim.address());
        tarsa::recorder rec(dev, file.path());
        // Declared after the recorder, so it is destroyed first: the stream ends before the
        // recorder, and the recorder before the device.
        tarsa::frame_queue q = dev.stream();
        for (int i = 0; i < 50; ++i) {
            q.wait(milliseconds(5000));
        }
    }
    // One profile is taken and one fits in the queue, so most of the 50 are still to come when the
    // recording is closed.
    tarsa::recording r(file.path(), 1);
    ASSERT_TRUE(r.next().has_value());
    std::this_thread::sleep_for(milliseconds(50));  // the playback fills the queue and waits
    tarsa::recording moved(std::move(r));
    // The right side is built first, so two recordings have the same file open until the
    // assignment closes the older one, whose playback had been moved here while waiting.
    moved = tarsa::recording(file.path(), 1);  // closes the first one
    ASSERT_TRUE(moved.next().has_value());
}

struct BadFile {
    char const* name;
    char const* content;  // null: no file at all
    int status;
};

class CppRecordingBadFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(CppRecordingBadFile, IsRefusedWithItsStatus)
{
    BadFile const& b = GetParam();
    TempPath file(b.name);
    if (b.content != nullptr) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is opened below.
        std::ofstream(file.path(), std::ios::binary) << b.content;
    } else {
        // TempPath has already created an empty file, which would not count as a missing one.
        std::remove(file.path().c_str());
    }
    try {
        tarsa::recording r(file.path());
        // FAIL() returns from the test, so an opened file cannot pass by skipping the catch block.
        FAIL() << "opened";
    } catch (tarsa::error const& e) {
        EXPECT_EQ(e.code(), b.status) << e.what();
        EXPECT_EQ(e.name(), tarsa::status_name(b.status));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Record, CppRecordingBadFile,
    ::testing::Values(BadFile{"missing", nullptr, c_nKoRecordingIoError},
                      BadFile{"text", "solid,0,0,0\nthis is no recording at all, but long enough to read a head\n",
                              c_nKoRecordingNotARecording}),
    [](auto const& info) { return std::string(info.param.name); });

}  // namespace
