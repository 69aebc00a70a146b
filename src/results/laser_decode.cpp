#include "results/laser_decode.h"

#include "results/laser_decode_project.h"

#include <cstring>

// The record copy is built for AVX2 as well as for any x86-64 and picks
// at run time what the CPU runs (no -march in what is installed; no ifunc
// either: clang's target_clones neither hides its resolver nor dispatches
// callers in other files). AVX2 brings no fused multiply-add, so both round
// as the plain code does. Sanitizer builds take the plain code.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KO_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KO_SANITIZED 1
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(KO_SANITIZED)
#define KO_COPY_AVX2 1
#endif

namespace {

// Record k's point, as received.
inline SKoNL3DPoint RecordPoint(unsigned char const* records, uint32_t const* keptRecords, uint32_t k)
{
    const uint32_t record = keptRecords == nullptr ? k : keptRecords[k];
    unsigned char const* at = records + static_cast<size_t>(record) * c_nKoLaserRecordSize;
    return SKoNL3DPoint{KoReadLEDouble(at + 8), KoReadLEDouble(at + 16), KoReadLEDouble(at + 24)};
}

inline SKoNL3DPointF RecordPointF(unsigned char const* records, uint32_t const* keptRecords, uint32_t k)
{
    const SKoNL3DPoint point = RecordPoint(records, keptRecords, k);
    return SKoNL3DPointF{static_cast<float>(point.x), static_cast<float>(point.y), static_cast<float>(point.z)};
}

inline void CopyLaserRecords(unsigned char const* records, uint32_t count, double xOffset, SKoNL3DPosition* points)
{
    if (count == 0) {
        return;  // an empty array may have no storage at all
    }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The 32-byte record is the point's own layout in the device's order.
    std::memcpy(points, records, static_cast<size_t>(count) * c_nKoLaserRecordSize);
#else
    for (uint32_t i = 0; i < count; ++i) {
        KoStoreRecordPoint(records + static_cast<size_t>(i) * c_nKoLaserRecordSize, points[i]);
    }
#endif
    for (uint32_t i = 0; i < count; ++i) {
        points[i].x += xOffset;
    }
}

#if defined(KO_COPY_AVX2)
__attribute__((target("avx2"))) void CopyLaserRecordsAvx2(unsigned char const* records, uint32_t count,
                                                          double xOffset, SKoNL3DPosition* points)
{
    CopyLaserRecords(records, count, xOffset, points);
}

bool CpuCopiesWithAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}
#endif

}  // namespace

void KoCopyLaserRecords(unsigned char const* records, uint32_t count, double xOffset, SKoNL3DPosition* points)
{
    if (count == 0) {
        return;  // an empty array may have no storage at all
    }
#if defined(KO_COPY_AVX2)
    static const bool avx2 = CpuCopiesWithAvx2();
    if (avx2) {
        CopyLaserRecordsAvx2(records, count, xOffset, points);
        return;
    }
#endif
    CopyLaserRecords(records, count, xOffset, points);
}

// Four points at a time where the CPU allows, the rest one by one.
void KoProjectLaserRecords(unsigned char const* records, uint32_t const* keptRecords, uint32_t count,
                           double const* q, uint32_t fixDisparity, SKoNL2DLRPoint* pixels, bool singlePrecision)
{
    const uint32_t done =
        KoProjectLaserRecordsWide(records, keptRecords, count, q, fixDisparity, pixels, singlePrecision);
    if (singlePrecision) {
        for (uint32_t k = done; k < count; ++k) {
            KoMatrixUtils::Calc2DFrom3D(q, RecordPointF(records, keptRecords, k), pixels[k].left, pixels[k].right,
                                        fixDisparity);
        }
        return;
    }
    for (uint32_t k = done; k < count; ++k) {
        KoMatrixUtils::Calc2DFrom3D(q, RecordPoint(records, keptRecords, k), pixels[k].left, pixels[k].right,
                                    fixDisparity);
    }
}

void KoProjectLaserRecords(unsigned char const* records, uint32_t const* keptRecords, uint32_t count,
                           double const* q, uint32_t fixDisparity, SKoNL2DPosition* pixels, bool numbered)
{
    const uint32_t done = KoProjectLaserRecordsWide(records, keptRecords, count, q, fixDisparity, pixels, numbered);
    for (uint32_t k = done; k < count; ++k) {
        KoMatrixUtils::Calc2DFrom3D(q, RecordPoint(records, keptRecords, k), pixels[k].left, pixels[k].right,
                                    fixDisparity);
        pixels[k].nIndex = numbered ? k : 0;
    }
}
