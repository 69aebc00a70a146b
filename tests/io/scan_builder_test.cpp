// Placing profiles along the travel axis: by frame index (gaps stay gaps),
// by arrival with a fixed step, by time stamps and a speed; raw indices that
// wrap; the settings and profiles the builder refuses.
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarsa/tarsa.h"

namespace {

// Feeds profiles with known coordinates to scan builders and checks where each row lands along y,
// what the summary counts and what is refused. A builder is created from default settings with a
// few fields changed, takes profiles in arrival order, and is then asked for its summary, cloud or
// files. The placement table runs as one parameterised test per entry, while the other tests cover
// bad settings, an empty scan, refused profiles and rows of different width. ScanRef releases the
// builder at the end of the scope, also when a failed ASSERT returns early.
struct ScanRef {
    IKoScanBuilder* scan = nullptr;
    ~ScanRef() { KoSafeRelease(&scan); }
};

// A profile of n points: x = column, y = 0.5, z = 600 - column.
std::vector<SKoNL3DPosition> Profile(uint32_t n)
{
    std::vector<SKoNL3DPosition> points(n);
    for (uint32_t i = 0; i < n; ++i) {
        // Column 3 gives (3, 0.5, 597). Since x and z depend on the column and y does not, a
        // swapped column or a shift along the wrong axis shows up.
        points[i] = SKoNL3DPosition{i, 0, static_cast<double>(i), 0.5, 600.0 - i};
    }
    return points;
}

// What one AddProfile call gets besides the points. The stamps are 0 in the table rows placed by
// frame index or by step, where they play no part.
struct Arrival {
    unsigned long long frameIndex;
    unsigned long long stamp;  // microseconds
};

// One row of the placement table. The entries of travel must equal the arrivals plus the missing
// rows: 4 arrivals and 2 missing rows need 6 entries.
struct PlacementCase {
    char const* name;
    uint32_t placement;
    // 0 takes the indices as they come, so 4096 follows 4095. With 4096 the index restarts at 0,
    // so going from 4095 to 1 is an advance of two and leaves one missing row.
    uint32_t wrap;
    // Placement by frame index and by step use step, placement by speed uses speed; the one not
    // used is 0 in the table.
    double step, speed;
    std::vector<Arrival> arrivals;
    // Per row of the scan: the travel (NaN: a missing row).
    std::vector<double> travel;
    uint32_t missing;
};

// NaN compares unequal to itself, so these entries have to be recognised with std::isnan and not
// with ==.
const double kGap = std::nan("");

// By frame index, travel is the step times the distance from the first index: 2.0 * (104 - 100) =
// 8. By speed, it is the time since the first stamp times the speed: 10300 microseconds at 50 per
// second give 0.515, and a stamp 100 microseconds early at 100 per second gives -0.01. Speed
// placement still takes its missing rows from the frame index, as the jump from 6 to 8 shows.
const PlacementCase kPlacements[] = {
    {"frame index, no gaps", KoScanPlaceFrameIndex, 0, 0.25, 0, {{7, 0}, {8, 0}, {9, 0}}, {0, 0.25, 0.5}, 0},
    {"frame index, two frames dropped, the rest not shifted", KoScanPlaceFrameIndex, 0, 2.0, 0,
     {{100, 0}, {101, 0}, {104, 0}, {105, 0}}, {0, 2, kGap, kGap, 8, 10}, 2},
    {"frame index as the device object delivers it across the counter's wrap", KoScanPlaceFrameIndex, 0, 1.0, 0,
     {{4094, 0}, {4095, 0}, {4096, 0}, {4098, 0}}, {0, 1, 2, kGap, 4}, 1},
    {"raw frame index wrapping at 4096, one frame dropped at the wrap", KoScanPlaceFrameIndex, 4096, 1.0, 0,
     {{4094, 0}, {4095, 0}, {1, 0}, {2, 0}}, {0, 1, kGap, 3, 4}, 1},
    {"step: one step a profile, frame index not looked at", KoScanPlaceStep, 0, 0.5, 0,
     {{10, 0}, {12, 0}, {11, 0}, {30, 0}}, {0, 0.5, 1.0, 1.5}, 0},
    {"speed with jittered stamps", KoScanPlaceSpeed, 0, 0, 50.0,
     {{0, 1000000}, {1, 1010300}, {2, 1019800}, {3, 1030050}}, {0, 0.515, 0.99, 1.5025}, 0},
    {"speed with a dropped frame and a stamp slightly behind the first", KoScanPlaceSpeed, 0, 0, 100.0,
     {{5, 2000000}, {6, 1999900}, {8, 2020000}}, {0, -0.01, kGap, 2.0}, 1},
};

class ScanPlacement : public testing::TestWithParam<PlacementCase> {};

// Adds the arrivals in order, then compares the summary, the row travel and the cloud with the
// same table entry, so the three views of the scan must agree.
TEST_P(ScanPlacement, PlacesEveryRowAndCountsTheMissingOnes)
{
    PlacementCase const& c = GetParam();
    SKoScanSettings settings;
    // Defaults come first so that the fields not set below hold usable values. The speed rows
    // depend on this for the time-stamp unit, which has to be a microsecond for their expected
    // travel.
    KoScanDefaultSettings(&settings);
    settings.nPlacement = c.placement;
    settings.nFrameIndexWrap = c.wrap;
    settings.dStep = c.step;
    settings.dSpeed = c.speed;
    ScanRef ref;
    SKoIoError error{};
    ASSERT_TRUE(KoCreateScanBuilder(&settings, &ref.scan, &error)) << error.szText;
    // The same points serve for every profile, so rows can differ only by the travel the builder
    // adds.
    const std::vector<SKoNL3DPosition> points = Profile(4);
    for (Arrival const& a : c.arrivals) {
        ASSERT_EQ(ref.scan->AddProfile(points.data(), nullptr, 4, a.stamp, a.frameIndex, &error), KoIoOk)
            << error.szText;
    }
    SKoScanSummary summary;
    ref.scan->GetSummary(&summary);
    EXPECT_EQ(summary.nRows, c.travel.size());
    EXPECT_EQ(summary.nProfiles, c.arrivals.size());
    EXPECT_EQ(summary.nMissingRows, c.missing);
    EXPECT_EQ(summary.nPoints, 4 * c.arrivals.size());

    SKoIoCloud cloud;
    ASSERT_EQ(ref.scan->GetCloud(&cloud, &error), KoIoOk) << error.szText;
    // Has to stop the test on a mismatch, because the loop uses the cloud's row number to index
    // c.travel.
    ASSERT_EQ(cloud.nHeight, c.travel.size());
    ASSERT_EQ(cloud.nWidth, 4u);
    double lowest = 1e9, highest = -1e9;
    for (uint32_t r = 0; r < cloud.nHeight; ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        const double travel = ref.scan->GetRowTravel(r);
        // A missing row keeps its place in the cloud but has a null row pointer, so the loop must
        // move on before reading points.
        if (std::isnan(c.travel[r])) {
            EXPECT_TRUE(std::isnan(travel));
            EXPECT_EQ(cloud.ppRowXYZ[r], nullptr);
            continue;
        }
        EXPECT_NEAR(travel, c.travel[r], 1e-9);
        ASSERT_NE(cloud.ppRowXYZ[r], nullptr);
        // The travel moves every point of the row along y, and nothing else.
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(cloud.ppRowXYZ[r][3 * i], static_cast<float>(i));
            EXPECT_FLOAT_EQ(cloud.ppRowXYZ[r][3 * i + 1], static_cast<float>(0.5 + c.travel[r]));
            EXPECT_FLOAT_EQ(cloud.ppRowXYZ[r][3 * i + 2], static_cast<float>(600 - i));
        }
        // The extremes are gathered over all rows because travel need not rise: with the early
        // stamp, row 1 is the lowest at 0.5 - 0.01 = 0.49.
        lowest = std::min(lowest, 0.5 + c.travel[r]);
        highest = std::max(highest, 0.5 + c.travel[r]);
    }
    EXPECT_FLOAT_EQ(summary.fMin[1], static_cast<float>(lowest));
    EXPECT_FLOAT_EQ(summary.fMax[1], static_cast<float>(highest));
    // The last of the four columns has x = 3 and z = 600 - 3 = 597; travel must leave both bounds
    // alone.
    EXPECT_FLOAT_EQ(summary.fMin[2], 597.0f);
    EXPECT_FLOAT_EQ(summary.fMax[0], 3.0f);
}

