// tarsactl against a simulated device: what it prints (JSON parsed), the exit
// codes it gives for device statuses, and the files it writes.
#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sim/model/detect_payloads.h"
#include "sim/model/detection_model.h"
#include "simulated_device.h"
#include "tarsa/status.h"
#include "tool_runner.h"

namespace {

using nlohmann::json;
using tarsactl_test::DecodePng;
using tarsactl_test::FileExists;
using tarsactl_test::PlyVertex;
using tarsactl_test::ReadFile;
using tarsactl_test::ReadPly;
using tarsactl_test::RunTool;
using tarsactl_test::SimulatedDevice;
using tarsactl_test::TempDir;
using tarsactl_test::ToolRun;

// Starts simulated devices in the test process, runs tarsactl against their addresses and compares
// what it prints and writes with what the simulator was told or has recorded. A test usually sets
// the identity or state, starts the device, runs the tool and then reads its JSON, its files or
// the frames the device received. The expected points come from the simulator's own scene or from
// a payload built in the test. ParseJson reports output that is not JSON without ending the test,
// so a check after it may fail as well; the tool's exit code is therefore looked at first.
json ParseJson(ToolRun const& run)
{
    json doc = json::parse(run.out, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << "not JSON: " << run.out << "\nstderr: " << run.err;
    return doc;
}

// Matches the end of the name, so "_left.png" picks out the left eye images alone. A folder that
// cannot be opened gives an empty list, and the names come in the order readdir returns them,
// which is not sorted; the callers use only the count.
std::vector<std::string> FilesIn(std::string const& folder, std::string const& suffix)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // The length test has to come first: for the name "a" and the suffix ".ply" the
            // subtraction 1 - 4 would wrap around to a huge position and compare would throw.
            if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    return names;
}

TEST(TarsactlDiscover, ListsTheDeviceThatAnswersWithItsRecord)
{
    SimulatedDevice device;
    tarsasim::DeviceIdentity identity = device.sim.Identity();
    identity.protocolVersion = 4;
    identity.propertyWord = 0x132;  // resolution type 0x30: 2048 x 1520
    identity.devId = "TSIM-TOOL-7";
    device.sim.SetIdentity(identity);
    ASSERT_TRUE(device.Start());

    const ToolRun run = RunTool({"discover", "--to", device.Address(), "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json doc = ParseJson(run);
    // An ASSERT, because the next line takes a reference to element 0 and must not do so on an
    // empty list.
    ASSERT_EQ(doc["devices"].size(), 1u);
    json const& found = doc["devices"][0];
    EXPECT_EQ(found["address"], device.Address());
    EXPECT_EQ(found["identifier"], "TSIM-TOOL-7");
    EXPECT_EQ(found["protocol_version"], 4);
    EXPECT_EQ(found["property_word"], 0x132);
    EXPECT_EQ(found["width"], 2048);
    EXPECT_EQ(found["height"], 1520);
    EXPECT_EQ(found["mac"], tarsasim::MacForAddress(device.Address()));

    const ToolRun human = RunTool({"discover", "--to", device.Address()});
    ASSERT_EQ(human.exitCode, 0) << human.err;
    EXPECT_NE(human.out.find("1 device found"), std::string::npos) << human.out;
    EXPECT_NE(human.out.find("2048 x 1520"), std::string::npos) << human.out;
}

TEST(TarsactlDiscover, NoAnswerIsAnEmptyListOrExitTwoWithRequire)
{
    // The same silence is judged in two ways: a search that finds nothing has still succeeded and
    // exits with 0, and only --require turns the empty list into exit code 2 with an error
    // document.
    const std::string nobody = tarsactl_test::UnusedLoopbackAddress();
    const ToolRun run = RunTool({"--json", "discover", "--to", nobody});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ParseJson(run)["devices"].empty());

    const ToolRun required = RunTool({"--json", "discover", "--to", nobody, "--require"});
    EXPECT_EQ(required.exitCode, 2);
    EXPECT_EQ(ParseJson(required)["error"]["exit_code"], 2);
}

TEST(TarsactlInfo, PrintsIdentityVersionsRegionsAndQMatrix)
{
    SimulatedDevice device;
    tarsasim::DeviceIdentity identity = device.sim.Identity();
    identity.appVersion = "App 9.8.7";
    identity.devId = "TSIM-INFO-1";
    // Sixteen numbers, row by row. The unequal values at elements 3, 7, 11, 14 and 15 would show a
    // transposed matrix: element 7 (-240) must come out as row 1, column 3, and element 14 (0.025)
    // as row 3, column 2.
    identity.qMatrix = {1, 0, 0, -320, 0, 1, 0, -240, 0, 0, 0, 900, 0, 0, 0.025, 0.5};
    device.sim.SetIdentity(identity);
    device.sim.UpdateState([](tarsasim::DeviceState& state) {
        // The words run x, width, y, height, not x, y, width, height. The left region is therefore
        // x 10, width 600, y 20, height 400, and eight different numbers make a swapped pair or
        // swapped eyes visible.
        state.leftRegion.words = {{10, 600, 20, 400}};
        state.rightRegion.words = {{30, 500, 40, 300}};
        state.systemStatus = 7;
    });
    ASSERT_TRUE(device.Start());

    const ToolRun run = RunTool({"info", device.Address(), "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json doc = ParseJson(run);
    EXPECT_EQ(doc["device"]["address"], device.Address());
    EXPECT_EQ(doc["device"]["identifier"], "TSIM-INFO-1");
    EXPECT_TRUE(doc["device"]["found_by_search"].get<bool>());
    EXPECT_EQ(doc["versions"]["app"], "App 9.8.7");
    EXPECT_EQ(doc["versions"]["kolta_eye"], identity.koltaEyeVersion);
    EXPECT_EQ(doc["status"]["system_status"], 7);
    EXPECT_EQ(doc["regions"]["left"], (json{{"x", 10}, {"width", 600}, {"y", 20}, {"height", 400}}));
    EXPECT_EQ(doc["regions"]["right"], (json{{"x", 30}, {"width", 500}, {"y", 40}, {"height", 300}}));
    ASSERT_EQ(doc["q_matrix"].size(), 4u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_DOUBLE_EQ(doc["q_matrix"][i / 4][i % 4].get<double>(), identity.qMatrix[static_cast<size_t>(i)])
            << "element " << i;
    }
}

TEST(TarsactlInfo, OpensADeviceThatDoesNotAnswerDiscovery)
{
    SimulatedDevice device;
    ASSERT_TRUE(device.Start());
    // Only the discovery responder stops; the command service started with the device goes on
    // answering, so a connection by address still works.
    device.discovery.Stop();
    const ToolRun run = RunTool({"--json", "info", "--no-search", device.Address()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json doc = ParseJson(run);
    EXPECT_FALSE(doc["device"]["found_by_search"].get<bool>());
    // With the search skipped and the responder stopped, this number cannot have come from a
    // discovery answer.
    EXPECT_EQ(doc["device"]["protocol_version"], 3);
    EXPECT_EQ(doc["versions"]["app"], device.sim.Identity().appVersion);
}

TEST(TarsactlDetect, WritesTheProfileAsPlyAndCsvAndTheEyeImagesAsPng)
{
    SimulatedDevice device;
    device.sim.UpdateState([](tarsasim::DeviceState& state) { tarsasim::SetStateWord(state, "detect.single_box", 1); });
    ASSERT_TRUE(device.Start());
    TempDir out;

    const ToolRun run = RunTool({"detect", device.Address(), "--out", out.Path(), "--csv", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json doc = ParseJson(run);
    EXPECT_EQ(doc["files"]["ply"], out / "profile.ply");

    // The PLY holds the scene's profile, point for point, as floats (it was
    // an ASCII PLY of doubles, which PCL's float point types refused).
    const tarsasim::LaserScene scene = tarsasim::MakeScene(device.sim.State());
    std::vector<tarsasim::ScenePoint> const& expected = scene.Profile(true);
    std::vector<PlyVertex> vertices;
    ASSERT_TRUE(ReadPly(out / "profile.ply", vertices));
    ASSERT_EQ(vertices.size(), expected.size());
    EXPECT_EQ(doc["profile"]["points"], expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // Exact equality is right here: the file holds floats, so the double from the scene is
        // rounded to float in the same way before comparing. Against the unrounded double, a value
        // such as 0.1 would never match.
        ASSERT_EQ(vertices[i].x, static_cast<float>(expected[i].x)) << "point " << i;
        ASSERT_EQ(vertices[i].y, static_cast<float>(expected[i].y)) << "point " << i;
        ASSERT_EQ(vertices[i].z, static_cast<float>(expected[i].z)) << "point " << i;
    }
    EXPECT_DOUBLE_EQ(doc["profile"]["z_range"][0].get<double>(), 500.0);  // the box top
    EXPECT_DOUBLE_EQ(doc["profile"]["z_range"][1].get<double>(), 600.0);  // the plane

    // The CSV has the same rows.
    const std::string csv = ReadFile(out / "profile.csv");
    // 41 is the length of the column line, so this checks that the file begins with it, whatever
    // follows.
    EXPECT_EQ(csv.compare(0, 41, "index,x,y,z,left_x,left_y,right_x,right_y"), 0);
    // The column names, the line saying how undefined points are written, then one line a point.
    EXPECT_NE(csv.find("\n# tarsa point cloud, device coordinates, undefined points: omitted"), std::string::npos);
    // Two lines come before the points, so a profile of three points would have five line ends.
    // The sum also requires the last row to end with one.
    EXPECT_EQ(static_cast<size_t>(std::count(csv.begin(), csv.end(), '\n')), expected.size() + 2);

    // Both PNGs decode, and each point's eye pixel lies on the bright laser line.
    IKoSurface* left = DecodePng(out / "profile_left.png");
    IKoSurface* right = DecodePng(out / "profile_right.png");
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(left->GetWidth(), doc["profile"]["left_image"]["width"].get<int>());
    EXPECT_EQ(right->GetHeight(), doc["profile"]["right_image"]["height"].get<int>());
    int onTheLine = 0;
    int checked = 0;
    // A sample is enough: in steps of 97 a profile of 2048 points would be looked at 22 times, at
    // indices 0 to 2037.
    for (size_t i = 0; i < vertices.size(); i += 97) {
        PlyVertex const& v = vertices[i];
        // A point may have no pixel inside the left image. It is skipped here, since its
        // coordinates would index outside the surface's data.
        if (v.leftX < 0 || v.leftY < 0 || v.leftX >= left->GetWidth() || v.leftY >= left->GetHeight()) {
            continue;
        }
        ++checked;
        // Rows are a stride apart, which may be more than width times channels. With a stride of
        // 1280 and one channel, pixel (10, 2) is at byte 2 * 1280 + 10 = 2570. With several
        // channels this reads the first one.
        const unsigned char pixel = left->GetData()[v.leftY * left->GetStride() + v.leftX * left->GetChannels()];
        onTheLine += pixel > 128 ? 1 : 0;
    }
    // Without a lower limit the next check would also pass with 0 of 0 points, had all of them
    // been skipped.
    EXPECT_GT(checked, 10);
    EXPECT_EQ(onTheLine, checked) << "eye pixels of the PLY points off the drawn line";
    KoSafeRelease(&left);
    KoSafeRelease(&right);
}

// A small payload: three points without images, so the PLY must hold exactly
// these, in order, and no PNG is written.
TEST(TarsactlDetect, WritesExactlyThePointsOfASmallFrameAndNoImages)
{
    SimulatedDevice device;
    std::vector<tarsasim::ScenePoint> points(3);
    points[0].x = 1.5, points[0].y = -2.25, points[0].z = 610.0;
    points[1].x = 2.5, points[1].y = -2.5, points[1].z = 620.125;
    points[2].x = -3.75, points[2].y = 4.0, points[2].z = 633.0;
    // The two empty lists at the end are the image data; leaving them empty makes this a frame of
    // points alone.
    const std::vector<uint8_t> payload = tarsasim::LaserPayload(tarsasim::LaserLeader{}, points, {}, {});
    device.sim.UpdateState([&](tarsasim::DeviceState& state) { state.values["detect.single_payload"] = payload; });
    ASSERT_TRUE(device.Start());
    TempDir out;

    // The name replaces "profile" as the start of the file names: small.ply, and small_left.png
    // had there been an image.
    const ToolRun run = RunTool({"--json", "detect", device.Address(), "--out", out.Path(), "--name", "small"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json doc = ParseJson(run);
    EXPECT_EQ(doc["profile"]["points"], 3);
    // A missing image shows in two ways: the profile has the key with null, while the list of
    // files lacks its key entirely.
    EXPECT_TRUE(doc["profile"]["left_image"].is_null());
    EXPECT_FALSE(doc["files"].contains("left_png"));
    EXPECT_FALSE(FileExists(out / "small_left.png"));
    EXPECT_FALSE(FileExists(out / "small_right.png"));
    std::vector<PlyVertex> vertices;
    ASSERT_TRUE(ReadPly(out / "small.ply", vertices));
    ASSERT_EQ(vertices.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(vertices[i].x, static_cast<float>(points[i].x));
        EXPECT_EQ(vertices[i].y, static_cast<float>(points[i].y));
        EXPECT_EQ(vertices[i].z, static_cast<float>(points[i].z));
    }
}

// A failing device status: exit 3, the code with its name on standard error
// and in the JSON error, and nothing written.
TEST(TarsactlStatus, DeviceStatusesGiveExitThreeWithTheirMeaning)
{
    struct Case {
        std::vector<std::string> args;  // ADDRESS is appended
        tarsasim::Triple command;
        int32_t status;
        char const* name;
    };
    // The triples are the commands to be refused, as group, item and action. The -5 row stands for
    // a code without a name of its own: the number must still be printed, beside "unknown status".
    const Case cases[] = {
        {{"detect", "--out", "."}, {1, 7, 3}, c_nKoDeviceBusy, "device busy"},
        {{"get", "exposure"}, {4, 18, 2}, c_nKoDeviceBusy, "device busy"},
        {{"set", "gain", "12"}, {3, 15, 1}, -5, "unknown status"},
        {{"get", "frame-rate"}, {6, 17, 2}, c_nKoNotSupported, "not supported"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        SimulatedDevice device;
        ASSERT_TRUE(device.Start());
        tarsasim::CommandScript script;
        script.statuses.assign(4, c.status);  // also refuses the busy retries
        device.sim.SetScript(c.command, script);
        // The detect case writes to ".", so the tool is run inside this empty folder. A
        // profile.ply written in spite of the failure would turn up here and not in the folder the
        // tests run from.
        TempDir cwd;
        std::vector<std::string> args = c.args;
        args.push_back(device.Address());
        const ToolRun human = RunTool(args, cwd.Path());
        EXPECT_EQ(human.exitCode, 3);
        EXPECT_NE(human.err.find(std::to_string(c.status)), std::string::npos) << human.err;
        EXPECT_NE(human.err.find(c.name), std::string::npos) << human.err;
        EXPECT_FALSE(FileExists(cwd / "profile.ply"));

        // Put in front of the command; the address stays last, so the rest of the command line is
        // the same as in the first run.
        args.insert(args.begin(), "--json");
        const ToolRun run = RunTool(args, cwd.Path());
        EXPECT_EQ(run.exitCode, 3);
        const json doc = ParseJson(run);
        EXPECT_EQ(doc["error"]["status"], c.status);
        EXPECT_EQ(doc["error"]["status_name"], c.name);
        EXPECT_EQ(doc["error"]["exit_code"], 3);
    }
}

TEST(TarsactlSettings, SetValuesAreReadBackByALaterGet)
{
    struct Case {
        char const* name;
        char const* value;
        json expected;
    };
    // In a braced list nlohmann::json makes an object when the elements are all pairs that begin
    // with a string, and otherwise an array, so {3, -9} is an array of two numbers. A bare
    // exposure number means manual mode. A single region applies to both eyes, while a slash
    // separates left from right.
    const Case cases[] = {
        {"exposure", "manual:4000", {{"mode", "manual"}, {"value", 4000}}},
        {"exposure", "2500", {{"mode", "manual"}, {"value", 2500}}},
        {"gain", "12", 12},
        {"frame-rate", "25", 25},
        {"trigger-mode", "1", 1},
        {"regions", "10,600,20,400",
         {{"left", {{"x", 10}, {"width", 600}, {"y", 20}, {"height", 400}}},
          {"right", {{"x", 10}, {"width", 600}, {"y", 20}, {"height", 400}}}}},
        {"regions", "0,640,0,480/8,600,4,440",
         {{"left", {{"x", 0}, {"width", 640}, {"y", 0}, {"height", 480}}},
          {"right", {{"x", 8}, {"width", 600}, {"y", 4}, {"height", 440}}}}},
        {"detect-thresholds", "3,-9", {3, -9}},
    };
    SimulatedDevice device;
    ASSERT_TRUE(device.Start());
    // The cases share one device, and set and get are separate runs of the tool. The second run
    // can know the value only from the device, so a set that merely echoed its argument would fail
    // here.
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        const ToolRun set = RunTool({"--json", "set", c.name, c.value, device.Address()});
        ASSERT_EQ(set.exitCode, 0) << set.err;
        EXPECT_EQ(ParseJson(set)[c.name], c.expected);
        const ToolRun get = RunTool({"--json", "get", c.name, device.Address()});
        ASSERT_EQ(get.exitCode, 0) << get.err;
        EXPECT_EQ(ParseJson(get)[c.name], c.expected);
    }
    // The image quality is kept by the host: a set shows it for that run.
    const ToolRun quality = RunTool({"--json", "set", "image-quality", "3", device.Address()});
    ASSERT_EQ(quality.exitCode, 0) << quality.err;
    EXPECT_EQ(ParseJson(quality)["image-quality"], 3);
    // get all lists every setting.
    const ToolRun all = RunTool({"--json", "get", "all", device.Address()});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    const json doc = ParseJson(all);
    for (char const* name :
         {"exposure", "gain", "frame-rate", "trigger-mode", "regions", "detect-thresholds", "image-quality"}) {
        EXPECT_TRUE(doc.contains(name)) << name;
    }
    // Still the 12 from the third case, because no later case touches the gain; the settings made
    // in between must not disturb it.
    EXPECT_EQ(doc["gain"], 12);
}

// Counts the frames of one triple the host sent.
size_t SentCount(SimulatedDevice const& device, tarsasim::Triple triple)
{
    size_t count = 0;
    for (tarsasim::RecordedFrame const& frame : device.sim.Received()) {
        // The comparison gives a bool, which adds 1 for a matching frame and 0 for any other.
        count += frame.frame.group == triple.group && frame.frame.item == triple.item &&
                 frame.frame.action == triple.action;
    }
    return count;
}

// Regions are pixels of the device's images: one that does not fit the
// resolution the device reports is refused before anything is sent (once
// 0,99999,0,10 was sent and the next profile lay at x 14679..44664). A device
// that reports no resolution is held to the family's largest image.
TEST(TarsactlSettings, RegionsMustFitTheDevicesResolution)
{
    struct Case {
        unsigned propertyWord;  // resolution type 0x10: 1280 x 960; 0: none reported
        char const* value;
        char const* error;  // empty: accepted
    };
    // The limits are tried from both sides. In 0,1280,0,960 the last pixel is 1279, 959 and fits;
    // a width of 1281 reaches x 1280, and y 1 with height 960 reaches y 960, each one too far. In
    // the second case the right region covers 640..1279 and 480..959, which just fits. The right
    // region at 700 with width 600 ends at 1299.
    const Case cases[] = {
        {0x110, "0,1280,0,960", ""},
        {0x110, "0,640,0,480/640,640,480,480", ""},
        {0x110, "0,1281,0,10", "x 0..1280, y 0..9 does not fit an image of 1280 x 960"},
        {0x110, "0,1280,1,960", "does not fit an image of 1280 x 960"},
        {0x110, "0,640,0,480/700,600,0,480", "right region x 700..1299"},
        {0x110, "-1,10,0,10", "x and y are 0 or more"},
        {0x110, "0,0,0,10", "width and height are 1 or more"},
        {0x100, "0,99999,0,10", "does not fit an image of 4096 x 3040"},
        {0x100, "0,1000,0,1000", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " on property word " + std::to_string(c.propertyWord));
        // A new device for each case, because the identity has to be set before Start and the
        // count of sent frames must begin at zero.
        SimulatedDevice device;
        tarsasim::DeviceIdentity identity = device.sim.Identity();
        identity.propertyWord = c.propertyWord;
        device.sim.SetIdentity(identity);
        ASSERT_TRUE(device.Start());
        const ToolRun run = RunTool({"--json", "set", "regions", c.value, device.Address()});
        if (*c.error == '\0') {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            // Left and right travel together, so a value with two regions also counts as one frame
            // of this triple.
            EXPECT_EQ(SentCount(device, {2, 3, 1}), 1u);
            continue;
        }
        EXPECT_EQ(run.exitCode, 1);
        // Looks for the case's own text, so a refusal for some other reason, such as a bad number,
        // does not pass.
        EXPECT_NE(ParseJson(run)["error"].value("message", "").find(c.error), std::string::npos) << run.out;
        EXPECT_EQ(SentCount(device, {2, 3, 1}), 0u) << "nothing is sent";
    }
}

// The simulated device applies trigger modes 0 and 1 and answers any other
// with success while keeping its mode: tarsactl reads the value back and
// reports that the device ignored it (exit 5).
TEST(TarsactlSettings, AValueTheDeviceAcceptsButIgnoresIsReported)
{
    SimulatedDevice device;
    ASSERT_TRUE(device.Start());
    const ToolRun json = RunTool({"--json", "set", "trigger-mode", "2", device.Address()});
    EXPECT_EQ(json.exitCode, 5) << json.err;
    const nlohmann::json doc = ParseJson(json);
    // The setting is reported with the value read back, 0, and not with the 2 that was asked for;
    // the requested value appears only under "ignored".
    EXPECT_EQ(doc["trigger-mode"], 0);
    EXPECT_EQ(doc["ignored"]["setting"], "trigger-mode");
    EXPECT_EQ(doc["ignored"]["requested"], 2);
    EXPECT_EQ(doc["ignored"]["held"], 0);
    EXPECT_EQ(SentCount(device, {6, 36, 1}), 1u) << "the value was sent";
    EXPECT_NE(json.err.find("accepted trigger-mode 2 but holds 0"), std::string::npos) << json.err;

    // Without --json the result is a sentence on standard output. Another value is used, so the
    // number in the text must come from this command line.
    const ToolRun text = RunTool({"set", "trigger-mode", "7", device.Address()});
    EXPECT_EQ(text.exitCode, 5);
    EXPECT_NE(text.out.find("the device accepted 7 but ignores it"), std::string::npos) << text.out;
    // A value it applies is no warning.
    const ToolRun applied = RunTool({"set", "trigger-mode", "1", device.Address()});
    EXPECT_EQ(applied.exitCode, 0) << applied.err;
    EXPECT_TRUE(applied.err.empty()) << applied.err;
}

TEST(TarsactlSettings, BadValuesAreUsageErrorsRefusedBeforeConnecting)
{
    struct Case {
        char const* name;
        char const* value;
        tarsasim::Triple setter;
    };
    // The triple is the frame that must not show up for that setting. Image quality is kept by the
    // host and has no setter, hence the zeros. "1,2,3,4/5" has a complete left region but an
    // incomplete right one, and "12x" a number with something left over.
    const Case cases[] = {
        {"gain", "70000", {3, 15, 1}},         {"gain", "-1", {3, 15, 1}},
        {"gain", "12x", {3, 15, 1}},           {"frame-rate", "0", {6, 17, 1}},
        {"exposure", "fast", {4, 16, 1}},      {"regions", "1,2,3", {2, 3, 1}},
        {"regions", "1,2,3,4/5", {2, 3, 1}},   {"detect-thresholds", "1", {2, 2, 1}},
        {"trigger-mode", "", {6, 36, 1}},      {"image-quality", "4", {0, 0, 0}},
    };
    SimulatedDevice device;
    ASSERT_TRUE(device.Start());
    // Taken once the device is up and compared again after the loop. It is the stricter check: the
    // loop shows that no setter arrived, this that the tool never connected at all.
    const size_t connections = device.sim.ConnectionCount();
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " '" + c.value + "'");
        // Emptied for each case, so a frame found below belongs to this run.
        device.sim.ClearReceived();
        const ToolRun run = RunTool({"set", c.name, c.value, device.Address()});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("bad value"), std::string::npos) << run.err;
        for (tarsasim::RecordedFrame const& frame : device.sim.Received()) {
            EXPECT_FALSE(frame.frame.group == c.setter.group && frame.frame.item == c.setter.item &&
                         frame.frame.action == c.setter.action)
                << "the setter was sent";
        }
    }
    EXPECT_EQ(device.sim.ConnectionCount(), connections) << "a bad value must be refused before connecting";
    const ToolRun unknown = RunTool({"get", "brightness", device.Address()});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.err.find("unknown setting"), std::string::npos);
    EXPECT_EQ(device.sim.ConnectionCount(), connections) << "an unknown name must not connect";
}

// The figures of a stream of 30 profiles: every profile counted and saved,
// and the time-stamp jump the simulator puts into the raw stamps at frame 20.
TEST(TarsactlStream, CountsSavesAndSeesTimeStampJumps)
{
    struct Case {
        char const* what;
        // Keyed by frame number, with the change to the stamp as value. Frame 20 lies inside the
        // 30 profiles asked for, so the event falls within the run, and a change in either
        // direction must count as one jump.
        std::map<uint64_t, int64_t> events;
        unsigned long long jumps;
    };
    const Case cases[] = {
        {"regular stamps", {}, 0},
        {"a jump forward", {{20, 400000}}, 1},
        {"a step back", {{20, -3000}}, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedDevice device;
        tarsasim::StreamConfig config;
        config.framesPerSecond = 50;
        // Needed for the count of left eye PNGs below; the points alone would give only PLY files.
        config.images = true;
        config.stampEvents = c.events;
        ASSERT_TRUE(device.Start(config));
        TempDir out;
        // The count ends the run: 30 frames at 50 a second take about 0.6 seconds. The 120 seconds
        // are only an upper limit, which leaves a slow machine time to save the files.
        const ToolRun run =
            RunTool({"--json", "stream", device.Address(), "--count", "30", "--seconds", "120", "--out", out.Path()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const json stream = ParseJson(run)["stream"];
        const unsigned long long profiles = stream["profiles"];
        EXPECT_EQ(profiles, 30u);
        EXPECT_EQ(stream["saved_profiles"], profiles);
        // Each simulated profile has 2048 points, so 30 of them make 61440; one short profile
        // would change the sum.
        EXPECT_EQ(stream["points"], profiles * 2048);
        EXPECT_EQ(stream["dropped_by_device"], 0);
        EXPECT_EQ(stream["time_stamp_jumps"], c.jumps);
        // Both ends count, hence the + 1: indices 5 to 34 are 30 frames. A skipped index makes the
        // span larger than the number of profiles, which is allowed; a smaller span would mean an
        // index was used twice.
        EXPECT_GE(stream["last_frame_index"].get<unsigned long long>() - stream["first_frame_index"].get<unsigned long long>() + 1,
                  profiles);
        EXPECT_GT(stream["megabytes_per_second"].get<double>(), 0.0);
        EXPECT_EQ(FilesIn(out.Path(), ".ply").size(), profiles);
        EXPECT_EQ(FilesIn(out.Path(), "_left.png").size(), profiles);
        std::vector<PlyVertex> vertices;
        // The saved files are numbered from 1 with six digits. One is read back to show that it
        // holds a whole profile, which the count of names cannot tell.
        ASSERT_TRUE(ReadPly(out / "profile_000001.ply", vertices));
        EXPECT_EQ(vertices.size(), 2048u);
        // The tool has exited by now, so it must have told the device to stop before leaving;
        // closing the files alone is not enough.
        EXPECT_FALSE(device.stream->IsDetecting()) << "the stream was not stopped";
    }
}

}  // namespace
