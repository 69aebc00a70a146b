// Decoding compressed images into surfaces: hand-written files, files made by
// the library's encoders, and damaged data that must be refused without
// reading past its end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/image_fixtures.h"
#include "tarsa/base/image_utils.h"

namespace {

using fixtures::Bytes;

// Each test runs with a pool of its own, created in SetUp and given back in TearDown. Decode and
// Make hand out surfaces with a reference that the test itself has to release.
class ImageDecodeTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null pool.
    void SetUp() override { ASSERT_TRUE(KoCreateSurfacePool(&m_pool)); }
    void TearDown() override { KoSafeRelease(&m_pool); }

    // Decodes bytes placed against a guard page; null on failure.
    IKoSurface* Decode(Bytes const& bytes, SKoNL2DPoint origin = {0, 0})
    {
        // The input lives only until Decode returns, while the tests read the pixels afterwards,
        // so a surface that still pointed into its input would show up here.
        fixtures::GuardedBuffer buffer(bytes);
        IKoSurface* surface = nullptr;
        const bool ok = KoImageUtils::CompressData2Surface(buffer.data(), buffer.size(), origin, m_pool, &surface);
        // The slot starts null, so success without a surface, or a surface after a failure, is
        // reported in each test that decodes through this helper.
        EXPECT_EQ(ok, surface != nullptr);
        return surface;
    }

    // Fills the surface with a pattern that differs between neighbouring bytes and rows. x counts
    // bytes, not pixels, so the channels of one pixel differ too: with seed 5, byte 2 of row 1 is
    // 14 + 13 + 5 = 32. Padding behind the row is not written.
    IKoSurface* Make(int32_t width, int32_t height, EKoPixelFormat format, unsigned int seed)
    {
        IKoSurface* surface = nullptr;
        EXPECT_TRUE(m_pool->AllocSurface(width, height, format, &surface));
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width * surface->GetChannels(); ++x) {
                surface->GetData()[y * surface->GetStride() + x] = static_cast<unsigned char>((x * 7 + y * 13 + seed) & 0xFF);
            }
        }
        return surface;
    }

    IKoSurfacePool* m_pool = nullptr;
};

// Goes through the stride because rows may be padded. In an RGB24 surface, channel 2 of pixel 2 is
// byte 2 * 3 + 2 = 8 of its row. Nothing is range-checked, so callers compare the size first.
unsigned char Pixel(IKoSurface* surface, int32_t x, int32_t y, int32_t channel = 0)
{
    return surface->GetData()[y * surface->GetStride() + x * surface->GetChannels() + channel];
}

// ---- hand-written PNG files of every colour type ----------------------------

struct PngCase {
    char const* name;
    Bytes file;
    EKoPixelFormat format;
    // Carries the expected size as well: the number of rows is the height, and the length of a row
    // is width times channels.
    std::vector<Bytes> expected;  // rows of decoded pixel bytes
};

