// The C++ layer against the in-process simulator over loopback: discovery,
// opening, settings, single detections and their views, typed results and
// detectors, and the errors. Built on the installed surface only (tarsa.hpp
// and tarsa/sim/simulator.h), as a user's test would be.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>
#include <typeinfo>

#include "tarsa/sim/simulator.h"
#include "tarsa/tarsa.hpp"
#include "tarsa/tarsa.h"

namespace {

tarsa::simulator_options Quiet()
{
    tarsa::simulator_options o;
    o.frames_per_second = 0;
    return o;
}

TEST(CppDiscovery, FindsTheSimulatorAskedForByAddressAndOpensItsRecord)
{
    tarsa::simulator_options options;
    options.device_id = "TSIM-CPP-1";
    tarsa::simulator sim(options);
    std::vector<tarsa::device_record> found = tarsa::discover(tarsa::discover_options::only(sim.address()));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].address, sim.address());
    EXPECT_EQ(found[0].identifier, "TSIM-CPP-1");
    EXPECT_EQ(found[0].protocol_version, 3u);
    EXPECT_FALSE(found[0].mac.empty());

    tarsa::device dev(found[0]);
    EXPECT_TRUE(dev.is_open());
    EXPECT_EQ(dev.info().identifier, "TSIM-CPP-1");
}

TEST(CppDiscovery, AnAddressWithoutADeviceGivesNoRecordAndABadCardIsRefused)
{
    tarsa::simulator sim;  // answers only on its own address
    EXPECT_TRUE(tarsa::discover(tarsa::discover_options::only("127.250.250.250")).empty());
    tarsa::discover_options bad;
    bad.cards.push_back(tarsa::network_card{"lo", "device.local", "255.255.255.255"});
    EXPECT_THROW(tarsa::discover(bad), std::invalid_argument);
}

// Every typed setting written is what the device reads back.
TEST(CppDevice, SettingsRoundTrip)
{
    tarsa::simulator sim(Quiet());
    tarsa::device dev(sim.address());

    dev.set_exposure(tarsa::exposure{tarsa::exposure_mode::manual, 1234});
    EXPECT_EQ(dev.exposure().time_us, 1234u);
    EXPECT_EQ(dev.exposure().mode, tarsa::exposure_mode::manual);
    dev.set_exposure(tarsa::exposure{tarsa::exposure_mode::automatic, 50});
    EXPECT_EQ(dev.exposure().mode, tarsa::exposure_mode::automatic);

    dev.set_gain(7);
    EXPECT_EQ(dev.gain(), 7);
    dev.set_frame_rate(45);
    EXPECT_EQ(dev.frame_rate(), 45);
    dev.set_trigger_mode(tarsa::trigger_mode::software);
    EXPECT_EQ(dev.trigger_mode(), tarsa::trigger_mode::software);
    dev.set_thresholds(tarsa::thresholds{12, -3});
    EXPECT_EQ(dev.thresholds().first, 12);
    EXPECT_EQ(dev.thresholds().second, -3);

    tarsa::regions r;
    r.left = tarsa::region{10, 20, 300, 400};
    r.right = tarsa::region{30, 40, 500, 600};
    dev.set_regions(r);
    const tarsa::regions back = dev.regions();
    EXPECT_EQ(back.left.x, 10);
    EXPECT_EQ(back.left.y, 20);
    EXPECT_EQ(back.left.width, 300);
    EXPECT_EQ(back.left.height, 400);
    EXPECT_EQ(back.right.x, 30);
    EXPECT_EQ(back.right.height, 600);
    EXPECT_EQ(dev.q_matrix()[3], -640.0);
}

