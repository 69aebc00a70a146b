/*
 * Takes received stream packages apart: one function wraps the payload as a window of its memory
 * block, one reads the raw stamp at the front of a payload, and one decodes the left and right
 * pictures. The two that take a package run the parser first and check the lengths it yields
 * before using them.
 */
#include "record/stream_frame.h"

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
    // Locked only to learn the block's address and length: the parser gives a raw pointer, while
    // the container is made from an offset into the block.
    IKoMemBlock::SKoLockMemory lock{};
    if (!block->LockMemory(lock)) {
        return false;
    }
    unsigned char const* base = lock.pData;
    const uint32_t blockLength = lock.nLength;
    block->UnLockMemory();
    unsigned char const* start = static_cast<unsigned char const*>(payload);
    if (base == nullptr || start < base) {
        return false;
    }
    const size_t offset = static_cast<size_t>(start - base);
    // In a block of 1000 bytes with the payload at offset 40, a payload length up to 960 passes.
    if (offset > blockLength || static_cast<size_t>(payloadLength) > blockLength - offset) {
        return false;
    }
    return KoCreateTarsaDataMemBlock(block, static_cast<unsigned int>(offset), static_cast<unsigned int>(payloadLength),
                                     container);
}

// Both outputs stay 0 unless there are 12 bytes and the first word has a nonzero top byte over 24
// zero bits: 0x01000000 is accepted, 0x01000005 and 0x00000005 are not.
void KoReadStreamRawStamp(unsigned char const* payload, int length, uint32_t& stamp, uint32_t& frameIndex)
{
    stamp = 0;
    frameIndex = 0;
    if (payload == nullptr || length < 4) {
        return;
    }
    const uint32_t first = KoReadLE32(payload);
    if ((first & 0xFF000000u) == 0 || (first & 0x00FFFFFFu) != 0 || length < 12) {
        return;
    }
    stamp = KoReadLE32(payload + 4);
    frameIndex = KoReadLE32(payload + 8);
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
    if (parser == nullptr || !parser->ParseData(block, &command, &payload, &length) || length < 0 ||
        (length > 0 && payload == nullptr)) {
        return c_nKoParseFrameFailed;
    }
    unsigned char* data = static_cast<unsigned char*>(payload);
    const uint32_t total = static_cast<uint32_t>(length);
    uint32_t leftLength = 0;
    uint32_t rightLength = 0;
    // The payload is left length, left picture, right length, right picture. Each step subtracts
    // only what the step before has proved to be there, so the unsigned values cannot wrap: with
    // total 108 and left length 60, the right length is read at 64 and may be at most 40.
    bool fits = total >= 4;
    if (fits) {
        leftLength = KoReadLE32(data);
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
