// Random bytes into the line, rectangle, triangle, workpiece slot, produce
// (cow teat, red dates, asparagus) and circle result decoders; the first byte
// picks the decoder. Seeded with the simulated device's payloads of each.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "detect/detect_circle_result.h"
#include "detect/detect_line_result.h"
#include "detect/detect_produce_results.h"
#include "detect/detect_rect_result.h"
#include "detect/detect_triangle_result.h"
#include "detect/detect_workpiece_slot_result.h"
#include "fuzz_pools.h"
#include "fuzz_seeds.h"
#include "sim/model/device_state.h"
#include "sim/model/shape_detect.h"

namespace {

// The position in this table, not the type number, is what an input's first byte selects, so
// reordering or inserting entries changes which decoder an existing corpus file reaches. The
// elements are one byte wide, which lets sizeof serve as the element count.
const uint8_t kTypes[] = {4, 5, 6, 7, 8, 9, 10, 12};

// Fits the result classes that offer Get3DResult and Get2DResult; the others have a specialization
// below. The getters run whatever SetResultData made of the bytes, so they are also exercised on a
// result whose payload was bad.
template <class TResult>
void Decode(std::vector<unsigned char>& bytes)
{
    TResult* result = new TResult();
    result->SetResultData(bytes.data(), static_cast<unsigned int>(bytes.size()), FuzzSurfacePool());
    int count = 0;
    result->Get3DResult(count);
    result->Get2DResult(count);
    // Releasing here ends this use of the result while the caller's bytes are still alive.
    KoSafeRelease(&result);
}

template <>
void Decode<CKoDetectWorkPieceSlotResult>(std::vector<unsigned char>& bytes)
{
    CKoDetectWorkPieceSlotResult* result = new CKoDetectWorkPieceSlotResult();
    result->SetResultData(bytes.data(), static_cast<unsigned int>(bytes.size()), FuzzSurfacePool());
    int count = 0;
    result->Get3DLineResult(count);
    result->Get2DConnerPointResult(count);
    KoSafeRelease(&result);
}

template <>
void Decode<CKoDetectRedDatesResult>(std::vector<unsigned char>& bytes)
{
    CKoDetectRedDatesResult* result = new CKoDetectRedDatesResult();
    result->SetResultData(bytes.data(), static_cast<unsigned int>(bytes.size()), FuzzSurfacePool());
    double a = 0, b = 0, c = 0;
    result->GetRedDateSize(a, b, c);
    KoSafeRelease(&result);
}

template <>
void Decode<CKoDetectAsparagusResult>(std::vector<unsigned char>& bytes)
{
    CKoDetectAsparagusResult* result = new CKoDetectAsparagusResult();
    result->SetResultData(bytes.data(), static_cast<unsigned int>(bytes.size()), FuzzSurfacePool());
    int x = 0, y = 0;
    result->GetObjectPos(x, y);
    KoSafeRelease(&result);
}

// SetResultData takes two rectangles, two numbers and a matrix here besides the payload. All are
// constants, so an input's outcome depends on its bytes alone.
template <>
void Decode<CKoDetectCircleResult>(std::vector<unsigned char>& bytes)
{
    CKoDetectCircleResult* result = new CKoDetectCircleResult();
    const double q[16] = {1, 0, 0, -320, 0, 1, 0, -240, 0, 0, 0, 1000, 0, 0, 0.1, 0};
    result->SetResultData(bytes.data(), static_cast<unsigned int>(bytes.size()), FuzzSurfacePool(),
                          SKoNLROIRect{1, 2, 3, 4}, SKoNLROIRect{5, 6, 7, 8}, 1, 2, q);
    int count = 0;
    result->GetCircle3DResult(count);
    result->GetCircle2DResult(count);
    KoSafeRelease(&result);
}

}  // namespace

// libFuzzer calls this once, before it reads the corpus, so seeds written here are already used in
// the same run.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    std::vector<std::vector<uint8_t>> seeds;
    for (size_t i = 0; i < sizeof(kTypes); ++i) {
        std::vector<uint8_t> payload;
        if (tarsasim::MakeShapeResultPayload(tarsasim::DeviceState(), kTypes[i], {}, payload)) {
            // The prefix is the table index i, even when an earlier type gave no payload. Type 12
            // is at index 7, so its seed starts with 7, and 7 % 8 leads back to type 12.
            payload.insert(payload.begin(), static_cast<uint8_t>(i));
            seeds.push_back(payload);
        }
    }
    FuzzWriteSeeds(argc, argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // An empty input has no selector byte to read.
    if (size < 1 || size > c_nFuzzMaxInput) {
        return 0;
    }
    // The copy holds exactly size - 1 bytes on the heap, so an address sanitizer can catch a read
    // past the payload's end. A one-byte input gives an empty payload.
    std::vector<unsigned char> bytes(data + 1, data + size);
    switch (kTypes[data[0] % sizeof(kTypes)]) {
    case 4: Decode<CKoDetectLineResult>(bytes); break;
    case 5: Decode<CKoDetectRectResult>(bytes); break;
    case 6: Decode<CKoDetectTriangleResult>(bytes); break;
    case 7: Decode<CKoDetectWorkPieceSlotResult>(bytes); break;
    case 8: Decode<CKoDetectCowNippleResult>(bytes); break;
    case 9: Decode<CKoDetectRedDatesResult>(bytes); break;
    case 10: Decode<CKoDetectAsparagusResult>(bytes); break;
    // Reached for type 12 alone, the one table entry without its own case.
    default: Decode<CKoDetectCircleResult>(bytes); break;
    }
    return 0;
}