std::vector<PngCase> PngCases()
{
    using fixtures::MakePng;
    // Samples below 8 bits are packed from the high bit: 0xA0 is 1010 0000, so its first four
    // pixels are 255, 0, 255, 0. At 4 bits, 0x01 0x20 gives the palette indices 0, 1, 2 and a
    // padding nibble. In the transparency case the indices 1, 0 pick the second colour, then the
    // first, whose alpha of 0 must not change it.
    return {
        {"grey8", MakePng(3, 2, 8, 0, {{0, 100, 255}, {7, 8, 9}}), KoPixelGray8, {{0, 100, 255}, {7, 8, 9}}},
        {"rgb8", MakePng(2, 2, 8, 2, {{1, 2, 3, 4, 5, 6}, {250, 251, 252, 9, 8, 7}}), KoPixelRGB24,
         {{1, 2, 3, 4, 5, 6}, {250, 251, 252, 9, 8, 7}}},
        {"grey16_keeps_high_byte", MakePng(2, 1, 16, 0, {{0x12, 0x34, 0xAB, 0xCD}}), KoPixelGray8, {{0x12, 0xAB}}},
        {"grey1_expands", MakePng(4, 1, 1, 0, {{0xA0}}), KoPixelGray8, {{255, 0, 255, 0}}},
        {"grey_alpha_drops_alpha", MakePng(2, 1, 8, 4, {{10, 0, 20, 255}}), KoPixelGray8, {{10, 20}}},
        {"rgba_drops_alpha", MakePng(2, 1, 8, 6, {{1, 2, 3, 0, 4, 5, 6, 128}}), KoPixelRGB24, {{1, 2, 3, 4, 5, 6}}},
        {"palette4", MakePng(3, 1, 4, 3, {{0x01, 0x20}}, {10, 20, 30, 40, 50, 60, 70, 80, 90}), KoPixelRGB24,
         {{10, 20, 30, 40, 50, 60, 70, 80, 90}}},
        {"palette_with_transparency", MakePng(2, 1, 8, 3, {{1, 0}}, {1, 2, 3, 4, 5, 6}, {0, 128}), KoPixelRGB24,
         {{4, 5, 6, 1, 2, 3}}},
        {"rgb16", MakePng(1, 1, 16, 2, {{0x11, 0x00, 0x22, 0xFF, 0x33, 0x80}}), KoPixelRGB24, {{0x11, 0x22, 0x33}}},
    };
}

TEST_F(ImageDecodeTest, HandWrittenPngOfEveryColourType)
{
    for (PngCase const& c : PngCases()) {
        SCOPED_TRACE(c.name);
        // An origin other than the default 0, 0, with x and y different, shows both a dropped
        // origin and swapped coordinates.
        IKoSurface* surface = Decode(c.file, SKoNL2DPoint{3, 4});
        ASSERT_NE(nullptr, surface);
        EXPECT_EQ(c.format, surface->GetPixelFormat());
        EXPECT_EQ(static_cast<int32_t>(c.expected.size()), surface->GetHeight());
        EXPECT_EQ(3, surface->GetOrigin().x);
        EXPECT_EQ(4, surface->GetOrigin().y);
        for (size_t y = 0; y < c.expected.size(); ++y) {
            // Fatal, because the copy below takes its length from the expected row and would read
            // the wrong bytes if the widths differed.
            ASSERT_EQ(static_cast<int32_t>(c.expected[y].size()), surface->GetWidth() * surface->GetChannels());
            // Copies the pixel bytes alone; what lies between them and the stride is padding with
            // no defined content.
            Bytes row(surface->GetData() + y * static_cast<size_t>(surface->GetStride()),
                      surface->GetData() + y * static_cast<size_t>(surface->GetStride()) + c.expected[y].size());
            EXPECT_EQ(c.expected[y], row) << "row " << y;
        }
        KoSafeRelease(&surface);
    }
}

// ---- hand-written JPEG files ------------------------------------------------

TEST_F(ImageDecodeTest, HandWrittenGreyJpeg)
{
    // One component with two flat blocks side by side: columns 0 to 7 hold 144 and columns 8 to 15
    // hold 40, which gives the 16 x 8 size checked below.
    IKoSurface* surface = Decode(fixtures::MakeFlatJpeg(1, 2, {{144, 40}}));
    ASSERT_NE(nullptr, surface);
    EXPECT_EQ(KoPixelGray8, surface->GetPixelFormat());
    ASSERT_EQ(16, surface->GetWidth());
    ASSERT_EQ(8, surface->GetHeight());
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
            // The tolerance of 1 leaves room for rounding in the inverse transform.
            EXPECT_NEAR(x < 8 ? 144 : 40, Pixel(surface, x, y), 1) << x << "," << y;
        }
    }
    KoSafeRelease(&surface);
}

