// Decoding of numbered 3D point arrays.
#include <cstdint>
#include <cstring>

#include "foundation/le_read.h"
#include "foundation/no_throw.h"
#include "tarsa/status.h"
#include "tarsa/objects3d/point_blocks.h"

namespace {

constexpr size_t kDoubleRecordSize = 32;
constexpr size_t kFloatRecordSize = 16;

}  // namespace

static_assert(sizeof(SKoNL3DPosition) == kDoubleRecordSize, "records are copied straight into SKoNL3DPosition");

// Bytes after the records are allowed, and consumed tells the caller where they start: 3 records
// give 4 + 3 * 32 = 100. With a count of 0 output keeps what it held.
TARSA_EXTERN_C int ObjDetect3DPonitDataForDouble(char* data, int length, std::vector<SKoNL3DPosition>& output,
                                                 int& consumed)
{
    CKoLeCursor cursor(data, length < 0 ? 0 : static_cast<size_t>(length));
    int32_t count = 0;
    unsigned char const* records = nullptr;
    // The sign is tested before the cast, which would turn -1 into 4294967295.
    if (!cursor.ReadI32(count) || count < 0 ||
        !cursor.TakeRecords(static_cast<uint32_t>(count), kDoubleRecordSize, records)) {
        return c_nKoPointDataTruncated;
    }
    if (count > 0) {
        // An exhausted host leaves output as it was.
        if (!KoCallNoThrow(false, [&] {
                // resize can throw, and KoCallNoThrow turns that into false, so the caller gets an
                // error code instead of an exception.
                output.resize(static_cast<size_t>(count));
                return true;
            })) {
            return c_nKoOutOfMemory;
        }
        std::memcpy(output.data(), records, kDoubleRecordSize * static_cast<size_t>(count));
    }
    consumed = static_cast<int>(cursor.Offset());
    return 0;
}

// Reads the compact form, an index and three floats per point. Trailing bytes are an error here: 5
// points need a length of exactly 4 + 5 * 16 = 84.
TARSA_EXTERN_C int ObjDetect3DPonitData(char* data, int length, std::vector<SKoNL3DPosition>& output, int& consumed)
{
    // The records fill the payload exactly.
    CKoLeCursor cursor(data, length < 0 ? 0 : static_cast<size_t>(length));
    int32_t count = 0;
    unsigned char const* record = nullptr;
    if (!cursor.ReadI32(count) || count < 0 ||
        !cursor.TakeRecords(static_cast<uint32_t>(count), kFloatRecordSize, record) || cursor.Left() != 0) {
        return -1;
    }
    if (count == 0) {
        consumed = static_cast<int>(cursor.Offset());
        return 0;
    }
    if (!KoCallNoThrow(false, [&] {
            output.resize(static_cast<size_t>(count));
            return true;
        })) {
        return c_nKoOutOfMemory;
    }
    consumed = static_cast<int>(cursor.Offset());
    // output now has exactly count elements, so record stays within the bytes checked above. The
    // fields are set one by one because a 16-byte record does not match the 32-byte
    // SKoNL3DPosition.
    for (SKoNL3DPosition& point : output) {
        point.nIndex = KoReadLE32(record);
        point.nReserved = 0;
        point.x = KoReadLEFloat(record + 4);
        point.y = KoReadLEFloat(record + 8);
        point.z = KoReadLEFloat(record + 12);
        record += kFloatRecordSize;
    }
    return 0;
}
