#include "results/laser_decode_project.h"

#include <atomic>
#include <cstddef>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KO_LASER_WIDE 1
#endif

static_assert(offsetof(SKoNL2DPosition, left) == 4 && offsetof(SKoNL2DPosition, right) == 12,
              "the four pixel words of a numbered pair follow its number");
static_assert(offsetof(SKoNL2DLRPoint, right) == 8, "the right pixel follows the left one");

namespace {

// Off only when a test asks for the scalar code on a CPU that has AVX2.
std::atomic<bool> g_bWideAllowed{true};

}  // namespace

#if defined(KO_LASER_WIDE)

#define KO_AVX2 __attribute__((target("avx2")))

namespace {

// The Q matrix entries and the disparity, one per lane.
struct SKoWideQ {
    __m256d q3, q7, q11, q14, q15;
    __m128i fixDisparity;
};

KO_AVX2 inline SKoWideQ WideQ(double const* q, uint32_t fixDisparity)
{
    return SKoWideQ{_mm256_set1_pd(q[3]),  _mm256_set1_pd(q[7]),  _mm256_set1_pd(q[11]),
                    _mm256_set1_pd(q[14]), _mm256_set1_pd(q[15]), _mm_set1_epi32(static_cast<int>(fixDisparity))};
}

// |v| < infinity, false for NaN.
KO_AVX2 inline __m256d IsFinite(__m256d v)
{
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), v);
    return _mm256_cmp_pd(magnitude, _mm256_set1_pd(__builtin_inf()), _CMP_LT_OQ);
}

// Truncation toward zero into 32 bits, clamped at the ends of the range as
// the scalar conversion does. Lanes holding NaN are masked by the caller
// (min gives its second operand for a NaN, so none reaches the conversion).
KO_AVX2 inline __m128i TruncToPixel(__m256d v)
{
    const __m256d clamped =
        _mm256_max_pd(_mm256_min_pd(v, _mm256_set1_pd(2147483647.0)), _mm256_set1_pd(-2147483648.0));
    return _mm256_cvttpd_epi32(clamped);
}

// Four records' points into four pixel pairs [left x, left y, right x, right y].
KO_AVX2 inline void Project4(unsigned char const* const* at, SKoWideQ const& q, bool singlePrecision, __m128i* out)
{
    // Each 32-byte record is [words, x, y, z]: transpose four of them.
    const __m256d r0 = _mm256_loadu_pd(reinterpret_cast<double const*>(at[0]));
    const __m256d r1 = _mm256_loadu_pd(reinterpret_cast<double const*>(at[1]));
    const __m256d r2 = _mm256_loadu_pd(reinterpret_cast<double const*>(at[2]));
    const __m256d r3 = _mm256_loadu_pd(reinterpret_cast<double const*>(at[3]));
    const __m256d wy01 = _mm256_unpacklo_pd(r0, r1);
    const __m256d xz01 = _mm256_unpackhi_pd(r0, r1);
    const __m256d wy23 = _mm256_unpacklo_pd(r2, r3);
    const __m256d xz23 = _mm256_unpackhi_pd(r2, r3);
    __m256d x = _mm256_permute2f128_pd(xz01, xz23, 0x20);
    __m256d z = _mm256_permute2f128_pd(xz01, xz23, 0x31);
    __m256d y = _mm256_permute2f128_pd(wy01, wy23, 0x31);
    if (singlePrecision) {
        x = _mm256_cvtps_pd(_mm256_cvtpd_ps(x));
        y = _mm256_cvtps_pd(_mm256_cvtpd_ps(y));
        z = _mm256_cvtps_pd(_mm256_cvtpd_ps(z));
    }
    const __m256d d = _mm256_div_pd(_mm256_sub_pd(q.q11, _mm256_mul_pd(z, q.q15)), _mm256_mul_pd(z, q.q14));
    const __m256d w = _mm256_add_pd(_mm256_mul_pd(q.q14, d), q.q15);
    const __m256d u = _mm256_sub_pd(_mm256_mul_pd(x, w), q.q3);
    const __m256d v = _mm256_sub_pd(_mm256_mul_pd(y, w), q.q7);
    const __m256d valid = _mm256_and_pd(_mm256_and_pd(IsFinite(d), IsFinite(u)), IsFinite(v));
    // One 32-bit word per lane of the mask; a lane without a finite image
    // position gets -1 everywhere (and no disparity).
    const __m128i valid32 = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(_mm256_castpd_si256(valid), _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7)));
    const __m128i invalid = _mm_andnot_si128(valid32, _mm_set1_epi32(-1));
    const __m256d half = _mm256_set1_pd(0.5);
    const __m128i leftX = _mm_or_si128(TruncToPixel(_mm256_add_pd(u, half)), invalid);
    const __m128i leftY = _mm_or_si128(TruncToPixel(_mm256_add_pd(v, half)), invalid);
    const __m128i rightX = _mm_or_si128(
        _mm_add_epi32(TruncToPixel(_mm256_add_pd(_mm256_sub_pd(u, d), half)), q.fixDisparity), invalid);
    const __m128i lo = _mm_unpacklo_epi32(leftX, leftY);   // lx0 ly0 lx1 ly1
    const __m128i hi = _mm_unpackhi_epi32(leftX, leftY);   // lx2 ly2 lx3 ly3
    const __m128i rlo = _mm_unpacklo_epi32(rightX, leftY);  // rx0 ly0 rx1 ly1
    const __m128i rhi = _mm_unpackhi_epi32(rightX, leftY);  // rx2 ly2 rx3 ly3
    out[0] = _mm_unpacklo_epi64(lo, rlo);
    out[1] = _mm_unpackhi_epi64(lo, rlo);
    out[2] = _mm_unpacklo_epi64(hi, rhi);
    out[3] = _mm_unpackhi_epi64(hi, rhi);
}

