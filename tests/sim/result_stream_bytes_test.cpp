// The result stream sends each frame from one encoding made at the start of
// detection, with its unique id, stamp and index patched in: the bytes must
// be those of the frame built whole for that frame number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/model/detect_payloads.h"
#include "sim/model/detection_model.h"
#include "sim/model/result_stream.h"
#include "sim/raw_host.h"
#include "sim/sim.h"

namespace {

using tarsasim::ReceivedFrame;
using tarsasim::StreamConfig;
using tarsasim::Triple;

// One row of the parameter table. The name also becomes the end of the test's name, so it has to
// be unique and made of letters, digits or underscores.
struct SBytesCase {
    char const* name;
    bool marker;
    uint32_t markerWord;
    bool images;
};

class StreamBytes : public ::testing::TestWithParam<SBytesCase> {};

TEST_P(StreamBytes, EveryFrameIsTheFrameBuiltWhole)
{
    SBytesCase const& c = GetParam();
    tarsasim::Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    simtest::RawHost host;
    ASSERT_TRUE(host.Connect(sim.Address()));
    StreamConfig config;
    config.framesPerSecond = 0;
    config.maxFrames = 24;
    config.marker = c.marker;
    config.markerWord = c.markerWord;
    config.images = c.images;
    // Frame 11 is the first after the wrap (4085 + 11 = 4096), which leaves 13 of the 24 frames
    // behind it.
    config.firstFrameIndex = 4085;  // the index wraps at 4096 within the run
    config.stampEvents = {{5, 7777}, {9, -3000}};
    // 24 frames make four cycles of six.
    config.scene.cycleFrames = 6;  // both shapes, several times
    config.scene.boxFrames = 2;
    tarsasim::ResultStream stream(sim);
    stream.Configure(config);
    ASSERT_TRUE(host.SendRequest({8, 7, 3}, 1, {1, 0, 0, 0}));

    std::vector<ReceivedFrame> results;
    // The three extra frames are the acknowledgement, begin and end of the start command. Results
    // are picked out by their triple, so it does not matter how they mix with that exchange.
    for (ReceivedFrame const& f : host.ReadFrames(3 + config.maxFrames, 20000)) {
        if (f.frame.triple() == Triple{5, 6, 4}) {
            results.push_back(f);
        }
    }
    ASSERT_EQ(results.size(), config.maxFrames);

    const tarsasim::LaserScene scene = tarsasim::MakeScene(sim.State(), config.scene);
    // Built from the same state and scene settings as the stream, so that the expected payloads
    // can be computed apart from it.
    tarsasim::EncodedImages images[2];
    if (c.images) {
        // Index 0 is the scene without the box and index 1 with it, so the bool from BoxAt selects
        // the pair below. Without images both entries stay as default-constructed.
        images[0] = tarsasim::EncodeSceneImages(scene, false, config.jpegQuality);
        images[1] = tarsasim::EncodeSceneImages(scene, true, config.jpegQuality);
    }
    for (uint64_t n = 0; n < results.size(); ++n) {
        tarsasim::LaserLeader leader;
        leader.marker = c.marker;
        leader.markerWord = c.markerWord;
        leader.stamp = tarsasim::ResultStream::RawStamp(config, n);
        leader.frameIndex = tarsasim::ResultStream::RawFrameIndex(config, n);
        const bool box = scene.BoxAt(n);
        const std::vector<uint8_t> payload =
            tarsasim::LaserPayload(leader, scene.Profile(box), images[box].left, images[box].right);
        // The stamp serves twice, inside the payload and as the frame's unique id. Comparing whole
        // frames therefore catches a patch missing from either place.
        EXPECT_EQ(results[n].bytes, tarsasim::EncodeFrame(tarsasim::MakeFrame({5, 6, 4}, leader.stamp, payload)))
            << "frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamBytes,
                         ::testing::Values(SBytesCase{"MarkerWithTimeWords", true, 0x01000000u, false},
                                           SBytesCase{"MarkerWithTimeWordsAndImages", true, 0x02000000u, true},
                                           SBytesCase{"MarkerWithoutTimeWords", true, 0x01000003u, false},
                                           SBytesCase{"NoMarker", false, 0x01000000u, false}),
                         [](::testing::TestParamInfo<SBytesCase> const& info) { return info.param.name; });

}  // namespace