TEST_F(ImageDecodeTest, HandWrittenColourJpegIsConvertedToRgb)
{
    // Y 144, Cb 112, Cr 144: R = Y + 1.402 (Cr-128), G = Y - 0.344 (Cb-128) - 0.714 (Cr-128),
    // B = Y + 1.772 (Cb-128).
    IKoSurface* surface = Decode(fixtures::MakeFlatJpeg(3, 1, {{144}, {112}, {144}}));
    ASSERT_NE(nullptr, surface);
    EXPECT_EQ(KoPixelRGB24, surface->GetPixelFormat());
    ASSERT_EQ(8, surface->GetWidth());
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            // Cb - 128 is -16 and Cr - 128 is 16, so R = 144 + 22.4 = 166.4, G = 144 + 5.5 - 11.4
            // = 138.1 and B = 144 - 28.4 = 115.6. Red and blue lie 50 apart, so swapped channels
            // cannot pass within the tolerance of 2.
            EXPECT_NEAR(166, Pixel(surface, x, y, 0), 2);
            EXPECT_NEAR(138, Pixel(surface, x, y, 1), 2);
            EXPECT_NEAR(116, Pixel(surface, x, y, 2), 2);
        }
    }
    KoSafeRelease(&surface);
}

// ---- round trips through the library's encoders ----------------------------

TEST_F(ImageDecodeTest, PngRoundTripIsExactForGreyAndColour)
{
    for (EKoPixelFormat format : {KoPixelGray8, KoPixelRGB24}) {
        IKoSurface* image = Make(37, 11, format, 5);  // odd width: the stride has padding
        unsigned char* data = nullptr;
        unsigned int size = 0;
        ASSERT_TRUE(KoImageUtils::EncodePng(image, &data, &size));
        // Bytes takes a copy of the encoder's buffer, which is why that buffer can be freed before
        // the result is examined.
        IKoSurface* decoded = Decode(Bytes(data, data + size));
        KoImageUtils::FreeEncoded(data);
        ASSERT_NE(nullptr, decoded);
        EXPECT_EQ(format, decoded->GetPixelFormat());
        ASSERT_EQ(37, decoded->GetWidth());
        ASSERT_EQ(11, decoded->GetHeight());
        for (int32_t y = 0; y < 11; ++y) {
            for (int32_t x = 0; x < 37; ++x) {
                for (int32_t c = 0; c < image->GetChannels(); ++c) {
                    // PNG is lossless, so the bytes must be equal. Comparing pixel by pixel leaves
                    // out the padding and lets the two surfaces have different strides.
                    ASSERT_EQ(Pixel(image, x, y, c), Pixel(decoded, x, y, c)) << x << "," << y;
                }
            }
        }
        KoSafeRelease(&decoded);
        KoSafeRelease(&image);
    }
}

TEST_F(ImageDecodeTest, JpegRoundTripIsCloseForGreyAndColour)
{
    for (EKoPixelFormat format : {KoPixelGray8, KoPixelRGB24}) {
        IKoSurface* image = nullptr;
        ASSERT_TRUE(m_pool->AllocSurface(40, 24, format, &image));
        for (int32_t y = 0; y < 24; ++y) {  // a smooth ramp survives JPEG well
            for (int32_t x = 0; x < 40 * image->GetChannels(); ++x) {
                // The largest value is 40 + 46 + 39 = 125, so the ramp never wraps into a hard
                // edge. In the colour image x / 3 is the same for the three bytes of a pixel,
                // which makes it neutral grey and keeps the loss in the colour components small.
                image->GetData()[y * image->GetStride() + x] = static_cast<unsigned char>(40 + 2 * y + x / 3);
            }
        }
        unsigned char* data = nullptr;
        unsigned int size = 0;
        ASSERT_TRUE(KoImageUtils::EncodeJpeg(image, 95, &data, &size));
        IKoSurface* decoded = Decode(Bytes(data, data + size));
        KoImageUtils::FreeEncoded(data);
        ASSERT_NE(nullptr, decoded);
        EXPECT_EQ(format, decoded->GetPixelFormat());
        ASSERT_EQ(40, decoded->GetWidth());
        ASSERT_EQ(24, decoded->GetHeight());
        for (int32_t y = 0; y < 24; ++y) {
            for (int32_t x = 0; x < 40; ++x) {
                for (int32_t c = 0; c < image->GetChannels(); ++c) {
                    // JPEG is lossy even at quality 95, hence a tolerance instead of equality.
                    ASSERT_NEAR(Pixel(image, x, y, c), Pixel(decoded, x, y, c), 10) << x << "," << y;
                }
            }
        }
        KoSafeRelease(&decoded);
        KoSafeRelease(&image);
    }
}

