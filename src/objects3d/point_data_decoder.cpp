// Decoding of numbered 3D point arrays.
#include <cstdint>
#include <cstring>

#include "foundation/le_read.h"
#include "foundation/no_throw.h"
#include "tarsa/status.h"
#include "tarsa/objects3d/point_blocks.h"

namespace {

constexpr int64_t kDoubleRecordSize = 32;
constexpr int64_t kFloatRecordSize = 16;

}  // namespace

static_assert(sizeof(SKoNL3DPosition) == kDoubleRecordSize, "records are copied straight into SKoNL3DPosition");

TARSA_EXTERN_C int ObjDetect3DPonitDataForDouble(char* data, int length, std::vector<SKoNL3DPosition>& output,
                                                 int& consumed)
{
    if (data == nullptr || length < 4) {
        return c_nKoPointDataTruncated;
    }
    int32_t const count = KoReadLEInt32(data);
    if (count < 0) {
        return c_nKoPointDataTruncated;
    }
    int64_t const size = 4 + kDoubleRecordSize * count;
    if (size > length) {
        return c_nKoPointDataTruncated;
    }
    if (count > 0) {
        // An exhausted host leaves output as it was.
        if (!KoCallNoThrow(false, [&] {
                output.resize(static_cast<size_t>(count));
                return true;
            })) {
            return c_nKoOutOfMemory;
        }
        std::memcpy(output.data(), data + 4, static_cast<size_t>(kDoubleRecordSize * count));
    }
    consumed = static_cast<int>(size);
    return 0;
}

TARSA_EXTERN_C int ObjDetect3DPonitData(char* data, int length, std::vector<SKoNL3DPosition>& output, int& consumed)
{
    if (data == nullptr || length < 4) {
        return -1;
    }
    int32_t const count = KoReadLEInt32(data);
    if (count < 0) {
        return -1;
    }
    int64_t const size = 4 + kFloatRecordSize * count;
    if (size != length) {
        return -1;
    }
    if (count == 0) {
        consumed = static_cast<int>(size);
        return 0;
    }
    if (!KoCallNoThrow(false, [&] {
            output.resize(static_cast<size_t>(count));
            return true;
        })) {
        return c_nKoOutOfMemory;
    }
    consumed = static_cast<int>(size);
    char const* record = data + 4;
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
