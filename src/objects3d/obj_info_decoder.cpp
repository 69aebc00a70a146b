// Decoding of 3D object blocks into SKo3D_Object lists.
//
// Every function checks that what it is about to read fits into the bytes the
// caller said are left; counts that do not fit are rejected before anything is
// allocated for them, and a failure part-way frees what was built.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "foundation/le_read.h"
#include "tarsa/objects3d/obj_info.h"


namespace {

// Both marks are read as little-endian values, so a block starts with the bytes 14 13 12 11 and an
// object with 24 23 22 21.
constexpr uint32_t kBlockMagic = 0x11121314;
constexpr uint32_t kObjectStartFlag = 0x21222324;
constexpr int kBlockHeaderSize = 12;
constexpr int kObjectHeaderSize = 8;
constexpr int kObjectImageSize = 600;
constexpr int kFeaturePointSize = 104;
constexpr int kGeoObjHeaderSize = 16;
constexpr int kEdgeNodeSize = 4;

// In the block image the feature point count sits where the record keeps its
// feature point list.
constexpr int kFeaturePointCountOffset = 584;

// The block decoders' diagnostics go to standard output, one line each.
void PrintLine(char const* text)
{
    std::printf("%s\n", text);
    // Flushed at once because redirected output is usually buffered in full, and a message could
    // otherwise be lost if the process ends abnormally.
    std::fflush(stdout);
}

// Where the cursor over the caller's (pos, left) has got to, written back.
void Advance(CKoLeCursor const& cursor, int* remaining, char** position)
{
    *remaining -= static_cast<int>(cursor.Offset());
    *position += cursor.Offset();
}

// Releases one record at a time: Ko3DFeaturePoint_Release does not follow pNext and nulls the
// pointer it is given, so the next link is saved first.
void FreeFeaturePoints(SKo3DFeaturePoint* point)
{
    while (point != nullptr) {
        SKo3DFeaturePoint* next = point->pNext;
        Ko3DFeaturePoint_Release(&point);
        point = next;
    }
}

// Reads n little-endian 32-bit values from the image.
void ReadValues(int32_t* values, int n, char const* image, int offset)
{
    for (int i = 0; i < n; ++i) {
        values[i] = KoReadLEInt32(image + offset + i * 4);
    }
}

// The offsets of the record's fields serve as offsets into the 600-byte image, so moving or
// resizing a field up to the end of ObjectData changes what is decoded. Links are set to null
// instead of being read, and what they held is not freed: object must not own any lists yet.
void CopyObjectImage(SKo3D_Object* object, char const* image)
{
    ReadValues(object->Head, 4, image, offsetof(SKo3D_Object, Head));
    object->SimpleGeoObjCount = KoReadLEInt32(image + offsetof(SKo3D_Object, SimpleGeoObjCount));
    ReadValues(object->Param1, 4, image, offsetof(SKo3D_Object, Param1));
    ReadValues(object->Param2, 4, image, offsetof(SKo3D_Object, Param2));
    ReadValues(object->Param3, 8, image, offsetof(SKo3D_Object, Param3));
    ReadValues(object->Param4, 8, image, offsetof(SKo3D_Object, Param4));
    object->Reserved = 0;
    std::memcpy(object->ObjectData, image + offsetof(SKo3D_Object, ObjectData), sizeof object->ObjectData);
    object->pSimpleGeoObjList = nullptr;
    object->pFeaturePointList = nullptr;
    object->pNext = nullptr;
}

}  // namespace

// Decodes one geo object at *position and moves both arguments past it: with 3 nodes that is 16 +
// 3 * 4 = 28 bytes. On failure it returns null and leaves both unchanged, since Advance runs last.
TARSA_EXTERN_C SKoSimpleGeoObj* ObjDetectAndMeasure_GetKosimpleGeoObjInfoFromMem(int* remaining, char** position)
{
    if (remaining == nullptr || position == nullptr || *position == nullptr) {
        return nullptr;
    }
    if (*remaining < kGeoObjHeaderSize) {
        return nullptr;
    }
    // The value, the node count, two unread words, then the nodes.
    CKoLeCursor cursor(*position, static_cast<size_t>(*remaining));
    int32_t value = 0;
    int32_t nodeCount = 0;
    unsigned char const* nodes = nullptr;
    // A negative node count is taken as 0 here and also ends the loop below at once, so it gives
    // an object without nodes. TakeRecords checks the nodes' bytes before anything is allocated.
    if (!cursor.ReadI32(value) || !cursor.ReadI32(nodeCount) || !cursor.Skip(8) ||
        !cursor.TakeRecords(nodeCount > 0 ? static_cast<uint32_t>(nodeCount) : 0, kEdgeNodeSize, nodes)) {
        return nullptr;
    }

    SKoSimpleGeoObj* geoObj = KoSimpleGeoObj_Create();
    if (geoObj == nullptr) {
        PrintLine("ObjDetectAndMeasure_GetKosimpleGeoObjInfoFromMem: create KoSimpleGeoObj Error!!!");
        return nullptr;
    }
    geoObj->Value = value;

    // Nodes are linked both ways. A new node's pNext is not set when it is appended, and
    // KoSimpleGeoObj_Release walks until null, so this relies on KoEdgeNode_Create returning it
    // null.
    SKoEdgeNode* last = nullptr;
    for (int32_t i = 0; i < nodeCount; ++i) {
        SKoEdgeNode* node = KoEdgeNode_Create();
        if (node == nullptr) {
            PrintLine("ObjDetectAndMeasure_GetKosimpleGeoObjInfoFromMem: create NodeList Error!!!");
            KoSimpleGeoObj_Release(&geoObj);  // frees the nodes chained so far
            return nullptr;
        }
        node->Value = KoReadLEInt32(nodes + static_cast<size_t>(i) * kEdgeNodeSize);
        node->pPrev = last;
        if (last == nullptr) {
            geoObj->pEdgeNodeList = node;
        } else {
            last->pNext = node;
        }
        last = node;
    }
    Advance(cursor, remaining, position);
    return geoObj;
}

