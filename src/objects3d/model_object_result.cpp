/*
 * Turns one device payload into objects, lines and an image, and hands them out by index.
 * SetResultData passes a single cursor through the sections, so each reader must stop exactly
 * where the next begins; the bytes left at the end are taken as the image. The 3D section creates
 * the objects and the 2D section then fills in the first of them by position, which fixes the
 * order of decoding. Getters return pointers into the vectors, good until SetResultData,
 * ClearResource or Trim next runs. The image is a counted reference that ClearResource or the
 * destructor gives up.
 */
#include "objects3d/model_object_result.h"

#include <algorithm>
#include <cstring>

#include "foundation/le_read.h"
#include "foundation/shape_convert.h"
#include "tarsa/base/image_utils.h"
#include "tarsa/detect/data_parse_utils.h"

namespace {

constexpr unsigned int kHeaderSize = 20;
constexpr unsigned int kLineRuleOffset = 12;
constexpr unsigned int kObjectCountOffset = 16;
constexpr size_t kMin3DEntrySize = 24;  // the two unread words and four counts of 0
constexpr uint64_t kPoint3DSize = 24;
constexpr uint64_t kPointPairSize = 32;
constexpr uint64_t kLineRecordSize = 8;

bool ReadPoint(CKoLeCursor& cursor, SKoNL3DPoint& point)
{
    return cursor.ReadDouble(point.x) && cursor.ReadDouble(point.y) && cursor.ReadDouble(point.z);
}

bool ReadPixel(CKoLeCursor& cursor, SKoNL2DPoint& pixel)
{
    double x = 0.0;
    double y = 0.0;
    if (!cursor.ReadDouble(x) || !cursor.ReadDouble(y)) {
        return false;
    }
    pixel = KoMakePixel(x, y);
    return true;
}

// A count L and L line records of two 32-bit values.
bool ReadObjectLines(CKoLeCursor& cursor, std::vector<SKoNL3DObjectLine>& lines)
{
    uint32_t count = 0;
    if (!cursor.ReadU32(count) || !cursor.Holds(count, kLineRecordSize)) {
        return false;
    }
    // Holds has shown that count * 8 bytes remain, so the resize is bounded by the payload and the
    // reads below need no check of their own.
    lines.resize(count);
    for (SKoNL3DObjectLine& line : lines) {
        cursor.ReadU32(line.Value[0]);
        cursor.ReadU32(line.Value[1]);
    }
    return true;
}

// A count K and K panels, each a count n and n 32-bit values.
bool ReadPanels(CKoLeCursor& cursor, std::vector<SKo3DObjectPanelInfo>& panels)
{
    uint32_t count = 0;
    // A panel takes at least the 4 bytes of its own count, so this rejects a K that cannot fit.
    // Panels are appended one by one because each size is known only once its count is read.
    if (!cursor.ReadU32(count) || !cursor.Holds(count, 4)) {
        return false;
    }
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t values = 0;
        if (!cursor.ReadU32(values) || !cursor.Holds(values, 4)) {
            return false;
        }
        SKo3DObjectPanelInfo panel;
        panel.Values.resize(values);
        for (uint32_t& value : panel.Values) {
            cursor.ReadU32(value);
        }
        panels.push_back(std::move(panel));
    }
    return true;
}

}  // namespace

CKoDetect3DModelObjectResult::~CKoDetect3DModelObjectResult()
{
    KoSafeRelease(&m_pImage);
}

bool CKoDetect3DModelObjectResult::_Read3DEntry(CKoLeCursor& cursor, SKo3DObject3DInfo& info)
{
    uint32_t grabPoints = 0;
    if (!cursor.Skip(8) || !cursor.ReadU32(grabPoints) || !cursor.Holds(grabPoints, kPoint3DSize)) {
        return false;
    }
    if (grabPoints > 0) {
        ReadPoint(cursor, info.GrabPoint);
        // With G = 3 the first point takes 24 bytes and the skip passes the other 48. With G = 0
        // nothing is read and GrabPoint keeps its initial value.
        cursor.Skip(static_cast<size_t>((grabPoints - 1) * kPoint3DSize));
    }
    uint32_t points = 0;
    if (!cursor.ReadU32(points) || !cursor.Holds(points, kPoint3DSize)) {
        return false;
    }
    info.Points.resize(points);
    for (SKoNL3DPoint& point : info.Points) {
        ReadPoint(cursor, point);
    }
    return ReadObjectLines(cursor, info.Lines) && ReadPanels(cursor, info.Panels);
}

