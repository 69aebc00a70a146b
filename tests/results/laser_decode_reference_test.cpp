// The laser decoders against a plain scalar reference kept here, over random
// payloads (special values included) and random after-processing: every
// point and pixel must be the reference's to the last bit, in every format
// of the laser block and on both paths of the laser result.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "results/laser_block.h"
#include "results/laser_decode_project.h"
#include "results/laser_result.h"

using namespace results_test;

namespace {

// ---- the reference: one record at a time, nothing shared with the library ----

int32_t RefPixel(double v)
{
    // NaN is the only value unequal to itself. It would pass both range tests below, and
    // converting it, or a value outside the range, to a 32-bit integer is undefined. The order of
    // the three guards leaves only convertible values for the cast.
    if (v != v) {
        return 0;
    }
    if (v >= 2147483647.0) {
        return std::numeric_limits<int32_t>::max();
    }
    if (v <= -2147483648.0) {
        return std::numeric_limits<int32_t>::min();
    }
    // The cast truncates toward zero, so -3.5 becomes -3, not -4.
    return static_cast<int32_t>(v);
}

// Computes the disparity d from the depth, then the scale w, then both pixels. With q[11] = 1000,
// q[14] = 0.01, q[15] = 0 and z = 500, d is 200 and w is 2. The order of the operations is part of
// the reference, because another order may round differently in the last bit.
void RefProject(double const* q, double x, double y, double z, uint32_t fd, SKoNL2DPoint& l, SKoNL2DPoint& r)
{
    const double d = (q[11] - z * q[15]) / (z * q[14]);
    const double w = q[14] * d + q[15];
    const double u = x * w - q[3];
    const double v = y * w - q[7];
    // A zero z or q[14], or a NaN or infinite coordinate, ends here. All three values are tested,
    // since d can be finite while u or v is not.
    if (!std::isfinite(d) || !std::isfinite(u) || !std::isfinite(v)) {
        l.x = l.y = r.x = r.y = -1;
        return;
    }
    l.x = RefPixel(u + 0.5);
    l.y = RefPixel(v + 0.5);
    // The disparity is subtracted before rounding, not from the rounded left pixel. The fixed
    // disparity is added as unsigned, where overflow wraps: 140 plus 0xFFFFFFF0 gives 124. The
    // same sum in signed arithmetic could overflow, which is undefined.
    r.x = static_cast<int32_t>(static_cast<uint32_t>(RefPixel(u - d + 0.5)) + fd);
    r.y = l.y;
}

// Returns true when the value must be removed. Drop is looked at first and wins over keep. Both
// remove a value that lies on a bound: with range 4 to 6, the value 4 goes either way. NaN makes
// every comparison false and so passes both filters; writing the keep test as "not strictly
// inside" would change that.
bool RefAxisDrops(uint32_t flags, uint32_t keep, uint32_t drop, double value, double const* range)
{
    if (flags & drop) {
        return range[0] <= value && value <= range[1];
    }
    if (flags & keep) {
        return value >= range[1] || value <= range[0];
    }
    return false;
}

// index and carried are the two words of the record, and number is the position among the kept
// points. Coordinates decoded as float are held as double, which is exact, so they can be narrowed
// back later without a change.
struct RefPoint {
    uint32_t index;
    uint32_t carried;
    double x, y, z;  // in the record's precision C, widened
    SKoNL2DPoint left, right;
    uint32_t number;
};

// The per-record decoding in precision C (double or float).
template <typename C>
std::vector<RefPoint> RefDecode(std::vector<unsigned char> const& records, uint32_t n,
                                SKoLaserResultAfterProcParam const& p, double const* q, uint32_t fd)
{
    std::vector<RefPoint> kept;
    for (uint32_t i = 0; i < n; ++i) {
        // A record has 32 bytes: two 32-bit words, then x, y and z as doubles from byte 8 on.
        unsigned char const* r = records.data() + 32 * i;
        RefPoint point{};
        std::memcpy(&point.index, r, 4);
        std::memcpy(&point.carried, r + 4, 4);
        double raw[3];
        std::memcpy(raw, r + 8, 24);
        // Narrowing happens before anything else. For float formats the projection and the filters
        // therefore work on rounded coordinates, not just the final output.
        C x = static_cast<C>(raw[0]), y = static_cast<C>(raw[1]), z = static_cast<C>(raw[2]);
        // Pixels come from the coordinates as sent, before the reference line, the offset and the
        // flip change them.
        RefProject(q, x, y, z, fd, point.left, point.right);
        // This is taken before the filters decide. A dropped point is not appended, so the next
        // one gets the same number and the numbering has no gaps.
        point.number = static_cast<uint32_t>(kept.size());
        if (p.EnableRefLine) {
            double const* m = p.RefLine.Rotation;
            // All three results are computed in double and stored only afterwards, since each of
            // them needs the old x, y and z.
            const double cx = m[0] * x + m[1] * y + m[2] * z;
            const double cy = m[3] * x + m[4] * y + m[5] * z;
            const double cz = (p.RefLine.BaseHeight + 0.0 - (m[6] * x + m[7] * y + m[8] * z)) * p.RefLine.HeightScale;
            x = static_cast<C>(cx);
            y = static_cast<C>(cy);
            z = static_cast<C>(cz);
        }
        // The offset is applied after the reference line and before the band and the filters, so
        // both of them see the shifted x.
        x = x + static_cast<C>(p.XOffset);
        bool drop = false;
        if (p.EnableRefLine) {
            // The band limits pass through float even when C is double, so 0.1 is compared as the
            // nearest float. Leaving out that step would move the edge of the band and could
            // change which points remain.
            const C centre = static_cast<C>(static_cast<float>(p.RefLine.FakeFilterCenter));
            const C range = static_cast<C>(static_cast<float>(p.RefLine.FakeFilterRange));
            // A point exactly at the range stays, and so does a NaN x, because the comparison is
            // then false.
            drop = std::fabs(x - centre) > range;
        }
        // Here the coordinates are widened to double and meet the bounds in full precision, unlike
        // the band above. One axis asking for removal is enough.
        drop = drop || (p.FilterFlags != 0 &&
                        (RefAxisDrops(p.FilterFlags, c_nKoFilterKeepInsideY, c_nKoFilterDropInsideY, y, p.YRange) ||
                         RefAxisDrops(p.FilterFlags, c_nKoFilterKeepInsideZ, c_nKoFilterDropInsideZ, z, p.ZRange) ||
                         RefAxisDrops(p.FilterFlags, c_nKoFilterKeepInsideX, c_nKoFilterDropInsideX, x, p.XRange)));
        if (!drop) {
            // Only the value 1 flips. It happens after the filters, so YRange refers to the y
            // before the sign change.
            if (p.FlipY == 1) {
                y = -y;
            }
            point.x = x;
            point.y = y;
            point.z = z;
            kept.push_back(point);
        }
    }
    return kept;
}

// ---- random payloads and settings --------------------------------------------------------

double RandomCoordinate(std::mt19937& random)
{
    // Values that take unusual paths: zeros of both signs, NaN, infinities, numbers too large or
    // too small for float, and 4e9, which lies beyond the 32-bit pixel range.
    const double specials[] = {0.0, -0.0, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                               1e300, -1e300, 1e-310, 4e9, -4e9};
    // One draw in 16 is special, so about 18 percent of the records contain at least one: 1 -
    // (15/16)^3.
    if (random() % 16 == 0) {
        return specials[random() % (sizeof(specials) / sizeof(specials[0]))];
    }
    return std::uniform_real_distribution<double>(-2000.0, 2000.0)(random);
}

std::vector<unsigned char> RandomRecords(std::mt19937& random, uint32_t n)
{
    std::vector<unsigned char> records(32u * n);
    for (uint32_t i = 0; i < n; ++i) {
        // The elements of a braced list are evaluated from left to right, so the draws fall in a
        // fixed order. As arguments of a function call they would have no such guarantee.
        const uint32_t words[2] = {static_cast<uint32_t>(random()), static_cast<uint32_t>(random())};
        // z is made non-negative, but it can still be zero, NaN or infinite.
        const double xyz[3] = {RandomCoordinate(random), RandomCoordinate(random),
                               std::fabs(RandomCoordinate(random))};
        std::memcpy(&records[32 * i], words, 8);
        std::memcpy(&records[32 * i + 8], xyz, 24);
    }
    return records;
}

SKoLaserResultAfterProcParam RandomParam(std::mt19937& random, bool fast)
{
    SKoLaserResultAfterProcParam p;
    std::uniform_real_distribution<double> value(-1500.0, 1500.0);
    p.XOffset = random() % 3 == 0 ? 0.0 : value(random);
    // With fast set only the offset is random and the other settings keep their defaults.
    if (fast) {
        return p;
    }
    p.FlipY = random() % 2;
    // The first draw fills bits 0 to 5 and the second bits 8 and 9. Keep and drop can thus meet on
    // one axis, and bits that select no axis, such as 0x04, occur too.
    p.FilterFlags = static_cast<uint32_t>(random() % 64) | (static_cast<uint32_t>(random() % 4) << 8);  // y, z, x
    for (double* range : {p.XRange, p.YRange, p.ZRange}) {
        range[0] = value(random);
        // Adding an absolute value keeps the low bound at or below the high one.
        range[1] = range[0] + std::fabs(value(random));
    }
    p.EnableRefLine = random() % 3 == 0;
    // Nine independent numbers do not form a true rotation, which is enough here: the decoder and
    // the reference both have to apply them as plain factors.
    for (double& r : p.RefLine.Rotation) {
        r = std::uniform_real_distribution<double>(-1.0, 1.0)(random);
    }
    p.RefLine.BaseHeight = value(random);
    p.RefLine.HeightScale = std::uniform_real_distribution<double>(0.5, 2.0)(random);
    p.RefLine.FakeFilterCenter = value(random);
    p.RefLine.FakeFilterRange = std::fabs(value(random)) * 2;
    return p;
}

void RandomQ(std::mt19937& random, double q[16])
{
    TestQMatrix(q);
    if (random() % 8 == 0) {
        q[14] = 0.0;  // no finite image position for any point
    } else {
        q[14] = std::uniform_real_distribution<double>(0.001, 0.1)(random);
        // A q[15] other than zero brings in the term z * q[15] of the disparity.
        q[15] = std::uniform_real_distribution<double>(-1.0, 1.0)(random);
    }
}

std::vector<unsigned char> Payload(std::vector<unsigned char> const& records, uint32_t n)
{
    Bytes b;
    b.u32(0x01000000u).u32(123).u32(4);  // marker and time words
    b.u32(n).bytes(records);
    return b.data();
}

// Comparing bytes lets a NaN match the same NaN and tells 0.0 from -0.0, which == does not. Words
// that a format leaves unused are compared as well, so the expected value must have them set.
template <typename T>
bool SameBits(T const& a, T const& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// ---- the laser result: fast and slow path, points and pixels -----------------------------

// Each case runs with the four-lane projection (where the CPU has it) and
// with the scalar code alone, which CPUs without AVX2 run.
class LaserReference : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KoCreateSurfacePool(&m_pSurfaces));
        KoLaserProjectAllowVector(GetParam());
    }
    void TearDown() override
    {
        // The switch is not part of the fixture and would outlast it, so the vector code is
        // allowed again for the tests that follow.
        KoLaserProjectAllowVector(true);
        KoSafeRelease(&m_pSurfaces);
    }
    IKoSurfacePool* m_pSurfaces = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Projection, LaserReference, ::testing::Values(true, false),
                         [](::testing::TestParamInfo<bool> const& info) {
                             return std::string(info.param ? "Vector" : "Scalar");
                         });