// Returns 0 with a null list for a count below 1, 1 when list is null or the first object fails,
// and 2 when a later one fails. In the last case *list holds the objects decoded so far, which the
// caller must release, and the position is just past them.
TARSA_EXTERN_C int objDetectAndMeasure_GetKosimpleGeoObjListFromMem(int count, int* remaining, char** position,
                                                                    SKoSimpleGeoObj** list)
{
    if (list == nullptr) {
        return 1;
    }
    if (count < 1) {
        *list = nullptr;
        return 0;
    }
    SKoSimpleGeoObj* first = ObjDetectAndMeasure_GetKosimpleGeoObjInfoFromMem(remaining, position);
    if (first == nullptr) {
        PrintLine("ObjDetectAndMeasure_GetKosimpleGeoObjListFromMem: memory SimpleGeoBuf Error!");
        *list = nullptr;
        return 1;
    }
    SKoSimpleGeoObj* last = first;
    for (int i = 1; i < count; ++i) {
        SKoSimpleGeoObj* next = ObjDetectAndMeasure_GetKosimpleGeoObjInfoFromMem(remaining, position);
        if (next == nullptr) {
            PrintLine("ObjDetectAndMeasure_GetSimpleGeoObj Error!!");
            *list = first;
            return 2;
        }
        last->pNext = next;
        last = next;
    }
    *list = first;
    return 0;
}

// Works in two stages. Until CopyObjectImage runs, a failure leaves object, *remaining and
// *position unchanged. After that, a failure in the geo objects returns 1 or 2 with object filled
// in, its lists attached and the position moved, so the caller must still release object.
TARSA_EXTERN_C int ObjDetectAndMeasure_GetKo3DObjectInfoFromMem(SKo3D_Object* object, int* remaining,
                                                                char** position)
{
    if (object == nullptr || remaining == nullptr || position == nullptr || *position == nullptr) {
        return c_nKoObjInfoTruncated;
    }
    if (*remaining < kObjectImageSize) {
        return c_nKoObjInfoTruncated;
    }
    // The object's image, then its feature points.
    CKoLeCursor cursor(*position, static_cast<size_t>(*remaining));
    int32_t pointCount = 0;
    unsigned char const* image = nullptr;
    unsigned char const* points = nullptr;
    // An image with 2 feature points takes 600 + 2 * 104 = 808 bytes. A negative point count is
    // taken as 0, and the loop below then does not run.
    if (!cursor.I32At(kFeaturePointCountOffset, pointCount) || !cursor.TakeRecords(1, kObjectImageSize, image) ||
        !cursor.TakeRecords(pointCount > 0 ? static_cast<uint32_t>(pointCount) : 0, kFeaturePointSize, points)) {
        return c_nKoObjInfoTruncated;
    }

    // Build the feature point chain before touching the object, so that a
    // failure leaves it as it was.
    SKo3DFeaturePoint* firstPoint = nullptr;
    SKo3DFeaturePoint* lastPoint = nullptr;
    for (int32_t i = 0; i < pointCount; ++i) {
        SKo3DFeaturePoint* point = Ko3DFeaturePoint_Create();
        if (point == nullptr) {
            FreeFeaturePoints(firstPoint);
            return c_nKoObjInfoNoMemory;
        }
        std::memcpy(point->PointData, points + static_cast<size_t>(i) * kFeaturePointSize, sizeof point->PointData);
        if (lastPoint == nullptr) {
            firstPoint = point;
        } else {
            lastPoint->pNext = point;
        }
        lastPoint = point;
    }

    CopyObjectImage(object, reinterpret_cast<char const*>(image));
    // CopyObjectImage has just nulled this link, so the chain must be attached after it or it
    // would be lost.
    object->pFeaturePointList = firstPoint;
    // The geo objects follow the feature points directly and their decoder starts at *position, so
    // the position has to move first.
    Advance(cursor, remaining, position);

    int result = 0;
    if (object->SimpleGeoObjCount > 0) {
        result = objDetectAndMeasure_GetKosimpleGeoObjListFromMem(object->SimpleGeoObjCount, remaining, position,
                                                                  &object->pSimpleGeoObjList);
    }
    return result;
}

