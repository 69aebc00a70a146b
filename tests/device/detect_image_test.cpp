// Images against the simulated device: the single image request, capture,
// image payloads that do not fit, and the agreement between the simulated
// profile and the simulated images through the library's projection.
#include "device/detect_fixture.h"
#include "device/log_capture.h"

namespace {

// Takes a pixel in full sensor coordinates and reads it from a surface that covers only a region,
// by subtracting the surface's origin first. With origin (64, 100), pixel (70, 103) becomes column
// 6 of row 3, at byte 3 * stride + 6 * channels. Only the first channel is read.
uint8_t PixelAt(IKoSurface* surface, SKoNL2DPoint const& pixel)
{
    const SKoNL2DPoint origin = surface->GetOrigin();
    const int32_t x = pixel.x - origin.x;
    const int32_t y = pixel.y - origin.y;
    // A pixel outside the region reads as 0, so the scene test counts it as dark and fails instead
    // of reading past the buffer.
    if (x < 0 || y < 0 || x >= surface->GetWidth() || y >= surface->GetHeight()) {
        return 0;
    }
    return surface->GetData()[static_cast<size_t>(y) * static_cast<size_t>(surface->GetStride()) +
                              static_cast<size_t>(x) * static_cast<size_t>(surface->GetChannels())];
}

}  // namespace

TEST_F(DetectTest, GetImageDecodesBothEyesAtTheirRegions)
{
    // The region words are x, width, y, height: {40, 640, 30, 480} must come back as origin (40,
    // 30) and size 640 x 480. The eyes get different origins so that swapped regions would show.
    m_sim.UpdateState([](tarsasim::DeviceState& s) {
        s.leftRegion.words = {{40, 640, 30, 480}};
        s.rightRegion.words = {{8, 640, 20, 480}};
    });
    ASSERT_NE(CreateAndOpen(), nullptr);
    IKoSurface* left = nullptr;
    IKoSurface* right = nullptr;
    ASSERT_EQ(m_pTarsa->GetImage(&left, &right, 5000), 0);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(left->GetWidth(), 640);
    EXPECT_EQ(left->GetHeight(), 480);
    EXPECT_EQ(left->GetOrigin().x, 40);
    EXPECT_EQ(left->GetOrigin().y, 30);
    EXPECT_EQ(right->GetOrigin().x, 8);
    EXPECT_EQ(right->GetOrigin().y, 20);
    // The request carries the transfer image quality (2 by default).
    auto requests = SentFrames(1, 10, 3);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].frame.payload, Words({2}));
    // The request hands out references that belong to the caller.
    KoSafeRelease(&left);
    KoSafeRelease(&right);
    EXPECT_EQ(m_pTarsa->PeekHeldBlocks().pImage, nullptr);  // taken by the request
}

TEST_F(DetectTest, GetImageWithoutAnImageFrame)
{
    ASSERT_NE(CreateAndOpen(), nullptr);
    // Replaces the simulator's answer to the image request with an empty reply, so the command
    // completes without delivering an image.
    m_sim.SetHandler({1, 10, 3}, [](tarsasim::DeviceState&, tarsasim::Frame const&) { return tarsasim::CommandReply{}; });
    IKoSurface* left = nullptr;
    IKoSurface* right = nullptr;
    EXPECT_EQ(m_pTarsa->GetImage(&left, &right, 5000), c_nKoInvalidArgument);
    // A null output pointer gives the same code as a reply without an image.
    EXPECT_EQ(m_pTarsa->GetImage(nullptr, &right, 5000), c_nKoInvalidArgument);
    EXPECT_EQ(left, nullptr);
}

// The payload is the raw body of the image reply: a length word and the left image's bytes, then a
// length word and the right image's bytes.
struct ImagePayloadCase {
    char const* name;
    std::vector<uint8_t> payload;
};

class DetectImagePayloadTest : public DetectTest, public ::testing::WithParamInterface<ImagePayloadCase> {};

// Lengths that point past the payload are refused before any image byte is
// read; the outputs stay as they were.
TEST_P(DetectImagePayloadTest, LengthsThatDoNotFitAreRejected)
{
    std::vector<uint8_t> payload = GetParam().payload;
    // The stored bytes are sent in place of the images the simulator would draw.
    m_sim.UpdateState([&](tarsasim::DeviceState& s) { s.values["image.payload"] = payload; });
    ASSERT_NE(CreateAndOpen(), nullptr);
    // Capturing begins after the open, so the count below covers the image request alone.
    CLogCapture log;
    IKoSurface* left = nullptr;
    IKoSurface* right = nullptr;
    EXPECT_EQ(m_pTarsa->GetImage(&left, &right, 5000), c_nKoParseDataLengthError);
    EXPECT_EQ(left, nullptr);
    EXPECT_EQ(right, nullptr);
    EXPECT_EQ(log.CountExact("ParseData Length Error", 1), 1);
}