TEST_P(LaserReference, LaserResultMatchesTheReferenceOnBothPaths)
{
    // A fixed seed makes every run draw the same sequence, so the round number in a failure
    // message is enough to find the case again.
    std::mt19937 random(20261224);
    const SKoNLROIRect roi{0, 100, 0, 100};
    // One result for every round, cleared between them as its pool does: a
    // decoding must not hand out what an earlier one left in its arrays.
    auto* result = new CKoDetectLaserResult();
    for (int round = 0; round < 300; ++round) {
        // Round 0 is the empty frame; later rounds have up to 399 records.
        const uint32_t n = round == 0 ? 0 : static_cast<uint32_t>(random() % 400);
        const bool fast = round % 2 == 0;
        const std::vector<unsigned char> records = RandomRecords(random, n);
        const SKoLaserResultAfterProcParam param = RandomParam(random, fast);
        double q[16];
        RandomQ(random, q);
        // In a quarter of the rounds the fixed disparity is so large that adding it wraps, which
        // acts like subtracting 16.
        const uint32_t fd = static_cast<uint32_t>(random() % 4) == 0 ? 0xFFFFFFF0u : static_cast<uint32_t>(random() % 64);
        PayloadHolder holder(Payload(records, n));
        ASSERT_EQ(result->SetResultData(holder.container(), m_pSurfaces, roi, roi, q, 1, 2, fd), 0);
        result->ProcessResult(param);
        // Worked out from the settings and not from the round, because a random draw can also
        // leave every slow setting off.
        const bool slow = param.EnableRefLine || param.FilterFlags != 0 || param.FlipY != 0;
        const std::vector<RefPoint> expected = RefDecode<double>(records, n, param, q, fd);

        // Points first, then pixels (asked for later, as most hosts do), in
        // both orders of the queries.
        int count3D = -1;
        int count2D = -1;
        SKoNL3DPosition const* points = nullptr;
        SKoNL2DPosition const* pixels = nullptr;
        // The order changes every two rounds while fast and slow alternate every round, so each
        // path meets both orders within four rounds.
        if (round % 4 < 2) {
            points = static_cast<SKoNL3DPosition*>(result->Get3DResult(KoResultData3DPosition, count3D));
            pixels = static_cast<SKoNL2DPosition*>(result->Get2DResult(KoResultData3DPosition, count2D));
        } else {
            pixels = static_cast<SKoNL2DPosition*>(result->Get2DResult(KoResultData3DPosition, count2D));
            points = static_cast<SKoNL3DPosition*>(result->Get3DResult(KoResultData3DPosition, count3D));
        }
        ASSERT_EQ(count3D, static_cast<int>(expected.size())) << "round " << round;
        ASSERT_EQ(count2D, count3D);
        for (size_t k = 0; k < expected.size(); ++k) {
            RefPoint const& e = expected[k];
            // The index depends on the path. The slow one numbers the kept points in both arrays;
            // the fast one passes on the record's own index word for points and writes 0 for
            // pixels.
            const SKoNL3DPosition point{slow ? e.number : e.index, e.carried, e.x, e.y, e.z};
            const SKoNL2DPosition pixel{slow ? e.number : 0u, e.left, e.right};
            ASSERT_TRUE(SameBits(points[k], point)) << "round " << round << " point " << k;
            ASSERT_TRUE(SameBits(pixels[k], pixel)) << "round " << round << " pixel " << k;
        }
        // The result outlives this round's holder, so it is cleared while the container it was
        // given still exists.
        result->ClearResource();
    }
    result->Release();
}