TEST_F(ImageDecodeTest, EncodersRefuseBadArguments)
{
    IKoSurface* image = Make(4, 4, KoPixelGray8, 0);
    unsigned char* data = nullptr;
    unsigned int size = 0;
    // Qualities 0 and 101 lie just outside the usual JPEG range of 1 to 100.
    EXPECT_FALSE(KoImageUtils::EncodeJpeg(image, 0, &data, &size));
    EXPECT_FALSE(KoImageUtils::EncodeJpeg(image, 101, &data, &size));
    EXPECT_FALSE(KoImageUtils::EncodeJpeg(nullptr, 90, &data, &size));
    EXPECT_FALSE(KoImageUtils::EncodePng(image, nullptr, &size));
    // The three JPEG calls share this pointer, so a null here means that none of them left behind
    // a buffer that would have to be freed.
    EXPECT_EQ(nullptr, data);
    KoSafeRelease(&image);
}

// ---- the output slot --------------------------------------------------------

TEST_F(ImageDecodeTest, SuccessReplacesAndReleasesTheHeldSurfaceFailureKeepsIt)
{
    const Bytes good = fixtures::MakePng(1, 1, 8, 0, {{42}});
    IKoSurface* held = Make(2, 2, KoPixelGray8, 0);
    // This reference also keeps the old surface alive, so the new one cannot turn up at the same
    // address and the comparison of held and slot below stays meaningful.
    held->AddRef();  // our own reference, to see what the decoder does with the slot's
    IKoSurface* slot = held;

    // Starts like a PNG but departs from the signature at the fifth byte, and is one byte short of
    // its eight.
    const Bytes bad = {0x89, 'P', 'N', 'G', 1, 2, 3};
    fixtures::GuardedBuffer badBuffer(bad);
    EXPECT_FALSE(KoImageUtils::CompressData2Surface(badBuffer.data(), badBuffer.size(), {0, 0}, m_pool, &slot));
    EXPECT_EQ(held, slot) << "a failure leaves the slot as it was";

    fixtures::GuardedBuffer goodBuffer(good);
    ASSERT_TRUE(KoImageUtils::CompressData2Surface(goodBuffer.data(), goodBuffer.size(), {0, 0}, m_pool, &slot));
    ASSERT_NE(held, slot);
    EXPECT_EQ(42, Pixel(slot, 0, 0));
    // The count is 2 before decoding: one reference from Make, which the slot took over, and one
    // from AddRef. Success drops the slot's, so this Release must reach 0; a result of 1 would
    // mean the decoder had kept it.
    EXPECT_EQ(0u, held->Release()) << "the slot's reference to the old surface was released";
    KoSafeRelease(&slot);
}

TEST_F(ImageDecodeTest, WithoutAPoolTheSurfaceStandsAlone)
{
    const Bytes png = fixtures::MakePng(2, 1, 8, 0, {{5, 6}});
    fixtures::GuardedBuffer buffer(png);
    IKoSurface* surface = nullptr;
    ASSERT_TRUE(KoImageUtils::CompressData2Surface(buffer.data(), buffer.size(), {0, 0}, nullptr, &surface));
    EXPECT_EQ(6, Pixel(surface, 1, 0));
    KoSafeRelease(&surface);
    // The fixture's pool was never passed in, so the released surface must not appear in its
    // cache.
    EXPECT_EQ(0u, m_pool->GetCachedSurfaceCount());
}

