// The rebar counting payload (little-endian):
//   [item form flag, only when the protocol version is above 3: non-zero for
//    56-byte items, 0 for 48-byte items; older devices send 48-byte items]
//   item count C, result word, C items, a 104-byte reference position record,
//   a 56-byte block of device values, then image data when any bytes remain.
#include <cstring>
#include <vector>

#include "foundation/le_read.h"
#include "foundation/no_throw.h"
#include "foundation/pixel_convert.h"
#include "results/laser_payload.h"
#include "tarsa/base/image_utils.h"
#include "tarsa/results/rebar.h"
#include "tarsa/status.h"

namespace {

// A payload the rebar parser cannot read is an invalid argument to it.
const int c_nKoRebarRejected = c_nKoInvalidArgument;
const uint32_t c_nKoRebarLongItem = 56;
const uint32_t c_nKoRebarShortItem = 48;
const uint32_t c_nKoRebarPositionRecord = 104;
const uint32_t c_nKoRebarBlock = 56;

SKoNLCounterItem ReadLongItem(unsigned char const* p)
{
    SKoNLCounterItem item;
    std::memcpy(&item, p, sizeof(item));
    return item;
}

// The 48-byte form has no field c.
SKoNLCounterItem ReadShortItem(unsigned char const* p)
{
    SKoNLCounterItem item{};
    item.nFieldA = static_cast<int32_t>(KoReadLE32(p));
    item.nFieldB = static_cast<int32_t>(KoReadLE32(p + 4));
    item.fFieldC = -1.0f;
    item.nFieldD = static_cast<int32_t>(KoReadLE32(p + 8));
    item.nFieldE = static_cast<int32_t>(KoReadLE32(p + 12));
    item.nFieldF = static_cast<int32_t>(KoReadLE32(p + 16));
    item.nFieldG = static_cast<int32_t>(KoReadLE32(p + 20));
    item.x = KoReadLEDouble(p + 24);
    item.y = KoReadLEDouble(p + 32);
    item.z = KoReadLEDouble(p + 40);
    return item;
}

SKoNLPosition ReadPosition(unsigned char const* p)
{
    SKoNLPosition position{};
    position.nIndex = KoReadLE32(p);
    position.nLeftX = KoTruncToPixel(KoReadLEDouble(p + 8));
    position.nLeftY = KoTruncToPixel(KoReadLEDouble(p + 16));
    position.nRightX = KoTruncToPixel(KoReadLEDouble(p + 32));
    position.nRightY = KoTruncToPixel(KoReadLEDouble(p + 40));
    position.x = KoReadLEDouble(p + 56);
    position.y = KoReadLEDouble(p + 64);
    position.z = KoReadLEDouble(p + 72);
    return position;
}

}  // namespace

// The whole layout is checked against the length before anything is stored,
// so a payload too short for what it announces leaves the record untouched.
TARSA_EXTERN_C int KoParseRebarResult(unsigned int protocolVersion, unsigned int* payload, unsigned int length,
                                      IKoSurfacePool* surfacePool, SKoRebarResult* result)
{
    if (length == 0 || payload == nullptr || result == nullptr) {
        return c_nKoRebarRejected;
    }
    unsigned char const* data = reinterpret_cast<unsigned char const*>(payload);
    CKoLeCursor cursor(data, length);
    uint32_t itemSize = c_nKoRebarShortItem;
    if (protocolVersion > 3) {
        uint32_t form = 0;
        if (!cursor.ReadU32(form)) {
            return c_nKoRebarRejected;
        }
        itemSize = form != 0 ? c_nKoRebarLongItem : c_nKoRebarShortItem;
    }
    uint32_t count = 0;
    uint32_t resultWord = 0;
    unsigned char const* itemRecords = nullptr;
    unsigned char const* position = nullptr;
    unsigned char const* block = nullptr;
    if (!cursor.ReadU32(count) || !cursor.ReadU32(resultWord) || !cursor.TakeRecords(count, itemSize, itemRecords) ||
        !cursor.TakeRecords(1, c_nKoRebarPositionRecord, position) || !cursor.TakeRecords(1, c_nKoRebarBlock, block)) {
        return c_nKoRebarRejected;
    }

    // Both arrays are made before the record changes: an exhausted host
    // leaves it untouched.
    std::vector<SKoNLCounterItem> items;
    std::vector<SKoNLPosition> positions;
    if (!KoCallNoThrow(false, [&] {
            items.resize(count);
            positions.resize(1);
            return true;
        })) {
        return c_nKoOutOfMemory;
    }
    result->nResult = resultWord;
    result->Items.swap(items);
    for (uint32_t i = 0; i < count; ++i) {
        unsigned char const* item = itemRecords + static_cast<size_t>(i) * itemSize;
        result->Items[i] = itemSize == c_nKoRebarLongItem ? ReadLongItem(item) : ReadShortItem(item);
    }
    result->Positions.swap(positions);
    result->Positions[0] = ReadPosition(position);
    std::memcpy(result->Block, block, c_nKoRebarBlock);
    if (cursor.Left() > 0) {
        // The image comes from the caller's surface pool (the device passes
        // its own), like the images of every other result.
        const SKoNL2DPoint origin{0, 0};
        KoImageUtils::CompressData2Surface(const_cast<unsigned char*>(cursor.Position()),
                                           static_cast<unsigned int>(cursor.Left()), origin, surfacePool,
                                           &result->pImage);
    }
    return 1;
}