// The first argument is taken by value and extended, so the caller's vector stays unchanged.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, std::vector<uint8_t> const& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The cases break the layout at each step: no full first word, 100 bytes claimed with 20 present,
// a left image that uses up the payload so no second word follows, 9 bytes claimed with 3 present.
// The huge lengths target the arithmetic: 0xFFFFFFFF added to offset 8 wraps to 7 in 32 bits,
// which would look as if it fitted the 8-byte payload. The names become part of the test names, so
// they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Payloads, DetectImagePayloadTest,
    ::testing::Values(ImagePayloadCase{"Empty", {}}, ImagePayloadCase{"ShortFirstLength", {1, 0}},
                      ImagePayloadCase{"LeftPastTheEnd", Concat(Words({100}), std::vector<uint8_t>(20, 0xFF))},
                      ImagePayloadCase{"LeftHuge", Concat(Words({0xFFFFFFF0u}), Words({0, 0}))},
                      ImagePayloadCase{"NoSecondLength", Concat(Words({4}), Words({0x11111111u}))},
                      ImagePayloadCase{"RightPastTheEnd", Concat(Words({0}), Concat(Words({9}), {1, 2, 3}))},
                      ImagePayloadCase{"RightHuge", Concat(Words({0}), Words({0xFFFFFFFFu}))}),
    [](::testing::TestParamInfo<ImagePayloadCase> const& info) { return std::string(info.param.name); });

// An image reply whose image cannot be decoded, or claims more pixels than the
// device's resolution allows, is a failure (it used to return 0 with no
// image), and nothing of its size is allocated.
TEST_F(DetectTest, GetImageOfAnImageItCannotDecodeFails)
{
    const std::vector<uint8_t> bomb = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
        0x52, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0xe1,
        0x17, 0xfc, 0xa3, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60,
        0xa0, 0x10, 0x00, 0x00, 0x00, 0x41, 0x00, 0x01, 0x16, 0x88, 0xe0, 0x62};
    const std::vector<uint8_t> junk = {1, 2, 3, 4, 5};
    for (auto const& image : {bomb, junk}) {
        // The length word is the image's true size and the right length is 0, so the length checks
        // pass and the failure has to come from decoding.
        std::vector<uint8_t> payload = Concat(Words({static_cast<uint32_t>(image.size())}), image);
        payload = Concat(payload, Words({0}));
        m_sim.UpdateState([&](tarsasim::DeviceState& s) { s.values["image.payload"] = payload; });
        // The device is opened on the first pass only; the second pass just changes what the
        // simulator answers.
        if (m_pTarsa == nullptr) {
            ASSERT_NE(CreateAndOpen(), nullptr);
        }
        IKoSurface* left = nullptr;
        IKoSurface* right = nullptr;
        EXPECT_EQ(m_pTarsa->GetImage(&left, &right, 5000), c_nKoImageNotDecoded);
        EXPECT_EQ(left, nullptr);
        EXPECT_EQ(right, nullptr);
    }
}

TEST_F(DetectTest, CaptureStreamsImagesUntilStopped)
{
    ASSERT_NE(CreateAndOpen(), nullptr);
    IKoSurface* left = nullptr;
    IKoSurface* right = nullptr;
    EXPECT_EQ(m_pTarsa->GetCaptureImage(&left, &right, 100), c_nKoNotCapturing);

    // The current configuration is read, changed and put back, so the stream's other settings keep
    // their values.
    tarsasim::StreamConfig config = m_stream->Config();
    config.captureFramesPerSecond = 50;
    m_stream->Configure(config);
    ASSERT_EQ(m_pTarsa->StartCapture(), 0);
    // Capture sets the same state as automatic detection, which is why StartDetect is refused
    // below.
    EXPECT_TRUE(m_pTarsa->IsAutoDetecting());
    ASSERT_EQ(SentFrames(1, 4, 3).size(), 1u);
    // Several images in a row show that the stream goes on after the first. Each call hands out
    // new references, released before the pointers are reused.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(m_pTarsa->GetCaptureImage(&left, &right, 5000), 0) << i;
        ASSERT_NE(left, nullptr);
        ASSERT_NE(right, nullptr);
        EXPECT_EQ(left->GetWidth(), 1280);
        KoSafeRelease(&left);
        KoSafeRelease(&right);
    }
    // Refused while capturing, as while detecting.
    EXPECT_EQ(m_pTarsa->StartDetect(0), c_nKoAutoDetecting);
    ASSERT_EQ(m_pTarsa->StopCapture(), 0);
    EXPECT_FALSE(m_pTarsa->IsAutoDetecting());
    // Stopping also drops the image block the device held, so no old frame is left for a later
    // request.
    EXPECT_EQ(m_pTarsa->PeekHeldBlocks().pImage, nullptr);
    EXPECT_EQ(m_pTarsa->GetCaptureImage(&left, &right, 100), c_nKoNotCapturing);
}

