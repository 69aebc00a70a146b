/*
 * Takes received frames apart for three uses: a container over the payload, the raw stamp pair of
 * a result, and the two eye surfaces of an image frame. The container and image functions both
 * start from the parser's ParseData, while the stamp reader works on a bare pointer and length.
 * Nothing is kept between calls, so each function depends only on its arguments.
 */
#include "device/frame_payload.h"

#include "foundation/ko_ref.h"

#include "foundation/le_read.h"
#include "protocol/package_parser.h"
#include "tarsa/base/image_utils.h"
#include "tarsa/base/log.h"
#include "tarsa/points.h"
#include "tarsa/status.h"

bool KoWrapStreamFramePayload(CKoPackageParser* parser, IKoMemBlock* block, SKoCommand& command, void*& payload,
                              int& payloadLength, IKoTarsaResultDataMemBlock** container)
{
    if (parser == nullptr || block == nullptr || !parser->ParseData(block, &command, &payload, &payloadLength) ||
        payloadLength < 0) {
        return false;
    }
    unsigned char const* base = nullptr;
    uint32_t blockLength = 0;
    {
        // The lock is needed only to read the block's address and length. After it ends, base
        // serves for pointer arithmetic and is not read through.
        const KoLockedMemory lock(block);
        if (!lock.Ok()) {
            return false;
        }
        base = lock.Data();
        blockLength = lock.Length();
    }
    unsigned char const* start = static_cast<unsigned char const*>(payload);
    if (base == nullptr || start < base) {
        return false;
    }
    const size_t offset = static_cast<size_t>(start - base);
    // The offset is tested first so that the subtraction cannot wrap. With a block of 100 bytes
    // and an offset of 40, a payload of 60 passes and 61 is refused.
    if (offset > blockLength || static_cast<size_t>(payloadLength) > blockLength - offset) {
        return false;
    }
    return KoCreateTarsaDataMemBlock(block, static_cast<unsigned int>(offset), static_cast<unsigned int>(payloadLength),
                                     container);
}

void KoReadStreamRawStamp(unsigned char const* payload, int length, uint32_t& stamp, uint32_t& frameIndex)
{
    // The marker word: top byte non-zero, and when its low 24 bits are zero
    // two time words follow (raw stamp, raw frame index).
    const uint32_t markerTopMask = 0xFF000000u;
    const uint32_t markerLowMask = 0x00FFFFFFu;
    stamp = 0;
    frameIndex = 0;
    // A negative length would turn into a huge size_t, so it counts as empty and both outputs stay
    // 0.
    CKoLeCursor cursor(payload, length < 0 ? 0 : static_cast<size_t>(length));
    uint32_t first = 0;
    // A first word of 0x01000000 passes; 0x01000005 and 0 do not. Both words must be present
    // before either is read, so the outputs are never half filled.
    if (!cursor.ReadU32(first) || (first & markerTopMask) == 0 || (first & markerLowMask) != 0 ||
        !cursor.Holds(2, 4)) {
        return;
    }
    cursor.ReadU32(stamp);
    cursor.ReadU32(frameIndex);
}

int KoDecodeStreamImages(CKoPackageParser* parser, IKoMemBlock* block, SKoNLROIRect const& leftROI,
                         SKoNLROIRect const& rightROI, IKoSurfacePool* pool, IKoSurface** left, IKoSurface** right)
{
    if (block == nullptr || left == nullptr || right == nullptr) {
        return c_nKoInvalidArgument;
    }
    SKoCommand command;
    void* payload = nullptr;
    int length = 0;
    // An empty payload may have a null pointer: it passes here and ends as a length error below.
    if (parser == nullptr || !parser->ParseData(block, &command, &payload, &length) || length < 0 ||
        (length > 0 && payload == nullptr)) {
        return c_nKoParseFrameFailed;
    }
    unsigned char* data = static_cast<unsigned char*>(payload);
    const uint32_t total = static_cast<uint32_t>(length);
    uint32_t leftLength = 0;
    uint32_t rightLength = 0;
    bool fits = total >= 4;
    if (fits) {
        leftLength = KoReadLE32(data);
        // Room for the second length word is checked too. With total 20 and leftLength 10, 6 bytes
        // remain: 4 for that word and at most 2 of right data.
        fits = leftLength <= total - 4 && total - 4 - leftLength >= 4;
    }
    if (fits) {
        rightLength = KoReadLE32(data + 4 + leftLength);
        fits = rightLength <= total - 8 - leftLength;
    }
    if (!fits) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "ParseData Length Error");
        return c_nKoParseDataLengthError;
    }
    KoImageUtils::CompressData2Surface(data + 4, leftLength, SKoNL2DPoint{leftROI.nX, leftROI.nY}, pool, left);
    KoImageUtils::CompressData2Surface(data + 8 + leftLength, rightLength, SKoNL2DPoint{rightROI.nX, rightROI.nY},
                                       pool, right);
    return 0;
}