// ---- the laser block: every point format ----------------------------------------------------

template <typename T3, typename T2>
void ExpectBlockFormat(IKoLaserEyeResultBlock* block, EKoResultDataType type, std::vector<RefPoint> const& expected,
                       int round)
{
    using C = decltype(T3::x);
    int count3D = -1;
    int count2D = -1;
    T3 const* points = static_cast<T3*>(block->Get3DResult(type, count3D));
    T2 const* pixels = static_cast<T2*>(block->Get2DResult(type, count2D));
    // A failing ASSERT leaves only this helper. The calling test goes on with the next format, so
    // one run can report several broken formats.
    ASSERT_EQ(count3D, static_cast<int>(expected.size())) << "round " << round << " format " << type;
    ASSERT_EQ(count2D, count3D);
    for (size_t k = 0; k < expected.size(); ++k) {
        RefPoint const& e = expected[k];
        // Value initialisation zeroes the words that are not set below, such as colour or
        // intensity. The bytewise comparison then demands zeros there from the block too.
        T3 point{};
        T2 pixel{};
        // Only this format has an index and a carried word. The choice is made at compile time,
        // since the two branches build different types.
        if constexpr (std::is_same<T3, SKoNL3DPosition>::value) {
            point = SKoNL3DPosition{e.number, e.carried, e.x, e.y, e.z};
            pixel = SKoNL2DPosition{e.number, e.left, e.right};
        } else {
            point.x = static_cast<C>(e.x);
            point.y = static_cast<C>(e.y);
            point.z = static_cast<C>(e.z);
            pixel.left = e.left;
            pixel.right = e.right;
        }
        ASSERT_TRUE(SameBits(points[k], point)) << "round " << round << " format " << type << " point " << k;
        ASSERT_TRUE(SameBits(pixels[k], pixel)) << "round " << round << " format " << type << " pixel " << k;
    }
}

