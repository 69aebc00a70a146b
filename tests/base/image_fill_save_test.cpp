// Expanding a region image into the full image, and saving images as PNG.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tarsa/base/image_utils.h"

namespace {

// Checks KoImageUtils::FillImage and SaveImage with images whose bytes can be computed from their
// position, so no reference files are needed. Each test gets a fresh surface pool, Region draws a
// patterned surface from it, and the expected pixels come from the same formula. The save tests
// build on this fixture with a temporary directory, write a PNG there and decode it again through
// CompressData2Surface. Tests release their surfaces themselves, and the pool goes last, in
// TearDown.
class ImageFillTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(KoCreateSurfacePool(&m_pool)); }
    void TearDown() override { KoSafeRelease(&m_pool); }

    // A region whose pixel (x, y) channel c holds 1 + x + 10 y + 100 c.
    IKoSurface* Region(int32_t width, int32_t height, EKoPixelFormat format, SKoNL2DPoint origin)
    {
        IKoSurface* surface = nullptr;
        // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a
        // function returning void.
        EXPECT_TRUE(m_pool->AllocSurface(width, height, format, &surface));
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                for (int32_t c = 0; c < surface->GetChannels(); ++c) {
                    // Rows are a stride apart, so padding at a row's end is left alone. The sum
                    // must stay within 255 or the cast would wrap: the largest region here, 5x3
                    // RGB24, ends at 1 + 4 + 20 + 200 = 225. Starting at 1 keeps region pixels
                    // distinct from the zeros around them.
                    surface->GetData()[y * surface->GetStride() + x * surface->GetChannels() + c] =
                        static_cast<unsigned char>(1 + x + 10 * y + 100 * c);
                }
            }
        }
        surface->SetOrigin(origin);
        return surface;
    }

    IKoSurfacePool* m_pool = nullptr;
};

unsigned char At(IKoSurface* surface, int32_t x, int32_t y, int32_t c)
{
    return surface->GetData()[y * surface->GetStride() + x * surface->GetChannels() + c];
}

TEST_F(ImageFillTest, RegionIsPlacedAtItsOriginAndClipped)
{
    struct Case {
        char const* name;
        SKoNL2DPoint origin;
        EKoPixelFormat format;
    };
    // With origin (-2, -1), image pixel (0, 0) shows region pixel (2, 1), which is 13. With origin
    // (8, 5) only columns 8 and 9 and rows 5 and 6 are covered. Origin (-4, -3) is the tight case:
    // the 4x3 region ends exactly one pixel before the image begins.
    const Case cases[] = {
        {"inside", {3, 2}, KoPixelGray8},
        {"at the corner", {0, 0}, KoPixelRGB24},
        {"over the left and top edges", {-2, -1}, KoPixelGray8},
        {"over the right and bottom edges", {8, 5}, KoPixelRGB24},
        {"wholly outside", {20, 0}, KoPixelGray8},
        {"wholly outside, negative", {-4, -3}, KoPixelRGB24},
    };
    const int32_t width = 10, height = 7, regionWidth = 4, regionHeight = 3;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        IKoSurface* region = Region(regionWidth, regionHeight, c.format, c.origin);
        IKoSurface* full = nullptr;
        // A region that misses the image entirely is still a success, giving an image of zeros.
        ASSERT_TRUE(KoImageUtils::FillImage(region, m_pool, width, height, &full));
        ASSERT_EQ(width, full->GetWidth());
        ASSERT_EQ(height, full->GetHeight());
        EXPECT_EQ(c.format, full->GetPixelFormat());
        EXPECT_EQ(0, full->GetOrigin().x);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                // Maps the image pixel back into the region, so the expected value does not depend
                // on how the copy was clipped.
                const int32_t rx = x - c.origin.x, ry = y - c.origin.y;
                const bool covered = rx >= 0 && ry >= 0 && rx < regionWidth && ry < regionHeight;
                for (int32_t ch = 0; ch < full->GetChannels(); ++ch) {
                    const int expected = covered ? 1 + rx + 10 * ry + 100 * ch : 0;
                    ASSERT_EQ(expected, At(full, x, y, ch)) << x << "," << y << " channel " << ch;
                }
            }
        }
        KoSafeRelease(&full);
        KoSafeRelease(&region);
    }
}

TEST_F(ImageFillTest, RefusesBadArguments)
{
    IKoSurface* region = Region(2, 2, KoPixelGray8, {0, 0});
    IKoSurface* full = nullptr;
    EXPECT_FALSE(KoImageUtils::FillImage(nullptr, m_pool, 4, 4, &full));
    EXPECT_FALSE(KoImageUtils::FillImage(region, m_pool, 0, 4, &full));
    EXPECT_FALSE(KoImageUtils::FillImage(region, m_pool, 4, -1, &full));
    EXPECT_FALSE(KoImageUtils::FillImage(region, m_pool, 4, 4, nullptr));
    // No failed call may leave a surface behind, as the test would not release it.
    EXPECT_EQ(nullptr, full);
    KoSafeRelease(&region);
}