// ---- damaged data -----------------------------------------------------------

Bytes Cut(Bytes bytes, size_t size)
{
    // Meant for shortening only: a size beyond the current length would append zero bytes instead.
    bytes.resize(size);
    return bytes;
}

TEST_F(ImageDecodeTest, DamagedOrForeignDataIsRefused)
{
    IKoSurface* colour = Make(48, 32, KoPixelRGB24, 9);
    unsigned char* data = nullptr;
    unsigned int size = 0;
    ASSERT_TRUE(KoImageUtils::EncodeJpeg(colour, 90, &data, &size));
    const Bytes jpeg(data, data + size);
    KoImageUtils::FreeEncoded(data);
    ASSERT_TRUE(KoImageUtils::EncodePng(colour, &data, &size));
    const Bytes png(data, data + size);
    KoImageUtils::FreeEncoded(data);
    KoSafeRelease(&colour);

    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(1234);
    Bytes noise(4096);
    for (unsigned char& byte : noise) {
        byte = static_cast<unsigned char>(random());
    }
    Bytes noiseAfterJpegSignature = noise;
    // A JPEG starts with FF D8, and FF opens the next marker. With these bytes in place the noise
    // can get past a signature check and reach the parsing behind it.
    noiseAfterJpegSignature[0] = 0xFF;
    noiseAfterJpegSignature[1] = 0xD8;
    noiseAfterJpegSignature[2] = 0xFF;
    Bytes pngWrongSignature = png;
    pngWrongSignature[1] = 'Q';
    Bytes pngBadCrc = png;
    // XOR with a nonzero value changes the byte whatever it held; the length stays the same, so
    // this case differs from the cut files.
    pngBadCrc[png.size() / 2] ^= 0x5A;
    Bytes bmp = {'B', 'M', 0, 0, 0, 0, 0, 0};
    // A header announcing 100000 x 100000 pixels over a few bytes of data
    // must be refused before any pixel memory is taken for it.
    const Bytes pngHuge = fixtures::MakePng(100000, 100000, 8, 0, {{1, 2, 3}});

    struct Case {
        char const* name;
        Bytes bytes;
    };
    // The cuts follow the formats. A PNG has 8 signature bytes, then 4 of length and 4 of chunk
    // type, so 20 bytes end right after the width and before the height. Dropping the last PNG
    // byte breaks the checksum of the closing chunk, and the last 2 bytes of a JPEG are its end
    // marker.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"one byte", {0xFF}},
        {"random bytes", noise},
        {"random bytes after a JPEG signature", noiseAfterJpegSignature},
        {"other format", bmp},
        {"PNG with a wrong signature", pngWrongSignature},
        {"PNG signature only", Cut(png, 8)},
        {"PNG cut in its header", Cut(png, 20)},
        {"PNG cut in half", Cut(png, png.size() / 2)},
        {"PNG without its last byte", Cut(png, png.size() - 1)},
        {"PNG with a damaged chunk", pngBadCrc},
        {"PNG announcing a huge image", pngHuge},
        {"JPEG signature only", Cut(jpeg, 3)},
        {"JPEG cut in its header", Cut(jpeg, 100)},
        {"JPEG cut in half", Cut(jpeg, jpeg.size() / 2)},
        {"JPEG without its end marker", Cut(jpeg, jpeg.size() - 2)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        IKoSurface* surface = Decode(c.bytes);
        EXPECT_EQ(nullptr, surface);
        // Null when the case passes; the release matters only if damaged data was decoded after
        // all.
        KoSafeRelease(&surface);
    }
    // The intact files decode, so each failure above is the damage's doing.
    for (Bytes const* intact : {&jpeg, &png}) {
        // Goes through the same helper as the damaged cases, so the only difference is the bytes.
        IKoSurface* surface = Decode(*intact);
        EXPECT_NE(nullptr, surface);
        KoSafeRelease(&surface);
    }
}