INSTANTIATE_TEST_SUITE_P(Table, ScanPlacement, testing::ValuesIn(kPlacements),
                         [](testing::TestParamInfo<PlacementCase> const& info) {
                             std::string name;
                             for (char const* p = info.param.name; *p != '\0'; ++p) {
                                 // GoogleTest accepts only letters, digits and underscores in
                                 // these names, and they must be unique, so table names have to
                                 // differ in more than punctuation. The cast is needed because
                                 // isalnum is undefined for negative char values.
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

// A set of settings to be refused, with a fragment of the message that has to name the reason.
struct BadSettings {
    char const* name;
    uint32_t placement;
    double step, speed, stampSeconds;
    char const* message;  // part of the error text
};

TEST(ScanBuilderSettings, RefusesStepsAndSpeedsThatPlaceNothing)
{
    const BadSettings cases[] = {
        {"zero step", KoScanPlaceFrameIndex, 0.0, 0, 1e-6, "step per profile must be a positive number"},
        {"negative step", KoScanPlaceStep, -0.5, 0, 1e-6, "(got -0.5)"},
        {"NaN step", KoScanPlaceStep, std::nan(""), 0, 1e-6, "step per profile"},
        {"zero speed", KoScanPlaceSpeed, 1.0, 0.0, 1e-6, "travel speed must be a positive number"},
        {"negative speed", KoScanPlaceSpeed, 1.0, -20.0, 1e-6, "(got -20)"},
        {"no stamp unit", KoScanPlaceSpeed, 1.0, 20.0, 0.0, "time-stamp unit"},
        {"unknown placement", 7, 1.0, 1.0, 1e-6, "unknown placement 7"},
    };
    for (BadSettings const& c : cases) {
        SCOPED_TRACE(c.name);
        SKoScanSettings settings;
        KoScanDefaultSettings(&settings);
        settings.nPlacement = c.placement;
        settings.dStep = c.step;
        settings.dSpeed = c.speed;
        settings.dStampSeconds = c.stampSeconds;
        // A plain pointer instead of a ScanRef, whose destructor would try to release this made-up
        // address if the call left it in place.
        IKoScanBuilder* scan = reinterpret_cast<IKoScanBuilder*>(&settings);  // must be overwritten with null
        SKoIoError error{};
        EXPECT_FALSE(KoCreateScanBuilder(&settings, &scan, &error));
        EXPECT_EQ(scan, nullptr);
        EXPECT_EQ(error.nCode, KoIoBadArgument);
        EXPECT_NE(std::string(error.szText).find(c.message), std::string::npos) << error.szText;
    }
    SKoIoError error{};
    // Without settings and without a place for the result, the call must still fill in the error.
    EXPECT_FALSE(KoCreateScanBuilder(nullptr, nullptr, &error));
    EXPECT_EQ(error.nCode, KoIoBadArgument);
}

TEST(ScanBuilderProfiles, AnEmptyScanWritesNothingAndSaysWhy)
{
    SKoScanSettings settings;
    KoScanDefaultSettings(&settings);
    ScanRef ref;
    ASSERT_TRUE(KoCreateScanBuilder(&settings, &ref.scan, nullptr));
    SKoIoError error{};
    // The test checks for the absence of the files, so neither path may exist before it runs.
    const std::string path = "/tmp/tarsa-empty-scan-never-written.ply";
    EXPECT_EQ(ref.scan->WriteCloud(path.c_str(), nullptr, &error), KoIoNoData);
    EXPECT_STREQ(error.szText, "the scan has no profiles");
    EXPECT_EQ(ref.scan->WriteHeightMap("/tmp/tarsa-empty.png", nullptr, nullptr, nullptr, nullptr, &error),
              KoIoNoData);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    EXPECT_NE(access("/tmp/tarsa-empty.png", F_OK), 0);
}

TEST(ScanBuilderProfiles, RefusesOutOfOrderAndFarFramesAndKeepsTheScanAsItWas)
{
    SKoScanSettings settings;
    KoScanDefaultSettings(&settings);
    // Small limits keep the cases short: at most 10 missing rows in one gap and 8 points in a
    // profile. Profile(9) below is one point over the width.
    settings.nMaxGapRows = 10;
    settings.nMaxWidth = 8;
    ScanRef ref;
    ASSERT_TRUE(KoCreateScanBuilder(&settings, &ref.scan, nullptr));
    const std::vector<SKoNL3DPosition> points = Profile(9);
    SKoIoError error{};
    ASSERT_EQ(ref.scan->AddProfile(points.data(), nullptr, 4, 0, 50, &error), KoIoOk);
    ASSERT_EQ(ref.scan->AddProfile(points.data(), nullptr, 4, 0, 51, &error), KoIoOk);
    // The last accepted index stays 51 through the five refusals. 51 repeats it and 40 goes back;
    // 63 would skip 52 to 62, which is 11 rows. The last two use the acceptable index 52, so only
    // the width or the null points can be the cause.
    EXPECT_EQ(ref.scan->AddProfile(points.data(), nullptr, 4, 0, 51, &error), KoIoFrameOrder);
    EXPECT_NE(std::string(error.szText).find("frame index 51 is not after"), std::string::npos) << error.szText;
    EXPECT_EQ(ref.scan->AddProfile(points.data(), nullptr, 4, 0, 40, &error), KoIoFrameOrder);
    EXPECT_EQ(ref.scan->AddProfile(points.data(), nullptr, 4, 0, 63, &error), KoIoGapTooLarge);
    EXPECT_EQ(ref.scan->AddProfile(points.data(), nullptr, 9, 0, 52, &error), KoIoProfileTooWide);
    EXPECT_EQ(ref.scan->AddProfile(nullptr, nullptr, 3, 0, 52, &error), KoIoBadArgument);
    SKoScanSummary summary;
    ref.scan->GetSummary(&summary);
    EXPECT_EQ(summary.nRows, 2u);
    EXPECT_EQ(summary.nRefused, 5u);
    EXPECT_EQ(summary.nMissingRows, 0u);
    // A jump of exactly the limit is still dropped frames.
    ASSERT_EQ(ref.scan->AddProfile(points.data(), nullptr, 4, 0, 62, &error), KoIoOk) << error.szText;
    ref.scan->GetSummary(&summary);
    // Index 62 skips 52 to 61, exactly 10 rows, giving 2 + 10 + 1 = 13. Had the refused 63 been
    // remembered, 62 would now be out of order.
    EXPECT_EQ(summary.nRows, 13u);
    EXPECT_EQ(summary.nMissingRows, 10u);
}

TEST(ScanBuilderProfiles, AWiderProfileWidensTheRowsBeforeItWithUndefinedPoints)
{
    SKoScanSettings settings;
    KoScanDefaultSettings(&settings);
    // Asks the builder to keep the pixels, which the checks on ppRowPixels need.
    settings.nKeepPixels = 1;
    ScanRef ref;
    ASSERT_TRUE(KoCreateScanBuilder(&settings, &ref.scan, nullptr));
    std::vector<SKoNL3DPosition> points = Profile(5);
    points[1].z = std::nan("");  // no projection
    std::vector<SKoNL2DPosition> pixels(5);
    for (int i = 0; i < 5; ++i) {
        pixels[i] = SKoNL2DPosition{uint32_t(i), {10 + i, 20}, {30 + i, 20}};
    }
    SKoIoError error{};
    // The narrow profile comes first so that the second one has to widen a row already stored. The
    // cloud is fetched after both.
    ASSERT_EQ(ref.scan->AddProfile(points.data(), pixels.data(), 3, 0, 0, &error), KoIoOk);
    ASSERT_EQ(ref.scan->AddProfile(points.data(), pixels.data(), 5, 0, 1, &error), KoIoOk);
    SKoIoCloud cloud;
    ASSERT_EQ(ref.scan->GetCloud(&cloud, &error), KoIoOk);
    ASSERT_EQ(cloud.nWidth, 5u);
    float const* first = cloud.ppRowXYZ[0];
    EXPECT_FLOAT_EQ(first[3 * 2], 2.0f);
    // Only z was set to NaN in the input, yet x must come back undefined too.
    EXPECT_TRUE(std::isnan(first[3 * 1 + 0]) && std::isnan(first[3 * 1 + 2]));  // the whole point undefined
    EXPECT_TRUE(std::isnan(first[3 * 3]) && std::isnan(first[3 * 4 + 1]));
    ASSERT_NE(cloud.ppRowPixels, nullptr);
    // Four values belong to each point, the two pixel pairs in order. Index 4 * 4 is the first
    // value of column 4, 10 + 4 = 14; index 4 * 2 + 2 below is the third value of column 2, 30 + 2
    // = 32.
    EXPECT_EQ(cloud.ppRowPixels[1][4 * 4], 14);
    EXPECT_EQ(cloud.ppRowPixels[0][4 * 2 + 2], 32);
    SKoScanSummary summary;
    ref.scan->GetSummary(&summary);
    // Column 1 is undefined in both rows, leaving 2 of 3 and 4 of 5 points; the padding is not
    // counted.
    EXPECT_EQ(summary.nPoints, 2u + 4u);
}

}  // namespace
