// The laser peak/valley result: decoding of the peak and valley records,
// pixel truncation, bounded payloads and the result's own state.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "results/fixtures.h"
#include "results/laser_peak_valley_result.h"
#include "support/vtable_slots.h"

using results_test::Bytes;

namespace {

// Builds peak/valley payloads byte by byte, passes them to SetResultData and reads the arrays
// back. Decoding happens inside that call, so its return value already tells whether the records
// could be read. Each record fills one 3D and one 2D entry with the same number, in the peak or
// the valley arrays. An unreadable payload empties the arrays, while a null or zero-length one
// leaves them as they were. Image, time stamp and valid flag are set by separate calls, and
// ClearResource keeps them when it drops the points.
struct PvPoint {
    uint32_t number;
    double leftX, leftY, rightX, rightY;
    double x, y, z;
};

// One 104-byte record; the bytes the result does not read are set so that a
// wrong offset shows.
void Record(Bytes& b, PvPoint const& p)
{
    // The number is at offset 0, the left pixel at 8, the right pixel at 32 and the position at
    // 56. The last three doubles start at 80 and end the record at 104.
    b.u32(p.number).u32(0xEEEEEEEE);
    b.f64(p.leftX).f64(p.leftY).f64(-999.0);
    b.f64(p.rightX).f64(p.rightY).f64(-999.0);
    b.f64(p.x).f64(p.y).f64(p.z);
    b.f64(-999.0).f64(-999.0).f64(-999.0);
}

std::vector<unsigned char> Payload(std::vector<PvPoint> const& peaks, std::vector<PvPoint> const& valleys)
{
    Bytes b;
    // Each list has its own count in front, even when it is empty. No peaks and two valleys make 4
    // + 4 + 2 * 104 = 216 bytes, and the valley count can only be found by stepping over the
    // peaks.
    b.u32(static_cast<uint32_t>(peaks.size()));
    for (PvPoint const& p : peaks) Record(b, p);
    b.u32(static_cast<uint32_t>(valleys.size()));
    for (PvPoint const& p : valleys) Record(b, p);
    return b.data();
}

// A result constructed outside a pool, released at the end of the test.
struct Result {
    CKoDetectLaserPeakValleyResult* r = new CKoDetectLaserPeakValleyResult();
    // Also runs when a test has already released the result through r, as the clearing test does,
    // and must then do nothing.
    ~Result() { KoSafeRelease(&r); }
};

}  // namespace