// Returns one object with its lists, or null. A bad flag or a failed creation leaves the caller's
// position as it was; once the object's body has been tried, the position reached is written back
// even on error.
TARSA_EXTERN_C SKo3D_Object* ObjDetectAndMeasure_GetObjInfoFromMemBLock(int* remaining, char** position)
{
    if (remaining == nullptr || position == nullptr || *position == nullptr || *remaining < kObjectHeaderSize) {
        PrintLine("ObjDetectAndMeasure_GetObjInfoFromMemBLock: Datalen is not correct!!!");
        return nullptr;
    }
    // The start flag and an unread word.
    CKoLeCursor cursor(*position, static_cast<size_t>(*remaining));
    uint32_t flag = 0;
    if (!cursor.ReadU32(flag) || flag != kObjectStartFlag) {
        PrintLine("ObjDetectAndMeasure_GetObjInfoFromMemBLock: ObjINfo Mem StartFlag Error!!!");
        return nullptr;
    }
    cursor.Skip(kObjectHeaderSize - 4);
    int left = *remaining - static_cast<int>(cursor.Offset());
    char* pos = *position + cursor.Offset();

    SKo3D_Object* object = Ko3D_Object_Create();
    if (object == nullptr) {
        PrintLine("ObjDetectAndMeasure_GetObjINfoFromMemBLock: Create Ko3D Obj Error!!!");
        return nullptr;
    }
    int const error = ObjDetectAndMeasure_GetKo3DObjectInfoFromMem(object, &left, &pos);
    if (error != 0) {
        // Frees any partial geo list along with the object and sets object to null, which then
        // becomes the return value.
        Ko3D_Object_Release(&object);
        std::printf("ObjDetectAndMeasure_GetObjInfoFromMemBLock: GetKo3DObjectInfo Error: %d\n", error);
        std::fflush(stdout);
    }
    *remaining = left;
    *position = pos;
    return object;
}

// Returns 0 with a list that may be empty, 1 for a null argument or a bad header, and 2 when the
// first object fails. A length below the 12 header bytes counts as an empty block and is tested
// before the pointers. On 1, *list is not written.
TARSA_EXTERN_C int ObjDetectAndMeasure_MemBlockToObjInfoList(int length, char* block, SKo3D_Object** list)
{
    if (length < kBlockHeaderSize) {
        if (list != nullptr) {
            *list = nullptr;
        }
        return 0;
    }
    if (block == nullptr || list == nullptr) {
        PrintLine("ObjDetectAndMeasure_MemBlockToObjInfoList: Check Mem Hdr Error !!!");
        return 1;
    }
    CKoLeCursor cursor(block, static_cast<size_t>(length));
    uint32_t magic = 0;
    int32_t objectCount = 0;
    int32_t restLength = 0;
    // The stated rest length must match exactly: a block of 1000 bytes has to state 988.
    if (!cursor.ReadU32(magic) || !cursor.ReadI32(objectCount) || !cursor.ReadI32(restLength) ||
        magic != kBlockMagic || restLength < 0 || static_cast<size_t>(restLength) != cursor.Left()) {
        PrintLine("ObjDetectAndMeasure_MemBlockToObjInfoList: Check Mem Hdr Error !!!");
        return 1;
    }
    int left = restLength;
    if (objectCount < 1) {
        *list = nullptr;
        return 0;
    }
    char* pos = block + cursor.Offset();
    SKo3D_Object* first = ObjDetectAndMeasure_GetObjInfoFromMemBLock(&left, &pos);
    if (first == nullptr) {
        *list = nullptr;
        return 2;
    }
    SKo3D_Object* last = first;
    // A later object that fails ends the list: those before it stay chained and the result is
    // still 0.
    for (int32_t i = 1; i < objectCount; ++i) {
        SKo3D_Object* next = ObjDetectAndMeasure_GetObjInfoFromMemBLock(&left, &pos);
        if (next == nullptr) {
            PrintLine("ObjDetectAndMeasure_MemBlockToObjInfoList: Can not get all Obj Info!!!");
            break;
        }
        last->pNext = next;
        last = next;
    }
    *list = first;
    return 0;
}