bool CKoDetect3DModelObjectResult::_Read2DEntry(CKoLeCursor& cursor, uint32_t& type, SKo3DObject2DInfo& info)
{
    uint32_t grabFlag = 0;
    if (!cursor.Skip(4) || !cursor.ReadU32(type) || !cursor.ReadU32(grabFlag)) {
        return false;
    }
    if (grabFlag != 0 && !(ReadPixel(cursor, info.LeftGrabPoint) && ReadPixel(cursor, info.RightGrabPoint))) {
        return false;
    }
    uint32_t pairs = 0;
    if (!cursor.ReadU32(pairs) || !cursor.Holds(pairs, kPointPairSize)) {
        return false;
    }
    // Pairs are interleaved as left x, left y, right x, right y. Both vectors get the same size,
    // so index i names the same pair in each.
    info.LeftPoints.resize(pairs);
    info.RightPoints.resize(pairs);
    for (uint32_t i = 0; i < pairs; ++i) {
        ReadPixel(cursor, info.LeftPoints[i]);
        ReadPixel(cursor, info.RightPoints[i]);
    }
    return ReadObjectLines(cursor, info.Lines) && ReadPanels(cursor, info.Panels);
}

void CKoDetect3DModelObjectResult::_ReadLines(CKoLeCursor& cursor, unsigned int length, uint32_t lineRule)
{
    // The device states the line section's length as the payload length
    // minus H; it is never allowed to reach past the bytes that remain.
    size_t const stated = lineRule < length ? length - lineRule : 0;
    // With length 1000 and H 900 the stated size is 100; if 80 bytes remain, 80 are parsed. An H
    // of 1000 or more gives 0 instead of wrapping round.
    size_t const bounded = std::min(stated, cursor.Left());
    std::vector<SKoAlgoLineResult> records;
    int const consumed =
        KoDataParseUtils::ParseVectorData(cursor.Position(), static_cast<unsigned int>(bounded), records);
    if (consumed <= 0) {
        return;  // no lines; the image starts where the line section began
    }
    m_lines3D.resize(records.size());
    m_lines2D.resize(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        KoConvertAlgoShape<2>(records[i], m_lines2D[i], m_lines3D[i]);
    }
    // The cursor moves by the bytes the parser reports, not by the stated length, so the image
    // begins where parsing stopped. By the payload layout two lines take 4 + 2 * 216 = 436 bytes.
    cursor.Skip(static_cast<size_t>(consumed));
}

int CKoDetect3DModelObjectResult::SetResultData(unsigned char* data, unsigned int length,
                                                IKoSurfacePool* surfacePool)
{
    if (data == nullptr || length == 0) {
        return c_nKo3DModelBadPayload;
    }
    // The image is not released here: results come from their pool without one.
    m_objects.clear();
    m_lines3D.clear();
    m_lines2D.clear();
    CKoLeCursor cursor(data, length);
    uint32_t lineRule = 0;
    uint32_t objectCount = 0;
    // Both header words are read by offset while the cursor is still at the start; the skip then
    // passes all 20 bytes. A shorter payload fails here, with the old objects and lines already
    // gone.
    if (!cursor.U32At(kLineRuleOffset, lineRule) || !cursor.U32At(kObjectCountOffset, objectCount) ||
        !cursor.Skip(kHeaderSize)) {
        return c_nKo3DModelBadPayload;
    }

    // C is not used to reserve memory: the vector grows as entries are decoded, so an oversized
    // count ends in an error once the bytes run out.
    for (uint32_t i = 0; i < objectCount; ++i) {
        if (cursor.Left() < kMin3DEntrySize) {
            return c_nKo3DModelBadPayload;
        }
        SKo3DObjectInfo object{};
        if (!_Read3DEntry(cursor, object.Info3D)) {
            return c_nKo3DModelBadPayload;
        }
        m_objects.push_back(std::move(object));
    }

    uint32_t entries2D = 0;
    // The bound keeps m_objects[j] valid below. Objects past the first M keep the type and 2D info
    // they were created with.
    if (!cursor.ReadU32(entries2D) || entries2D > m_objects.size()) {
        return c_nKo3DModelBadPayload;
    }
    for (uint32_t j = 0; j < entries2D; ++j) {
        uint32_t type = 0;
        SKo3DObject2DInfo info{};
        if (!_Read2DEntry(cursor, type, info)) {
            return c_nKo3DModelBadPayload;
        }
        // Stored only after the entry is decoded in full, so on failure object j keeps its 3D part
        // and an untouched 2D part.
        m_objects[j].Type = type;
        m_objects[j].Info2D = std::move(info);
    }

    _ReadLines(cursor, length, lineRule);

    if (cursor.Left() > 0 && surfacePool != nullptr) {
        unsigned char* image = data + cursor.Offset();
        KoImageUtils::CompressData2Surface(image, static_cast<unsigned int>(cursor.Left()), SKoNL2DPoint{0, 0},
                                           surfacePool, &m_pImage);
    }
    return 0;
}

