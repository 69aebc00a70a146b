// The laser payload and its decoding, shared by the laser block and the
// laser result.
//
// Layout (little-endian): an optional marker word (present when its top byte
// is non-zero; when its low 24 bits are zero two time words follow it), the
// point count N, N 32-byte point records (number, a carried word, x, y, z
// doubles), then optionally the left and the right image, each as a 32-bit
// length followed by that many bytes. Every read is bounded by the payload
// length.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/le_read.h"
#include "foundation/laser_point_math.h"
#include "tarsa/points.h"
#include "tarsa/results/laser_param.h"
#include "tarsa/results/roi_rect.h"

class IKoSurface;
class IKoSurfacePool;

// Decoder codes.
static const int c_nKoLaserPayloadUnreadable = -59998;  // no address or fewer than 4 bytes
static const int c_nKoLaserPayloadTruncated = -79982;   // count or records cut short
static const int c_nKoLaserFastPathTruncated = -59997;  // the same, seen by the laser result's fast path

static const uint32_t c_nKoLaserRecordSize = 32;

// Where the records of a payload lie.
struct SKoLaserPayloadView {
    uint32_t nRecordsOffset = 0;  // first record
    uint32_t nCount = 0;          // N
    uint32_t nImagesOffset = 0;   // first byte after the records
};

// Finds the count and the records: 0, c_nKoLaserPayloadUnreadable or
// c_nKoLaserPayloadTruncated.
int KoParseLaserPayload(unsigned char const* data, uint32_t length, SKoLaserPayloadView& view);

// Decodes the left and the right image that follow the records. A length of
// 0 leaves its slot as it is; a length beyond the remaining bytes stops
// decoding there. Images are placed at the regions' origins.
void KoDecodeLaserImages(unsigned char* data, uint32_t length, uint32_t offset, SKoNLROIRect const& leftROI,
                         SKoNLROIRect const& rightROI, IKoSurfacePool* surfacePool, IKoSurface** left,
                         IKoSurface** right);

// What the per-record decoding needs besides the records.
struct SKoLaserDecodeSettings {
    double const* pQMatrix;
    uint32_t nFixDisparity;
    SKoLaserResultAfterProcParam const* pParam;
};

// Fills a 3D slot from one record: format 0 copies the record as it is, the
// other formats take x, y, z at their precision and zero the further words.
inline void KoStoreRecordPoint(unsigned char const* record, SKoNL3DPosition& slot)
{
    slot.nIndex = KoReadLE32(record);
    slot.nReserved = KoReadLE32(record + 4);
    slot.x = KoReadLEDouble(record + 8);
    slot.y = KoReadLEDouble(record + 16);
    slot.z = KoReadLEDouble(record + 24);
}

template <typename T3>
void KoStoreRecordPoint(unsigned char const* record, T3& slot)
{
    using Coord = decltype(slot.x);
    slot = T3{};
    slot.x = static_cast<Coord>(KoReadLEDouble(record + 8));
    slot.y = static_cast<Coord>(KoReadLEDouble(record + 16));
    slot.z = static_cast<Coord>(KoReadLEDouble(record + 24));
}

// Format 0 numbers both slots with the count of points kept so far.
inline void KoNumberPoint(SKoNL3DPosition& point3D, SKoNL2DPosition& point2D, uint32_t number)
{
    point3D.nIndex = number;
    point2D.nIndex = number;
}

template <typename T3, typename T2>
void KoNumberPoint(T3&, T2&, uint32_t)
{
}

// Decodes `count` records into the arrays (which hold at least `count`
// slots each): project the uncorrected point, number it, correct it onto the
// reference line, add the x offset, then keep it (flipping y) unless the drop
// test says otherwise. Returns the number of kept points, which fill the
// first slots.
template <typename T3, typename T2>
uint32_t KoDecodeLaserRecords(unsigned char const* records, uint32_t count, SKoLaserDecodeSettings const& settings,
                              T3* points3D, T2* points2D)
{
    using Coord = decltype(points3D->x);
    SKoLaserResultAfterProcParam const& param = *settings.pParam;
    const Coord xOffset = static_cast<Coord>(param.XOffset);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        T3& point = points3D[kept];
        T2& pixels = points2D[kept];
        KoStoreRecordPoint(records + static_cast<size_t>(i) * c_nKoLaserRecordSize, point);
        KoMatrixUtils::Calc2DFrom3D(settings.pQMatrix, point, pixels.left, pixels.right, settings.nFixDisparity);
        KoNumberPoint(point, pixels, kept);
        if (param.EnableRefLine) {
            KoLaserEyeInnerUtils::CalibLaser3DPoints(point, param.RefLine, static_cast<Coord>(0));
        }
        point.x = point.x + xOffset;
        if (!KoLaserEyeInnerUtils::IsFilter3DPoint(param, point)) {
            if (param.FlipY == 1) {
                point.y = -point.y;
            }
            ++kept;
        }
    }
    return kept;
}