TEST_P(LaserReference, LaserBlockMatchesTheReferenceInEveryFormat)
{
    std::mt19937 random(424242);
    const SKoNLROIRect roi{0, 100, 0, 100};
    for (int round = 0; round < 80; ++round) {
        const uint32_t n = static_cast<uint32_t>(random() % 300);
        const std::vector<unsigned char> records = RandomRecords(random, n);
        const SKoLaserResultAfterProcParam param = RandomParam(random, round % 3 == 0);
        double q[16];
        RandomQ(random, q);
        const uint32_t fd = static_cast<uint32_t>(random() % 64);
        PayloadHolder holder(Payload(records, n));
        CKoTarsaDetectLaserBlock* block = nullptr;
        ASSERT_TRUE(CKoTarsaDetectLaserBlock::CreateInstance(&block));
        block->SetResultData(holder.pool(), holder.container(), m_pSurfaces, roi, roi, q, 1, 2, fd);
        block->ProcessData(param);
        // Two references are needed. The float one is not the double one rounded at the end:
        // narrowing first can change a pixel or move a point across a filter bound, so even the
        // counts may differ.
        const std::vector<RefPoint> asDouble = RefDecode<double>(records, n, param, q, fd);
        const std::vector<RefPoint> asFloat = RefDecode<float>(records, n, param, q, fd);
        // All formats are asked of the same block in turn, so each call must decode the payload
        // anew and leave nothing of the previous format behind.
        ExpectBlockFormat<SKoNL3DPosition, SKoNL2DPosition>(block, KoResultData3DPosition, asDouble, round);
        ExpectBlockFormat<SKoNL3DPointF, SKoNL2DLRPoint>(block, KoResultData3DPointF, asFloat, round);
        ExpectBlockFormat<SKoNLPointXYZ, SKoNL2DLRPoint>(block, KoResultDataPointXYZ, asFloat, round);
        ExpectBlockFormat<SKoNLPointXYZRGBA, SKoNL2DLRPoint>(block, KoResultDataPointXYZRGBA, asFloat, round);
        ExpectBlockFormat<SKoNLPointXYZGray, SKoNL2DLRPoint>(block, KoResultDataPointXYZGray, asFloat, round);
        ExpectBlockFormat<SKoNLPointXYZI, SKoNL2DLRPoint>(block, KoResultDataPointXYZI, asFloat, round);
        ExpectBlockFormat<SKoNLPointRGBA_D, SKoNL2DLRPoint>(block, KoResultDataPointRGBA_D, asDouble, round);
        // The block is released while the holder that supplied its pool and container is still in
        // scope.
        block->Release();
    }
}

}  // namespace