KO_AVX2 inline void RecordsAt(unsigned char const* records, uint32_t const* keptRecords, uint32_t k,
                              unsigned char const** at)
{
    for (uint32_t lane = 0; lane < 4; ++lane) {
        const uint32_t record = keptRecords == nullptr ? k + lane : keptRecords[k + lane];
        at[lane] = records + static_cast<size_t>(record) * 32;
    }
}

KO_AVX2 uint32_t WidePairs(unsigned char const* records, uint32_t const* keptRecords, uint32_t count,
                           double const* q, uint32_t fixDisparity, SKoNL2DLRPoint* pixels, bool singlePrecision)
{
    const SKoWideQ lanes = WideQ(q, fixDisparity);
    const uint32_t whole = count & ~3u;
    for (uint32_t k = 0; k < whole; k += 4) {
        unsigned char const* at[4];
        RecordsAt(records, keptRecords, k, at);
        __m128i out[4];
        Project4(at, lanes, singlePrecision, out);
        for (uint32_t lane = 0; lane < 4; ++lane) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + k + lane), out[lane]);
        }
    }
    return whole;
}

KO_AVX2 uint32_t WideNumbered(unsigned char const* records, uint32_t const* keptRecords, uint32_t count,
                              double const* q, uint32_t fixDisparity, SKoNL2DPosition* pixels, bool numbered)
{
    const SKoWideQ lanes = WideQ(q, fixDisparity);
    const uint32_t whole = count & ~3u;
    for (uint32_t k = 0; k < whole; k += 4) {
        unsigned char const* at[4];
        RecordsAt(records, keptRecords, k, at);
        __m128i out[4];
        Project4(at, lanes, false, out);
        for (uint32_t lane = 0; lane < 4; ++lane) {
            SKoNL2DPosition* pixel = pixels + k + lane;
            pixel->nIndex = numbered ? k + lane : 0;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(reinterpret_cast<unsigned char*>(pixel) + 4), out[lane]);
        }
    }
    return whole;
}

bool CpuHasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

}  // namespace

bool KoLaserProjectVectorised()
{
    static const bool has = CpuHasAvx2();
    return has && g_bWideAllowed.load(std::memory_order_relaxed);
}

uint32_t KoProjectLaserRecordsWide(unsigned char const* records, uint32_t const* keptRecords, uint32_t count,
                                   double const* q, uint32_t fixDisparity, SKoNL2DLRPoint* pixels,
                                   bool singlePrecision)
{
    if (!KoLaserProjectVectorised()) {
        return 0;
    }
    return WidePairs(records, keptRecords, count, q, fixDisparity, pixels, singlePrecision);
}

uint32_t KoProjectLaserRecordsWide(unsigned char const* records, uint32_t const* keptRecords, uint32_t count,
                                   double const* q, uint32_t fixDisparity, SKoNL2DPosition* pixels, bool numbered)
{
    if (!KoLaserProjectVectorised()) {
        return 0;
    }
    return WideNumbered(records, keptRecords, count, q, fixDisparity, pixels, numbered);
}

#else  // no vector kernels on this target: the scalar code does it all

bool KoLaserProjectVectorised() { return false; }

uint32_t KoProjectLaserRecordsWide(unsigned char const*, uint32_t const*, uint32_t, double const*, uint32_t,
                                   SKoNL2DLRPoint*, bool)
{
    return 0;
}

uint32_t KoProjectLaserRecordsWide(unsigned char const*, uint32_t const*, uint32_t, double const*, uint32_t,
                                   SKoNL2DPosition*, bool)
{
    return 0;
}

#endif

void KoLaserProjectAllowVector(bool allowed) { g_bWideAllowed.store(allowed, std::memory_order_relaxed); }