// clear() keeps the vectors' own capacity for the next payload; Trim is the call meant to give
// storage back.
void CKoDetect3DModelObjectResult::ClearResource()
{
    KoSafeRelease(&m_pImage);
    m_objects.clear();
    m_lines3D.clear();
    m_lines2D.clear();
}

// The caller gets its own reference and must release it. Without an image *left becomes null and
// the result is false; right is not written.
bool CKoDetect3DModelObjectResult::GetSurface(IKoSurface** left, IKoSurface** right)
{
    (void)right;
    if (left == nullptr) {
        return false;
    }
    *left = m_pImage;
    KoSafeAddRef(m_pImage);
    return m_pImage != nullptr;
}

// Writes 9 bytes, the 8 characters and the terminator, so desc must have room for them.
void CKoDetect3DModelObjectResult::GetDesc(char* desc)
{
    if (desc != nullptr) {
        std::memcpy(desc, "3DObject", sizeof "3DObject");
    }
}

// Range check shared by the per-object getters: a negative or too large index gives null, which
// they pass on as null or, for the type, as 0xFFFFFFFF.
SKo3DObjectInfo* CKoDetect3DModelObjectResult::_Object(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_objects.size()) {
        return nullptr;
    }
    return &m_objects[static_cast<size_t>(index)];
}

unsigned int CKoDetect3DModelObjectResult::Get3DObjectType(int index)
{
    SKo3DObjectInfo* object = _Object(index);
    return object != nullptr ? object->Type : 0xFFFFFFFFu;
}

SKo3DObject3DInfo* CKoDetect3DModelObjectResult::Get3DObjectResult(int index)
{
    SKo3DObjectInfo* object = _Object(index);
    return object != nullptr ? &object->Info3D : nullptr;
}

SKo3DObject2DInfo* CKoDetect3DModelObjectResult::Get2DObjectResult(int index)
{
    SKo3DObjectInfo* object = _Object(index);
    return object != nullptr ? &object->Info2D : nullptr;
}

SKoNL3DPoint* CKoDetect3DModelObjectResult::Get3DObjectGrabPoint(int index)
{
    SKo3DObjectInfo* object = _Object(index);
    return object != nullptr ? &object->Info3D.GrabPoint : nullptr;
}

SKoNL3DLineResult* CKoDetect3DModelObjectResult::Get3DLineResult(int& count)
{
    count = static_cast<int>(m_lines3D.size());
    return m_lines3D.empty() ? nullptr : m_lines3D.data();
}

SKoNL2DLineResult* CKoDetect3DModelObjectResult::Get2DLineResult(int& count)
{
    count = static_cast<int>(m_lines2D.size());
    return m_lines2D.empty() ? nullptr : m_lines2D.data();
}

uint64_t CKoDetect3DModelObjectResult::HeldBytes() const
{
    return KoCapacityBytes(m_objects) + KoCapacityBytes(m_lines3D) + KoCapacityBytes(m_lines2D);
}

// Leaves the image reference in place, so InUseBytes still takes it into account afterwards.
void CKoDetect3DModelObjectResult::Trim()
{
    KoFreeStorage(m_objects);
    KoFreeStorage(m_lines3D);
    KoFreeStorage(m_lines2D);
}

uint64_t CKoDetect3DModelObjectResult::InUseBytes() const
{
    return sizeof(*this) + HeldBytes() + KoSurfaceBytes(m_pImage);
}