TEST_F(DetectTest, FailedCaptureStartLeavesTheDeviceIdle)
{
    ASSERT_NE(CreateAndOpen(), nullptr);
    // One execution of the capture command answers -5. StartCapture must return that status
    // unchanged and clear the detecting state, or later detections would be refused as already
    // running.
    tarsasim::CommandScript fail;
    fail.statuses = {-5};
    fail.times = 1;
    m_sim.SetScript({1, 4, 3}, fail);
    EXPECT_EQ(m_pTarsa->StartCapture(), -5);
    EXPECT_FALSE(m_pTarsa->IsAutoDetecting());
}

// The profile the simulator sends and the images it draws agree through the
// library's projection: every decoded point's pixels lie on the bright line
// of the decoded images, with regions away from the origin and a fixed
// disparity.
struct SceneCase {
    char const* name;
    // Region words in the order x, width, y, height: {64, 1024, 100, 800} starts at (64, 100) and
    // is 1024 wide and 800 high.
    std::array<int32_t, 4> left;
    std::array<int32_t, 4> right;
    uint32_t fixedDisparity;
    // Adds a box to the scene and decides which nearest depth is expected.
    bool box;
};

class DetectSceneTest : public DetectTest, public ::testing::WithParamInterface<SceneCase> {};

TEST_P(DetectSceneTest, ProjectedPointsLandOnTheDrawnLine)
{
    SceneCase const& c = GetParam();
    m_sim.UpdateState([&](tarsasim::DeviceState& s) {
        s.leftRegion.words = c.left;
        s.rightRegion.words = c.right;
        s.identity.fixedDistance = c.fixedDisparity;
        tarsasim::SetStateWord(s, "detect.single_box", c.box ? 1 : 0);
    });
    ASSERT_NE(OpenForLaser(), nullptr);
    IKoDetectResult* result = nullptr;
    ASSERT_EQ(m_pTarsa->Detect(nullptr, 0, &result), 0);
    ASSERT_NE(result, nullptr);
    // Handed to the fixture at once, so that it is released in TearDown even if a later assertion
    // ends the test.
    m_taken.push_back(result);
    // The cast gives another view of the same object and adds no reference, so the one release is
    // enough.
    auto* laser = dynamic_cast<IKoDetectLaserResult*>(result);
    ASSERT_NE(laser, nullptr);
    int count = 0;
    // Both arrays are indexed alike: entry i holds a point's pixels in the two images and its
    // position in space.
    auto* pixels = static_cast<SKoNL2DPosition*>(laser->Get2DResult(KoResultData3DPosition, count));
    auto* points = static_cast<SKoNL3DPosition*>(laser->Get3DResult(KoResultData3DPosition, count));
    ASSERT_EQ(count, 2048);
    IKoSurface* left = nullptr;
    IKoSurface* right = nullptr;
    ASSERT_TRUE(result->GetSurface(&left, &right));
    ASSERT_NE(right, nullptr);

    size_t dark = 0;
    double minZ = 1e9;
    for (int i = 0; i < count; ++i) {
        // Each point is looked up in both eyes, so one point can add 2 to the count.
        dark += PixelAt(left, pixels[i].left) < 128 ? 1 : 0;
        dark += PixelAt(right, pixels[i].right) < 128 ? 1 : 0;
        minZ = std::min(minZ, points[i].z);
    }
    EXPECT_EQ(dark, 0u);
    // A pixel well off the line is dark: the test can fail.
    SKoNL2DPoint off = pixels[count / 2].left;
    off.y += 40;
    EXPECT_LT(PixelAt(left, off), 128);
    // Comparing two booleans checks both directions: with the box some point must be nearer than
    // 599, and without it none may be. The 1.0 leaves room for rounding around the plane at 600.
    EXPECT_EQ(minZ < 600.0 - 1.0, c.box);
    KoSafeRelease(&left);
    KoSafeRelease(&right);
}

// The first scene uses equal regions at the origin and no disparity, so those terms drop out of
// the projection. The second makes them count, with left origin (64, 100), right origin (16, 96)
// and disparity 12.
INSTANTIATE_TEST_SUITE_P(Scenes, DetectSceneTest,
                         ::testing::Values(SceneCase{"Plane", {{0, 1280, 0, 1024}}, {{0, 1280, 0, 1024}}, 0, false},
                                           SceneCase{"BoxInRegions", {{64, 1024, 100, 800}}, {{16, 1100, 96, 800}}, 12,
                                                     true}),
                         [](::testing::TestParamInfo<SceneCase> const& info) { return std::string(info.param.name); });
