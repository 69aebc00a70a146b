#include "results/laser_payload.h"

#include "tarsa/base/image_utils.h"

int KoParseLaserPayload(unsigned char const* data, uint32_t length, SKoLaserPayloadView& view)
{
    if (data == nullptr || length < 4) {
        return c_nKoLaserPayloadUnreadable;
    }
    uint32_t offset = 0;
    const uint32_t first = KoReadLE32(data);
    if ((first & 0xFF000000u) != 0) {
        // A count is always below 0x1000000, so a set top byte is a marker;
        // a marker with zero low bits is followed by two time words.
        offset = (first & 0x00FFFFFFu) == 0 ? 12 : 4;
    }
    if (length < offset || length - offset < 4) {
        return c_nKoLaserPayloadTruncated;
    }
    const uint32_t count = KoReadLE32(data + offset);
    offset += 4;
    if (static_cast<uint64_t>(count) * c_nKoLaserRecordSize > length - offset) {
        return c_nKoLaserPayloadTruncated;
    }
    view.nRecordsOffset = offset;
    view.nCount = count;
    view.nImagesOffset = offset + count * c_nKoLaserRecordSize;
    return 0;
}

namespace {

// Decodes one length-prefixed image at *offset; returns false when decoding
// must stop (no length word or a length beyond the remaining bytes).
bool DecodeOneImage(unsigned char* data, uint32_t length, uint32_t& offset, SKoNLROIRect const& roi,
                    IKoSurfacePool* surfacePool, IKoSurface** image)
{
    if (length - offset <= 4) {
        return false;
    }
    const uint32_t imageLength = KoReadLE32(data + offset);
    offset += 4;
    if (imageLength > length - offset) {
        return false;
    }
    if (imageLength != 0) {
        const SKoNL2DPoint origin{roi.nX, roi.nY};
        KoImageUtils::CompressData2Surface(data + offset, imageLength, origin, surfacePool, image);
        offset += imageLength;
    }
    return true;
}

}  // namespace

void KoDecodeLaserImages(unsigned char* data, uint32_t length, uint32_t offset, SKoNLROIRect const& leftROI,
                         SKoNLROIRect const& rightROI, IKoSurfacePool* surfacePool, IKoSurface** left,
                         IKoSurface** right)
{
    if (data == nullptr || offset > length) {
        return;
    }
    if (DecodeOneImage(data, length, offset, leftROI, surfacePool, left)) {
        DecodeOneImage(data, length, offset, rightROI, surfacePool, right);
    }
}