// The profile's points are the simulator's scene, its pixels project back
// onto the drawn line, and every view outlives the device that delivered it.
TEST(CppDevice, DetectGivesTheScenesPointsAndViewsOutliveTheDevice)
{
    tarsa::simulator_options options = Quiet();
    options.box_in_single_result = true;
    tarsa::simulator sim(options);
    const std::vector<tarsa::simulator_point> scene = sim.single_profile();
    ASSERT_FALSE(scene.empty());

    tarsa::array_view<SKoNL3DPosition> points;
    tarsa::array_view<SKoNL2DPosition> pixels;
    tarsa::image left;
    {
        tarsa::device dev(sim.address());
        tarsa::profile p = dev.detect();
        points = p.points();
        pixels = p.pixels();
        left = p.left_image();
        EXPECT_EQ(p.size(), scene.size());
        dev.close();
        EXPECT_FALSE(dev.is_open());
    }  // device and profile gone
    sim.stop();

    ASSERT_EQ(points.size(), scene.size());
    ASSERT_EQ(pixels.size(), scene.size());
    bool sawBox = false;
    for (std::size_t i = 0; i < scene.size(); ++i) {
        ASSERT_NEAR(points[i].x, scene[i].x, 1e-9) << i;
        ASSERT_NEAR(points[i].y, scene[i].y, 1e-9) << i;
        ASSERT_NEAR(points[i].z, scene[i].z, 1e-9) << i;
        sawBox = sawBox || points[i].z < 600.0 - 50.0;
    }
    EXPECT_TRUE(sawBox);
    // The middle pixel of the line lies on the brightest row of its column.
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left.channels(), 1);
    EXPECT_GE(left.stride(), left.width());
    const SKoNL2DPosition mid = pixels[pixels.size() / 2];
    ASSERT_TRUE(mid.left.x >= 0 && mid.left.x < left.width() && mid.left.y >= 0 && mid.left.y < left.height());
    EXPECT_GT(left.row(mid.left.y)[mid.left.x], 128);
    EXPECT_LT(left.row(0)[mid.left.x], 128);
}

// A profile's pixels are projected on first asking: copies asking from
// several threads at once get one projection: the same array, one pixel pair
// per point.
TEST(CppDevice, CopiesAskingForPixelsAtOnceShareOneProjection)
{
    tarsa::simulator sim(Quiet());
    tarsa::device dev(sim.address());
    const tarsa::profile p = dev.detect();
    ASSERT_GT(p.size(), 0u);
    const int threads = 4;
    std::vector<tarsa::profile> copies(threads, p);
    std::vector<tarsa::array_view<SKoNL2DPosition>> seen(threads);
    std::atomic<int> ready{0};
    std::vector<std::thread> askers;
    for (int t = 0; t < threads; ++t) {
        askers.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < threads) {
            }
            seen[t] = copies[t].pixels();
        });
    }
    for (auto& a : askers) {
        a.join();
    }
    for (int t = 0; t < threads; ++t) {
        ASSERT_EQ(seen[t].size(), p.size()) << t;
        EXPECT_EQ(seen[t].data(), seen[0].data()) << t;
    }
    EXPECT_TRUE(tarsa::profile().pixels().empty());
}