TEST(PeakValleyResult, NoPeaksTwoValleys)
{
    std::vector<unsigned char> payload =
        Payload({}, {{7, -0.7, 10.9, 20.5, -3.7, 1.0, 2.0, 3.0}, {8, 100.2, 200.8, 300.0, 400.0, -1.0, -2.0, -3.0}});
    Result res;
    ASSERT_EQ(res.r->SetResultData(payload.data(), static_cast<unsigned int>(payload.size())), 0);

    // Preset to -1 so that the 0 below shows the count was written even though there is nothing to
    // hand out.
    int n = -1;
    res.r->Get3DPeakResult(n);
    EXPECT_EQ(n, 0);
    n = -1;
    res.r->Get2DPeakResult(n);
    EXPECT_EQ(n, 0);

    SKoNL3DPosition* v3 = res.r->Get3DValleyResult(n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(v3[0].nIndex, 7u);
    EXPECT_DOUBLE_EQ(v3[0].x, 1.0);
    EXPECT_DOUBLE_EQ(v3[0].y, 2.0);
    EXPECT_DOUBLE_EQ(v3[0].z, 3.0);
    EXPECT_EQ(v3[1].nIndex, 8u);
    EXPECT_DOUBLE_EQ(v3[1].z, -3.0);

    SKoNL2DPosition* v2 = res.r->Get2DValleyResult(n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(v2[0].nIndex, 7u);
    EXPECT_EQ(v2[0].left.x, 0);  // -0.7 truncates toward zero
    EXPECT_EQ(v2[0].left.y, 10);
    EXPECT_EQ(v2[0].right.x, 20);
    // -3.7 becomes -3; rounding down would give -4.
    EXPECT_EQ(v2[0].right.y, -3);
    EXPECT_EQ(v2[1].left.x, 100);
    EXPECT_EQ(v2[1].left.y, 200);
}

TEST(PeakValleyResult, PeaksFillTheirOwnArrays)
{
    std::vector<unsigned char> payload = Payload({{1, 1.5, 2.5, 3.5, 4.5, 10, 11, 12}}, {});
    Result res;
    ASSERT_EQ(res.r->SetResultData(payload.data(), static_cast<unsigned int>(payload.size())), 0);
    int n = 0;
    SKoNL3DPosition* p3 = res.r->Get3DPeakResult(n);
    ASSERT_EQ(n, 1);
    EXPECT_DOUBLE_EQ(p3[0].y, 11.0);
    SKoNL2DPosition* p2 = res.r->Get2DPeakResult(n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(p2[0].right.x, 3);
    res.r->Get3DValleyResult(n);
    EXPECT_EQ(n, 0);
}

TEST(PeakValleyResult, PayloadErrors)
{
    std::vector<unsigned char> good = Payload({{1, 0, 0, 0, 0, 1, 1, 1}}, {{2, 0, 0, 0, 0, 2, 2, 2}});
    struct Case {
        char const* name;
        std::vector<unsigned char> payload;
        int expected;
    };
    // The good payload has 4 + 104 + 4 + 104 = 216 bytes. This copy stops at 215, inside the last
    // valley record, and the next one at 108, right after the peak.
    std::vector<unsigned char> cutValley(good.begin(), good.end() - 1);
    std::vector<unsigned char> noValleyCount(good.begin(), good.begin() + 4 + 104);
    Bytes huge;
    // This count times 104 does not fit into 32 bits, so a size check done in 32-bit arithmetic
    // could wrap around and accept it. Only 204 bytes are really there.
    huge.u32(0x7FFFFFFF).zeros(200);
    Case const cases[] = {
        {"valley record one byte short", cutValley, c_nKoPeakValleyDecodeFailed},
        {"valley count missing", noValleyCount, c_nKoPeakValleyDecodeFailed},
        {"peak count beyond the payload", huge.data(), c_nKoPeakValleyDecodeFailed},
        {"three bytes", {1, 0, 0}, c_nKoPeakValleyDecodeFailed},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Result res;
        // A good decode comes first, so the zero counts below prove that a failure also discards
        // older points. In the first two cases the peak record is whole, yet it is not kept
        // either.
        ASSERT_EQ(res.r->SetResultData(good.data(), static_cast<unsigned int>(good.size())), 0);
        // An exact heap copy: the sanitizer build sees any read past its end.
        std::vector<unsigned char> bytes = c.payload;
        EXPECT_EQ(res.r->SetResultData(bytes.data(), static_cast<unsigned int>(bytes.size())), c.expected);
        int n = -1;
        res.r->Get3DPeakResult(n);
        EXPECT_EQ(n, 0);
        res.r->Get2DValleyResult(n);
        EXPECT_EQ(n, 0);
    }
}

TEST(PeakValleyResult, NoPayloadChangesNothing)
{
    std::vector<unsigned char> good = Payload({{1, 0, 0, 0, 0, 1, 1, 1}}, {});
    Result res;
    ASSERT_EQ(res.r->SetResultData(good.data(), static_cast<unsigned int>(good.size())), 0);
    // A null pointer with a length and a valid pointer with length 0 get the same code, and the
    // peak decoded before is still there afterwards.
    EXPECT_EQ(res.r->SetResultData(nullptr, 10), c_nKoPeakValleyNoPayload);
    EXPECT_EQ(res.r->SetResultData(good.data(), 0), c_nKoPeakValleyNoPayload);
    int n = 0;
    res.r->Get3DPeakResult(n);
    EXPECT_EQ(n, 1);
}

TEST(PeakValleyResult, ImageTimeStampAndFlagsSurviveClearing)
{
    IKoSurfacePool* pool = nullptr;
    ASSERT_TRUE(KoCreateSurfacePool(&pool, 0));
    IKoSurface* surface = nullptr;
    ASSERT_TRUE(pool->AllocSurface(4, 4, KoPixelGray8, &surface));

    Result res;
    EXPECT_EQ(res.r->GetType(), 3u);
    char desc[256] = {};
    res.r->GetDesc(desc);
    EXPECT_STREQ(desc, "Laser");
    EXPECT_TRUE(res.r->IsValidResult());
    EXPECT_EQ(res.r->GetFrameIndex(), 0u);

    IKoSurface* out = nullptr;
    // Without an image the answer is false, and a null second argument is accepted.
    EXPECT_FALSE(res.r->GetSurface(&out, nullptr));
    res.r->SetSurface(surface);
    res.r->SetSurface(surface);  // the same image again must stay alive
    res.r->SetTimeStamp(1234);
    res.r->ValidResult(false);
    std::vector<unsigned char> good = Payload({{1, 0, 0, 0, 0, 1, 1, 1}}, {});
    ASSERT_EQ(res.r->SetResultData(good.data(), static_cast<unsigned int>(good.size())), 0);
    // Only the points go. A result used again after this keeps the old time stamp, image and false
    // valid flag until they are set anew.
    res.r->ClearResource();

    int n = -1;
    res.r->Get3DPeakResult(n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(res.r->GetTimeStamp(), 1234u);
    EXPECT_FALSE(res.r->IsValidResult());
    // A marker that is compared but never dereferenced. This result has a single image, so
    // GetSurface succeeds and writes just the first argument.
    IKoSurface* right = reinterpret_cast<IKoSurface*>(0x1);
    EXPECT_TRUE(res.r->GetSurface(&out, &right));
    EXPECT_EQ(out, surface);
    EXPECT_EQ(right, reinterpret_cast<IKoSurface*>(0x1));  // untouched
    // Held by us, by the result and by the reference GetSurface handed out.
    EXPECT_EQ(surface->AddRef(), 3u);
    surface->Release();
    // The reference from GetSurface and the one inside the result must both be gone before the
    // count of 0 can be expected below.
    KoSafeRelease(&out);
    KoSafeRelease(&res.r);
    EXPECT_EQ(surface->Release(), 0u);  // ours was the last
    KoSafeRelease(&pool);
}

// The table positions hosts are built against: the interface's four queries
// right after IKoDetectResult's operations, then the class's own four.
TEST(PeakValleyResult, TablePositions)
{
    using tarsa_test::ConsecutiveSlots;
    using tarsa_test::Slot;
    using tarsa_test::Slots;
    // QueryAdditionData holds the last position of the base interface, so the next one belongs to
    // the first peak query. Inserting or reordering virtual methods would shift these positions
    // and break callers already built.
    long const afterResult = Slot(&IKoDetectResult::QueryAdditionData) + 1;
    using I = IKoDetectLaserPeakValleyResult;
    std::vector<long> const own =
        Slots(&I::Get3DPeakResult, &I::Get3DValleyResult, &I::Get2DPeakResult, &I::Get2DValleyResult);
    EXPECT_EQ(own, ConsecutiveSlots(afterResult, 4));
    using C = CKoDetectLaserPeakValleyResult;
    EXPECT_EQ(Slots(&C::SetSurface, &C::SetTimeStamp, &C::ValidResult, &C::IsValidResult),
              ConsecutiveSlots(own.back() + 1, 4));
    // The derived interface reuses the base position for GetType, so a call through either type
    // reaches the same entry.
    EXPECT_EQ(Slot(&I::GetType), Slot(&IKoDetectResult::GetType));
}
