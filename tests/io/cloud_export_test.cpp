// What the export files say about themselves and the calls they refuse.
// (Whether the files load is checked by their consumers in consumer_test.cpp.)
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cloud_fixture.h"
#include "tarsa/tarsa.h"
#include "tools/tool_runner.h"

namespace {

using io_test::CloudFixture;

// Exports the fixture's cloud to temporary files and checks the bytes: what the text headers say,
// how binary PLY records are laid out, and which error a refused call gives. Written makes the
// round trip for the two header tests, from options to file to string, with a fresh directory for
// each call. The error test calls the writer itself, since it needs the result code and the error
// text, and it changes one set of options step by step, so the order of its calls matters.
std::string Written(SKoIoCloud const& cloud, uint32_t format, uint32_t undefined, uint32_t fields = 0)
{
    tarsactl_test::TempDir dir;
    SKoIoWriteOptions options;
    KoIoDefaultWriteOptions(&options);
    options.nFormat = format;
    options.nUndefined = undefined;
    options.nFields = fields;
    options.pszComment = "scan of part 17\nsecond line";
    SKoIoError error{};
    EXPECT_EQ(KoIoWritePointCloud((dir / "f").c_str(), &cloud, &options, &error), KoIoOk) << error.szText;
    return tarsactl_test::ReadFile(dir / "f");
}

TEST(CloudExportHeaders, EveryTextHeaderSaysWhetherUndefinedPointsWereLeftOutOrKept)
{
    CloudFixture fixture;
    // The fixture has 4 * 7 = 28 points. Point 3 has a NaN x and point 12 an infinite z, and both
    // count as undefined, so omitting leaves 26.
    struct Case {
        uint32_t format;
        bool organized;
        uint32_t undefined;
        char const* says;
        // Not a count in every row: the organized ones look for the grid's size, and the CSV one
        // for the column line standing before the first comment line.
        char const* count;
    } cases[] = {
        {KoIoPlyBinary, false, KoIoUndefinedOmit, "comment undefined points: omitted\n", "element vertex 26\n"},
        {KoIoPlyAscii, false, KoIoUndefinedNaN, "comment undefined points: NaN\n", "element vertex 28\n"},
        // An organized cloud keeps its undefined points whatever is asked.
        {KoIoPlyBinary, true, KoIoUndefinedOmit, "comment undefined points: NaN\n", "obj_info num_rows 4\n"},
        {KoIoPcdBinary, false, KoIoUndefinedOmit, "# undefined points: omitted\n", "\nPOINTS 26\n"},
        {KoIoPcdAscii, true, KoIoUndefinedOmit, "# undefined points: NaN\n", "WIDTH 7\nHEIGHT 4\n"},
        {KoIoCsv, false, KoIoUndefinedOmit, "undefined points: omitted", "x,y,z\n#"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + (c.organized ? " organized" : " list"));
        const std::string text = Written(c.organized ? fixture.Organized() : fixture.List(), c.format, c.undefined);
        EXPECT_NE(text.find(c.says), std::string::npos) << text.substr(0, 400);
        EXPECT_NE(text.find(c.count), std::string::npos) << text.substr(0, 400);
        // The comment was given with a line break, which would end a header comment early; a space
        // must have taken its place.
        EXPECT_NE(text.find("scan of part 17 second line"), std::string::npos) << "the comment, on one line";
    }
}

TEST(CloudExportHeaders, BinaryPlyRecordsAreLittleEndianFloatsThenTheAskedFields)
{
    CloudFixture fixture;
    const std::string text =
        Written(fixture.List(), KoIoPlyBinary, KoIoUndefinedOmit, KoIoFieldIndex | KoIoFieldPixels | KoIoFieldIntensity);
    const size_t end = text.find("end_header\n");
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(text.find("format binary_little_endian 1.0\n"), std::string::npos);
    EXPECT_NE(text.find("property float x\nproperty float y\nproperty float z\nproperty uint index\n"
                        "property int left_x\nproperty int left_y\nproperty int right_x\nproperty int right_y\n"
                        "property float intensity\nend_header\n"),
              std::string::npos);
    // Nine columns of four bytes: x, y, z, the index, four pixel coordinates and the intensity. 26
    // records of 36 bytes make 936, and the 11 below is the length of "end_header\n".
    const size_t record = 9 * 4;
    ASSERT_EQ(text.size() - end - 11, 26 * record);
    // The fourth record is point 4: point 3 (undefined) was left out.
    unsigned char const* p = reinterpret_cast<unsigned char const*>(text.data()) + end + 11 + 3 * record;
    // Builds the value from single bytes, so the check does not depend on the byte order of the
    // machine: 01 02 00 00 gives 0x0201.
    auto word = [&](int i) {
        return uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
               uint32_t(p[4 * i + 3]) << 24;
    };
    float x = 0, intensity = 0;
    const uint32_t xBits = word(0), iBits = word(8);
    // Copies the bits unchanged into a float; a cast would convert the number instead.
    std::memcpy(&x, &xBits, 4);
    std::memcpy(&intensity, &iBits, 4);
    EXPECT_EQ(x, fixture.xyz[3 * 4]);
    // The fixture numbers its points from 1000, so point 4 has 1004. It lies in row 0, column 4,
    // which gives the left pixel (104, -50) and the intensity 4 * 0.25 = 1.
    EXPECT_EQ(word(3), 1004u);
    EXPECT_EQ(int32_t(word(4)), 104);
    EXPECT_EQ(int32_t(word(5)), -50);
    EXPECT_EQ(intensity, 1.0f);
}

TEST(CloudExportErrors, BadCallsGiveAClearErrorAndLeaveNoFile)
{
    CloudFixture fixture;
    tarsactl_test::TempDir dir;
    const std::string path = dir / "out.ply";
    SKoIoCloud cloud = fixture.List();
    SKoIoWriteOptions options;
    KoIoDefaultWriteOptions(&options);
    SKoIoError error{};

    EXPECT_EQ(KoIoWritePointCloud(path.c_str(), nullptr, &options, &error), KoIoBadArgument);
    EXPECT_STREQ(error.szText, "no cloud");
    SKoIoCloud empty = cloud;
    empty.nWidth = 0;
    EXPECT_EQ(KoIoWritePointCloud(path.c_str(), &empty, &options, &error), KoIoBadArgument);
    EXPECT_STREQ(error.szText, "empty cloud (width 0, height 1)");
    // Stays in the options until it is set again below, so a call placed between would be refused
    // for its format.
    options.nFormat = 9;
    EXPECT_EQ(KoIoWritePointCloud(path.c_str(), &cloud, &options, &error), KoIoBadArgument);
    EXPECT_STREQ(error.szText, "unknown point cloud format 9");
    // The three refusals above all named this path.
    EXPECT_FALSE(tarsactl_test::FileExists(path));

    options.nFormat = KoIoPcdBinary;
    const std::string nowhere = dir / "no/such/folder.pcd";
    EXPECT_EQ(KoIoWritePointCloud(nowhere.c_str(), &cloud, &options, &error), KoIoOpenFailed);
    EXPECT_EQ(std::string(error.szText), "cannot create " + nowhere + ": No such file or directory");
    // A full device: the part written is removed.
    if (tarsactl_test::FileExists("/dev/full")) {
        // On Linux this device can be opened but every write to it fails for lack of space, so the
        // error comes from writing and not from creating.
        EXPECT_EQ(KoIoWritePointCloud("/dev/full", &cloud, &options, &error), KoIoWriteFailed);
        EXPECT_NE(std::string(error.szText).find("No space left"), std::string::npos) << error.szText;
    }
    EXPECT_STREQ(KoIoResultText(KoIoFrameOrder), "frame index not after the previous one");
    const uint64_t shape[1] = {3};
    // Shape and data are good in both calls, so each is refused for one argument alone: here the
    // element type, below the zero dimensions.
    EXPECT_EQ(KoIoWriteNpyArray(path.c_str(), 42, 1, shape, fixture.xyz.data(), &error), KoIoBadArgument);
    EXPECT_EQ(KoIoWriteNpyArray(path.c_str(), KoNpyFloat32, 0, shape, fixture.xyz.data(), &error), KoIoBadArgument);
}

}  // namespace
