// The height map read back as a consumer would: libpng for the 16-bit
// values and the tEXt chunks, the sidecar JSON, and the preview's contents.
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tarsa/tarsa.h"
#include "support/png_read.h"
#include "tools/tool_runner.h"

namespace {

using tarsa_test::PngRead;
using tarsa_test::ReadPng;

// 6 x 5 points: a plane at z 600 with a raised block (z 520.5) in the
// middle, one undefined point, z varying a little so that every value differs.
struct Terrain {
    // Fewer than 256 points in a 6 x 5 grid, row by row, so point i is row i / 6, column i % 6;
    // the pixel values below are indexed the same way.
    static constexpr uint32_t kW = 6, kH = 5;
    std::vector<float> xyz;
    Terrain()
    {
        for (uint32_t r = 0; r < kH; ++r) {
            for (uint32_t c = 0; c < kW; ++c) {
                const bool block = r >= 1 && r <= 3 && c >= 2 && c <= 3;
                xyz.insert(xyz.end(), {float(c), float(r), (block ? 520.5f : 600.0f) + 0.01f * float(c)});
            }
        }
        // Float 3 * 7 + 2 = 23 is the z of row 1, column 1, a plane point. Its x and y stay
        // finite, so an undefined z alone has to mark the point as undefined. That leaves 23 plane
        // points and 6 block points defined.
        xyz[3 * (kW + 1) + 2] = std::nanf("");
    }
    // The cloud borrows the vector's storage: the Terrain has to outlive it, and xyz must not be
    // resized while the cloud is in use.
    SKoIoCloud Cloud() const
    {
        SKoIoCloud cloud{};
        cloud.nWidth = kW;
        cloud.nHeight = kH;
        cloud.pXYZ = xyz.data();
        return cloud;
    }
    float Z(uint32_t i) const { return xyz[3 * i + 2]; }
};

// Each case writes the map, decodes it with the scale found in the file itself and compares the
// result with the source points. All cases overwrite the same names in one folder, so a failed
// write ends the test before older files can be read.
TEST(HeightMap, TheScaleInTheTextChunksAndTheSidecarGivesBackEveryZ)
{
    Terrain terrain;
    tarsactl_test::TempDir dir;
    const SKoIoCloud cloud = terrain.Cloud();
    struct Case {
        char const* name;
        SKoHeightMapOptions options;
        // With scale 0.001 and offset 500 the largest pixel value stands for 500 + 65.535 =
        // 565.535. The block near 520.5 fits, while the 23 defined plane points near 600 do not.
        uint64_t clipped;
    } cases[] = {
        {"scale from the z range", {0.0, 0.0}, 0},
        {"a given scale", {0.01, 500.0}, 0},
        {"a given scale that clips the plane", {0.001, 500.0}, 23},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        SKoHeightMapInfo info{};
        SKoIoError error{};
        ASSERT_EQ(KoIoWriteHeightMap((dir / "h.png").c_str(), (dir / "h.json").c_str(), (dir / "p.png").c_str(),
                                     &cloud, &c.options, &info, &error),
                  KoIoOk)
            << error.szText;
        PngRead map;
        ASSERT_TRUE(ReadPng(dir / "h.png", map));
        EXPECT_EQ(map.bitDepth, 16);
        ASSERT_EQ(map.width, Terrain::kW);
        ASSERT_EQ(map.height, Terrain::kH);
        const double scale = std::strtod(map.texts["z_scale"].c_str(), nullptr);
        const double offset = std::strtod(map.texts["z_offset"].c_str(), nullptr);
        EXPECT_EQ(map.texts["no_data"], "0");
        EXPECT_DOUBLE_EQ(scale, info.dScale);
        EXPECT_DOUBLE_EQ(offset, info.dOffset);
        // A scale of 0 lets the writer choose, so there is no given number to compare with; that
        // case relies on the agreement with info and on the decoded z values.
        if (c.options.dScale > 0) {
            EXPECT_DOUBLE_EQ(scale, c.options.dScale);
            EXPECT_DOUBLE_EQ(offset, c.options.dOffset);
        }
        const nlohmann::json side = nlohmann::json::parse(tarsactl_test::ReadFile(dir / "h.json"));
        EXPECT_DOUBLE_EQ(side["z_scale"].get<double>(), scale);
        EXPECT_DOUBLE_EQ(side["z_offset"].get<double>(), offset);
        EXPECT_EQ(side["png"], "h.png");
        EXPECT_EQ(side["clipped_pixels"], c.clipped);
        EXPECT_EQ(info.nClipped, c.clipped);
        EXPECT_EQ(info.nDefined, Terrain::kW * Terrain::kH - 1);
        for (uint32_t i = 0; i < Terrain::kW * Terrain::kH; ++i) {
            // Value 0 is kept for undefined points, as the no_data text says, so a defined point
            // has to start at 1.
            if (std::isnan(terrain.Z(i))) {
                EXPECT_EQ(map.values[i], 0u) << "pixel " << i;
                continue;
            }
            ASSERT_GE(map.values[i], 1u);
            const double z = offset + scale * map.values[i];
            // A clipped pixel holds the largest value and no longer gives its z back. The test on
            // c.clipped keeps a 65535 checked in the other cases, where it is a real height.
            if (map.values[i] == 65535 && c.clipped > 0) {
                continue;
            }
            // Rounding to the nearest value misses by at most half a step, 0.005 for a scale of
            // 0.01; the 1e-9 allows for the double arithmetic.
            EXPECT_NEAR(z, terrain.Z(i), scale / 2 + 1e-9) << "pixel " << i;
        }
    }
}

TEST(HeightMap, ThePreviewShowsTheRaisedBlockBrighterAndNoPointBlack)
{
    Terrain terrain;
    tarsactl_test::TempDir dir;
    const SKoIoCloud cloud = terrain.Cloud();
    ASSERT_EQ(KoIoWriteHeightMap((dir / "h.png").c_str(), nullptr, (dir / "p.png").c_str(), &cloud, nullptr,
                                 nullptr, nullptr),
              KoIoOk);
    PngRead preview;
    ASSERT_TRUE(ReadPng(dir / "p.png", preview));
    EXPECT_EQ(preview.bitDepth, 8);
    EXPECT_EQ(preview.values[Terrain::kW + 1], 0u);  // the undefined point
    // Row 2, column 3 lies in the block and row 4, column 5 on the plane. The block has the
    // smaller z, so smaller z must come out brighter.
    const uint32_t block = preview.values[2 * Terrain::kW + 3];
    const uint32_t plane = preview.values[4 * Terrain::kW + 5];
    EXPECT_GT(block, plane + 80) << "block " << block << ", plane " << plane;
    // The plane is the darkest surface here, yet must stay distinct from the 0 of an undefined
    // point.
    EXPECT_GT(plane, 0u);
    EXPECT_FALSE(tarsactl_test::FileExists(dir / "h.json"));
}

TEST(HeightMap, RefusesABadScaleAndACloudWithoutPoints)
{
    tarsactl_test::TempDir dir;
    Terrain terrain;
    SKoIoCloud cloud = terrain.Cloud();
    SKoIoError error{};
    const SKoHeightMapOptions negative{-0.5, 0.0};
    EXPECT_EQ(KoIoWriteHeightMap((dir / "h.png").c_str(), nullptr, nullptr, &cloud, &negative, nullptr, &error),
              KoIoBadArgument);
    EXPECT_NE(std::string(error.szText).find("scale"), std::string::npos) << error.szText;
    // Four points for the 2 x 2 cloud below, with all coordinates undefined: the pointer and sizes
    // are usable, but there is nothing to write.
    std::vector<float> empty(3 * 4, std::nanf(""));
    cloud.nWidth = 2;
    cloud.nHeight = 2;
    cloud.pXYZ = empty.data();
    EXPECT_EQ(KoIoWriteHeightMap((dir / "h.png").c_str(), nullptr, nullptr, &cloud, nullptr, nullptr, &error),
              KoIoNoData);
    // Covers both refused calls, since they name the same output file.
    EXPECT_FALSE(tarsactl_test::FileExists(dir / "h.png"));
}

}  // namespace