TEST_F(ImageDecodeTest, NullArgumentsAreRefused)
{
    const Bytes png = fixtures::MakePng(1, 1, 8, 0, {{1}});
    fixtures::GuardedBuffer buffer(png);
    IKoSurface* surface = nullptr;
    // The size is nonzero, so the refusal has to come from the null pointer and not from empty
    // input.
    EXPECT_FALSE(KoImageUtils::CompressData2Surface(nullptr, 10, {0, 0}, m_pool, &surface));
    EXPECT_FALSE(KoImageUtils::CompressData2Surface(buffer.data(), buffer.size(), {0, 0}, m_pool, nullptr));
    EXPECT_EQ(nullptr, surface);
}

// ---- decompression bombs ---------------------------------------------------------

// Counts the surfaces asked of the pool it forwards to.
class CountingPool final : public IKoSurfacePool {
public:
    explicit CountingPool(IKoSurfacePool* inner) : m_pInner(inner) {}
    bool AllocSurface(int32_t width, int32_t height, EKoPixelFormat format, IKoSurface** surface) override
    {
        // Counted before forwarding, so a request that the inner pool turns down counts as well.
        ++allocations;
        return m_pInner->AllocSurface(width, height, format, surface);
    }
    uint32_t GetCachedSurfaceCount() override { return m_pInner->GetCachedSurfaceCount(); }
    int allocations = 0;

private:
    // Borrowed: no reference is added or released here, so the inner pool must outlive this
    // object.
    IKoSurfacePool* m_pInner;
};