// ---- SaveImage ----------------------------------------------------------------

std::vector<unsigned char> ReadFile(std::string const& name)
{
    // A file that cannot be opened yields an empty vector, which Load turns into a null surface.
    std::ifstream in(name, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ImageSaveTest : public ImageFillTest {
protected:
    void SetUp() override
    {
        ImageFillTest::SetUp();
        // mkdtemp overwrites the X characters in place, so this has to be a writable array.
        char pattern[] = "/tmp/tarsa-save-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        m_dir = pattern;
    }
    void TearDown() override
    {
        // rmdir only removes an empty directory, so the files go first. Removing a name that was
        // never written fails harmlessly.
        for (std::string const& file : m_files) {
            std::remove(file.c_str());
        }
        ::rmdir(m_dir.c_str());
        ImageFillTest::TearDown();
    }
    std::string File(char const* name)
    {
        // The name is recorded before the file exists, so it is cleaned up even if the test stops
        // early.
        m_files.push_back(m_dir + "/" + name);
        return m_files.back();
    }
    IKoSurface* Load(std::string const& name)
    {
        std::vector<unsigned char> bytes = ReadFile(name);
        // Stays null if the file is missing or empty. The decoder's result is not looked at here,
        // so callers check the pointer, and they release the surface.
        IKoSurface* surface = nullptr;
        if (!bytes.empty()) {
            KoImageUtils::CompressData2Surface(bytes.data(), static_cast<unsigned int>(bytes.size()), {0, 0},
                                               m_pool, &surface);
        }
        return surface;
    }

    std::string m_dir;
    std::vector<std::string> m_files;
};

TEST_F(ImageSaveTest, SavesAPngThatDecodesToTheSameImage)
{
    IKoSurface* image = Region(5, 3, KoPixelRGB24, {0, 0});
    const std::string name = File("same.png");
    // With a resolution of 0 by 0 the image is written at its own size.
    ASSERT_TRUE(KoImageUtils::SaveImage(name.c_str(), image, 0, 0));
    IKoSurface* loaded = Load(name);
    ASSERT_NE(nullptr, loaded);
    ASSERT_EQ(5, loaded->GetWidth());
    ASSERT_EQ(KoPixelRGB24, loaded->GetPixelFormat());
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            for (int32_t c = 0; c < 3; ++c) {
                ASSERT_EQ(At(image, x, y, c), At(loaded, x, y, c));
            }
        }
    }
    KoSafeRelease(&loaded);
    KoSafeRelease(&image);
}

TEST_F(ImageSaveTest, AGivenResolutionExpandsTheRegionFirst)
{
    // In the 4x3 image the region covers columns and rows 1 and 2. Pixel (2, 2) is therefore
    // region pixel (1, 1), 1 + 1 + 10 = 12, while (0, 0) and (3, 2) lie outside it and are 0.
    IKoSurface* region = Region(2, 2, KoPixelGray8, {1, 1});
    const std::string name = File("expanded.png");
    ASSERT_TRUE(KoImageUtils::SaveImage(name.c_str(), region, 4, 3));
    IKoSurface* loaded = Load(name);
    ASSERT_NE(nullptr, loaded);
    ASSERT_EQ(4, loaded->GetWidth());
    ASSERT_EQ(3, loaded->GetHeight());
    EXPECT_EQ(0, At(loaded, 0, 0, 0));
    EXPECT_EQ(1, At(loaded, 1, 1, 0));
    EXPECT_EQ(12, At(loaded, 2, 2, 0));
    EXPECT_EQ(0, At(loaded, 3, 2, 0));
    KoSafeRelease(&loaded);
    KoSafeRelease(&region);
}

TEST_F(ImageSaveTest, FailsForAnUnwritablePathOrNoImage)
{
    IKoSurface* image = Region(2, 2, KoPixelGray8, {0, 0});
    const std::string missingDir = m_dir + "/no/such/dir/x.png";
    EXPECT_FALSE(KoImageUtils::SaveImage(missingDir.c_str(), image, 0, 0));
    // The temporary string lives until the end of the full expression, so its c_str() stays valid
    // during the call.
    EXPECT_FALSE(KoImageUtils::SaveImage(File("none.png").c_str(), nullptr, 0, 0));
    EXPECT_FALSE(KoImageUtils::SaveImage(nullptr, image, 0, 0));
    KoSafeRelease(&image);
}

}  // namespace