// A circle detection comes back as its typed result; a detector keeps and
// checks its parameters.
TEST(CppDevice, TypedResultsAndDetectors)
{
    tarsa::simulator sim(Quiet());
    tarsa::device dev(sim.address());
    sim.set_result_kind(c_nKoDetectTypeCircle);
    dev.set_detect_type(c_nKoDetectTypeCircle);
    tarsa::result r = dev.detect_result();
    EXPECT_EQ(r.type(), c_nKoDetectTypeCircle);
    EXPECT_TRUE(r.is<tarsa::circle_result>());
    EXPECT_FALSE(r.is<tarsa::laser_result>());
    EXPECT_THROW(r.as<tarsa::line_result>(), std::bad_cast);
    tarsa::circle_result circles = r.as<tarsa::circle_result>();
    ASSERT_EQ(circles.object_pixels().size(), 1u);
    ASSERT_EQ(circles.object_pixels()[0].CircleCount, 2u);
    // Centre (30, 0, 600) with the simulator's Q matrix: left (700, 512), right x 580.
    EXPECT_EQ(circles.object_pixels()[0].Circles[1].LeftPoint.x, 700);
    EXPECT_EQ(circles.object_pixels()[0].Circles[1].RightPoint.x, 580);
    ASSERT_EQ(circles.objects().size(), 1u);

    // Back to laser profiles: the result is the laser kind with the scene's points.
    sim.set_result_kind(c_nKoDetectTypeLaser);
    dev.set_detect_type(c_nKoDetectTypeLaser);
    tarsa::laser_result laser = dev.detect_result().as<tarsa::laser_result>();
    EXPECT_EQ(laser.points().size(), sim.single_profile().size());
    EXPECT_EQ(laser.pixels().size(), laser.points().size());

    // A line detector's range places the lines at its middle.
    sim.set_result_kind(c_nKoDetectTypeLine);
    dev.set_detect_type(c_nKoDetectTypeLine);
    tarsa::line_detector detector = dev.make_detector<tarsa::line_detector>();
    EXPECT_EQ(detector.type(), 4u);
    detector.set_distance(200, 400);
    EXPECT_EQ(detector.distance(), std::make_pair(200, 400));
    EXPECT_THROW(detector.set_distance(400, 200), tarsa::error);
    EXPECT_EQ(detector.distance(), std::make_pair(200, 400));
    detector.detect();
    tarsa::line_result lines = dev.detect_result().as<tarsa::line_result>();
    ASSERT_EQ(lines.shapes().size(), 2u);
    EXPECT_EQ(lines.shapes()[1].Point[1].z, 300.0);
    ASSERT_EQ(lines.shape_pixels().size(), 2u);
    EXPECT_EQ(lines.shape_pixels()[0].LeftPoint[0].x, 440);  // -50 mm x 4 + 640
    tarsa::rect_detector rect = dev.make_detector<tarsa::rect_detector>();
    rect.set_targets({SKoNLSizeD{10, 20}, SKoNLSizeD{30, 40}});
    ASSERT_EQ(rect.targets().size(), 2u);
    EXPECT_EQ(rect.targets()[1].Height, 40.0);
}

// Each failure carries its status, the status's name and meaning and the operation.
TEST(CppErrors, NoDeviceClosedDeviceAndBusyStreamAreReportedWithTheirStatus)
{
    try {
        tarsa::device dev("127.250.250.251");
        FAIL() << "opened a device that is not there";
    } catch (tarsa::error const& e) {
        EXPECT_EQ(e.code(), c_nKoConnectFailed);
        EXPECT_EQ(e.name(), KoStatusName(c_nKoConnectFailed));
        EXPECT_EQ(e.meaning(), KoStatusText(c_nKoConnectFailed));
        EXPECT_EQ(e.operation(), "device::open");
        EXPECT_NE(std::string(e.what()).find("device::open"), std::string::npos);
    }

    try {
        tarsa::device dev("device.local");
        FAIL() << "opened a device at a name";
    } catch (tarsa::error const& e) {
        EXPECT_EQ(e.code(), c_nKoInvalidArgument);
        EXPECT_EQ(e.operation(), "device");
    }

    tarsa::simulator sim(Quiet());
    tarsa::device dev(sim.address());
    tarsa::frame_queue q = dev.stream();
    try {
        dev.stream();
        FAIL() << "a second stream started";
    } catch (tarsa::error const& e) {
        EXPECT_EQ(e.code(), c_nKoAutoDetecting);
        EXPECT_EQ(e.operation(), "device::stream");
    }
    EXPECT_EQ(q.stop(), 0);

    dev.close();
    try {
        dev.set_gain(3);
        FAIL() << "a closed device took a setting";
    } catch (tarsa::error const& e) {
        EXPECT_NE(e.code(), 0);
        EXPECT_EQ(e.operation(), "device::set_gain");
    }
    tarsa::profile p;
    EXPECT_NE(dev.detect(p), 0);
    EXPECT_TRUE(p.empty());
    dev.open();  // and back
    EXPECT_EQ(dev.detect(p), 0);
    EXPECT_FALSE(p.empty());
}

}  // namespace