// Turns each pair of digits into one byte. A single digit left at the end is dropped, so "1f0"
// gives only 0x1F, and an empty string gives no bytes.
Bytes FromHex(std::string const& hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// A grey JPEG of the given size whose frame header is then made to claim
// claimedWidth x claimedHeight.
Bytes JpegClaiming(IKoSurfacePool* pool, uint16_t claimedWidth, uint16_t claimedHeight)
{
    // The pixels are left unset because their values do not matter; the test is about the size in
    // the header.
    IKoSurface* image = nullptr;
    EXPECT_TRUE(pool->AllocSurface(16, 16, KoPixelGray8, &image));
    unsigned char* data = nullptr;
    unsigned int size = 0;
    EXPECT_TRUE(KoImageUtils::EncodeJpeg(image, 80, &data, &size));
    Bytes bytes(data, data + size);
    KoImageUtils::FreeEncoded(data);
    KoSafeRelease(&image);
    // The bound keeps the highest index used, i + 8, inside the data. If no frame header were
    // found, the file would go back unchanged as a valid 16 x 16 image, and the test expecting a
    // refusal would fail.
    for (size_t i = 0; i + 9 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {  // baseline frame header
            // After the two marker bytes come two of length and one of sample precision, so the
            // height starts at offset 5 and the width at 7, high byte first. A width of 8193, or
            // 0x2001, is written as 0x20 0x01.
            bytes[i + 5] = static_cast<unsigned char>(claimedHeight >> 8);
            bytes[i + 6] = static_cast<unsigned char>(claimedHeight);
            bytes[i + 7] = static_cast<unsigned char>(claimedWidth >> 8);
            bytes[i + 8] = static_cast<unsigned char>(claimedWidth);
            break;
        }
    }
    return bytes;
}

// Images whose headers claim more than any device sends are refused before a
// surface is allocated (a 57-byte PNG claiming 32768 x 32768 used to allocate
// and zero 1 GiB before its decode failed).
TEST_F(ImageDecodeTest, ImagesClaimingMoreThanADeviceSendsAreRefusedBeforeAllocating)
{
    const Bytes pngBomb = FromHex(
        "89504e470d0a1a0a0000000d4948445200008000000080000800000000e117fca30000000c49444154789c6360a0100000004100011688"
        "e062");
    // Stops the test if digits of the literal were lost or added, since a file damaged that way
    // could be refused for the wrong reason.
    ASSERT_EQ(pngBomb.size(), 57u);
    struct BombCase {
        char const* name;
        Bytes bytes;
    };
    // 8193 x 16 is only 131088 pixels, so there the width has to cause the refusal. At 8192 x 8192
    // both sides are one below that width, and the product of 67108864 pixels is what counts.
    const BombCase cases[] = {
        {"png 32768 x 32768", pngBomb},
        {"jpeg 60000 x 60000", JpegClaiming(m_pool, 60000, 60000)},
        {"jpeg 8193 wide", JpegClaiming(m_pool, 8193, 16)},
        {"jpeg 8192 x 8192 (more pixels than allowed)", JpegClaiming(m_pool, 8192, 8192)},
    };
    for (BombCase const& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, so the count starts at 0. The surfaces JpegClaiming needs come
        // straight from m_pool and are not counted.
        CountingPool counting(m_pool);
        fixtures::GuardedBuffer buffer(c.bytes);
        IKoSurface* surface = nullptr;
        EXPECT_FALSE(KoImageUtils::CompressData2Surface(buffer.data(), buffer.size(), {0, 0}, &counting, &surface));
        EXPECT_EQ(surface, nullptr);
        // Sees surface requests only; memory the decoder takes by other means would not show here.
        EXPECT_EQ(counting.allocations, 0);
    }
}

// A bound given by the caller (a device's resolution) is kept to exactly.
TEST_F(ImageDecodeTest, TheCallersBoundIsKeptToTheEdge)
{
    IKoSurface* image = Make(64, 48, KoPixelGray8, 3);
    unsigned char* data = nullptr;
    unsigned int size = 0;
    ASSERT_TRUE(KoImageUtils::EncodePng(image, &data, &size));
    KoSafeRelease(&image);
    const Bytes png(data, data + size);
    KoImageUtils::FreeEncoded(data);
    struct BoundCase {
        uint32_t width, height;
        bool decoded;
    };
    // The exact size passes, and one less in either direction is refused, so width and height are
    // each checked. 0 x 0 still decodes, so zero does not act as a bound that nothing fits, and a
    // bound far above the image does no harm.
    for (BoundCase const& c : {BoundCase{64, 48, true}, BoundCase{63, 48, false}, BoundCase{64, 47, false},
                               BoundCase{0, 0, true}, BoundCase{100000, 100000, true}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        fixtures::GuardedBuffer buffer(png);
        IKoSurface* surface = nullptr;
        EXPECT_EQ(KoImageUtils::CompressData2SurfaceWithin(buffer.data(), buffer.size(), {0, 0}, m_pool, c.width,
                                                           c.height, &surface),
                  c.decoded);
        KoSafeRelease(&surface);
    }
}

// The pool's cache of released pixel buffers is bounded in bytes: two 40 MiB
// images released one after the other leave one cached, not both.
TEST_F(ImageDecodeTest, SurfaceCacheIsBoundedInBytes)
{
    IKoSurface* a = nullptr;
    IKoSurface* b = nullptr;
    ASSERT_TRUE(m_pool->AllocSurface(6400, 6400, KoPixelGray8, &a));
    // Allocated while the first is still held, so it cannot reuse that buffer and there really are
    // two to release. Each has 6400 * 6400 = 40960000 bytes of pixels.
    ASSERT_TRUE(m_pool->AllocSurface(6400, 6400, KoPixelGray8, &b));
    KoSafeRelease(&a);
    KoSafeRelease(&b);
    EXPECT_EQ(m_pool->GetCachedSurfaceCount(), 1u);
    // Small ones still fit beside it.
    IKoSurface* small = nullptr;
    ASSERT_TRUE(m_pool->AllocSurface(64, 64, KoPixelGray8, &small));
    KoSafeRelease(&small);
    // Two also shows that the small surface did not take over the large cached buffer: its release
    // would then only have put that one back, leaving the count at 1.
    EXPECT_EQ(m_pool->GetCachedSurfaceCount(), 2u);
}

}  // namespace
