// 3D object block decoding: header, objects, feature points, geometric
// objects and edge nodes, bounds and memory exhaustion.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "objects3d/obj_block_fixture.h"
#include "objects3d/record_memory.h"
#include "tarsa/objects3d/obj_info.h"

using fixture::Block;
using fixture::GeoObj;
using fixture::Object;
using tarsa_test::Bytes;

namespace {

// Expected console output, compared character by character. The irregular spelling and capitals
// are part of what the decoder prints, so a change here or there breaks the tests.
std::string const kHdrError = "ObjDetectAndMeasure_MemBlockToObjInfoList: Check Mem Hdr Error !!!\n";
std::string const kNotAll = "ObjDetectAndMeasure_MemBlockToObjInfoList: Can not get all Obj Info!!!\n";
std::string const kStartFlagError = "ObjDetectAndMeasure_GetObjInfoFromMemBLock: ObjINfo Mem StartFlag Error!!!\n";
std::string const kDatalen = "ObjDetectAndMeasure_GetObjInfoFromMemBLock: Datalen is not correct!!!\n";

// Decodes a block, capturing what the decoder prints.
struct Decoded {
    // A value that no test expects from the decoder, so a result that was never assigned stands
    // out.
    int result = -100;
    SKo3D_Object* list = reinterpret_cast<SKo3D_Object*>(0x1);  // "not written" marker
    std::string output;

    // The block is taken by value and destroyed when construction ends, while the tests walk the
    // list afterwards. That works only because the decoded records hold copies and never point
    // into the block. A length of -1 stands for the block's real size.
    explicit Decoded(std::vector<char> block, int length = -1)
    {
        // Only one stdout capture can be active at a time, so it is ended right after the call,
        // before a test starts its own.
        testing::internal::CaptureStdout();
        result = ObjDetectAndMeasure_MemBlockToObjInfoList(length >= 0 ? length : static_cast<int>(block.size()),
                                                           block.data(), &list);
        output = testing::internal::GetCapturedStdout();
    }
    ~Decoded()
    {
        // The list is released here, so tests must not free its objects themselves. The marker is
        // not a real address and must not reach the release function; a null list may.
        if (list != reinterpret_cast<SKo3D_Object*>(0x1)) {
            ObjDetectAndMeasure_DetectedObjInfoList_Release(&list);
        }
    }
    int Count() const
    {
        int n = 0;
        for (SKo3D_Object* o = list; o != nullptr; o = o->pNext) {
            ++n;
        }
        return n;
    }
};

// The bytes the image pattern holds at offset.
unsigned char Pattern(unsigned char seed, size_t offset)
{
    // The sum wraps at 256, as in the fixture writer: seed 7 at offset 249 gives 0.
    return static_cast<unsigned char>(seed + offset);
}

}  // namespace

TEST(ObjInfoHeader, HeaderCasesTable)
{
    struct Case {
        char const* name;
        uint32_t magic;
        int32_t count;
        int32_t lengthDelta;  // added to the true length of the rest
        int expected;
        bool listWritten;
        std::string output;
    };
    // The length field must equal the number of bytes after the 12-byte header, exactly and in
    // both directions. A count of 0 or below is no error: it gives result 0 and an empty list.
    Case const cases[] = {
        {"empty block", fixture::kBlockMagic, 0, 0, 0, true, ""},
        {"negative count", fixture::kBlockMagic, -3, 0, 0, true, ""},
        {"wrong magic", 0x11121315, 0, 0, 1, false, kHdrError},
        {"length field one less", fixture::kBlockMagic, 0, -1, 1, false, kHdrError},
        {"length field one more", fixture::kBlockMagic, 0, 1, 1, false, kHdrError},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes w;
        // The block is the header alone, so the true length of the rest is 0 and the delta itself
        // is the length field.
        w.u32(c.magic).i32(c.count).i32(c.lengthDelta);
        Decoded d(w.chars());
        EXPECT_EQ(d.result, c.expected);
        EXPECT_EQ(d.output, c.output);
        // Success stores null for an empty list, while a refused header leaves the caller's
        // pointer as it was.
        if (c.listWritten) {
            EXPECT_EQ(d.list, nullptr);
        } else {
            EXPECT_EQ(d.list, reinterpret_cast<SKo3D_Object*>(0x1));
        }
    }
}

TEST(ObjInfoHeader, ShortBlockYieldsEmptyListAndNullBlockIsRefused)
{
    // One byte less than the header. This counts as an empty block, with result 0 and a null list,
    // and not as a header error.
    std::vector<char> bytes(11, 0);
    SKo3D_Object* list = reinterpret_cast<SKo3D_Object*>(0x1);
    EXPECT_EQ(ObjDetectAndMeasure_MemBlockToObjInfoList(11, bytes.data(), &list), 0);
    EXPECT_EQ(list, nullptr);

    list = reinterpret_cast<SKo3D_Object*>(0x1);
    // The output is captured only to keep it out of the test log; its text is not checked.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ObjDetectAndMeasure_MemBlockToObjInfoList(12, nullptr, &list), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(list, reinterpret_cast<SKo3D_Object*>(0x1));
}

TEST(ObjInfoList, WrongStartFlagOfSecondOfThreeKeepsOnlyTheFirst)
{
    Object bad;
    bad.startFlag = 0x21222325;
    // Decoding stops at the first bad object, even though the third is intact. What was decoded
    // before it is kept and the result is still 0; only the printed text tells that the list is
    // incomplete.
    Decoded d(Block({Object{}, bad, Object{}}));
    EXPECT_EQ(d.result, 0);
    ASSERT_EQ(d.Count(), 1);
    EXPECT_EQ(d.output, kStartFlagError + kNotAll);
}

TEST(ObjInfoList, WrongStartFlagOfFirstGivesTwo)
{
    Object bad;
    bad.startFlag = 0;
    Decoded d(Block({bad}));
    // With no object decoded before the failure the result is 2, and the message about an
    // incomplete list is not printed.
    EXPECT_EQ(d.result, 2);
    EXPECT_EQ(d.list, nullptr);
    EXPECT_EQ(d.output, kStartFlagError);
}

TEST(ObjInfoList, MoreObjectsAnnouncedThanPresentKeepsThoseDecoded)
{
    // After two objects no bytes remain, too few for the 8-byte header of the third, which gives
    // the data length message.
    Decoded d(Block({Object{}, Object{}}, 3));
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.Count(), 2);
    EXPECT_EQ(d.output, kDatalen + kNotAll);
}

TEST(ObjInfoObject, ImageIsCopiedWithoutPaddingAndPointers)
{
    Object o;
    o.seed = 7;
    o.featurePoints = 0;
    Decoded d(Block({o}));
    ASSERT_EQ(d.result, 0);
    ASSERT_NE(d.list, nullptr);
    unsigned char const* bytes = reinterpret_cast<unsigned char const*>(d.list);
    // The first 116 bytes are copied unchanged, apart from the count at 16, which the fixture
    // overwrites. The assertion is fatal, so a shifted copy reports its first wrong offset and not
    // a hundred of them.
    for (size_t i = 0; i < 116; ++i) {
        if (i >= 16 && i < 20) {
            continue;  // the geometric object count
        }
        ASSERT_EQ(bytes[i], Pattern(7, i)) << "offset " << i;
    }
    EXPECT_EQ(d.list->SimpleGeoObjCount, 0);
    // Bytes 116 to 119 of the image are skipped; the pattern there starts with 7 + 116 = 123.
    EXPECT_EQ(d.list->Reserved, 0);  // the pattern is non-zero there
    // The 456 bytes of object data start at image offset 120 and end at 576. The temporary vector
    // lives until the end of the full expression, so its data stays valid during the comparison.
    EXPECT_EQ(0, std::memcmp(d.list->ObjectData, std::vector<unsigned char>([] {
                                                     std::vector<unsigned char> v(456);
                                                     for (size_t i = 0; i < 456; ++i) v[i] = Pattern(7, 120 + i);
                                                     return v;
                                                 }()).data(),
                             456));
    // The image carries pattern bytes where these pointers lie. They must be replaced by null, or
    // walking and releasing the list would follow addresses taken from the payload.
    EXPECT_EQ(d.list->pSimpleGeoObjList, nullptr);
    EXPECT_EQ(d.list->pFeaturePointList, nullptr);
    EXPECT_EQ(d.list->pNext, nullptr);
}

TEST(ObjInfoObject, FeaturePointsConsumeExactly104BytesEach)
{
    Object first;
    first.featurePoints = 2;
    Object second;
    second.seed = 0x40;
    second.featurePoints = 1;
    std::vector<char> block = Block({first, second});
    // Checks the fixture before relying on it: 12 + 816 + 712 = 1540 bytes.
    ASSERT_EQ(block.size(), 12u + (8 + 600 + 208) + (8 + 600 + 104));

    // The object alone consumes its header, image and 208 bytes.
    int remaining = static_cast<int>(block.size()) - 12;
    char* pos = block.data() + 12;
    SKo3D_Object* one = ObjDetectAndMeasure_GetObjInfoFromMemBLock(&remaining, &pos);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(pos, block.data() + 12 + 8 + 600 + 208);
    EXPECT_EQ(remaining, 8 + 600 + 104);
    // The caller owns an object decoded this way; releasing it also clears the pointer.
    Ko3D_Object_Release(&one);
    EXPECT_EQ(one, nullptr);

    Decoded d(block);
    ASSERT_EQ(d.result, 0);
    ASSERT_EQ(d.Count(), 2);
    SKo3DFeaturePoint* p = d.list->pFeaturePointList;
    ASSERT_NE(p, nullptr);
    // Record i starts at 0x80 + i. Checking byte 103, which is 0xE7, and the next record's 0x81
    // shows that the records are neither shifted nor swapped.
    EXPECT_EQ(static_cast<unsigned char>(p->PointData[0]), 0x80);
    EXPECT_EQ(static_cast<unsigned char>(p->PointData[103]), static_cast<unsigned char>(0x80 + 103));
    ASSERT_NE(p->pNext, nullptr);
    EXPECT_EQ(static_cast<unsigned char>(p->pNext->PointData[0]), 0x81);
    EXPECT_EQ(p->pNext->pNext, nullptr);
    EXPECT_EQ(d.list->pSimpleGeoObjList, nullptr);
    // The second object starts right after the 208 bytes.
    EXPECT_EQ(d.list->pNext->Head[0] & 0xFF, 0x40);
    ASSERT_NE(d.list->pNext->pFeaturePointList, nullptr);
    EXPECT_EQ(d.list->pNext->pFeaturePointList->pNext, nullptr);
}

TEST(ObjInfoGeo, GeoObjectWithoutNodesIsFollowedByTheNextHeader)
{
    Object o;
    // The first geometric object takes only its 16-byte header. Were any node bytes consumed for
    // it, the value 22 would not be found.
    o.geoObjs = {GeoObj{11, {}}, GeoObj{22, {5, 6}}};
    Decoded d(Block({o}));
    ASSERT_EQ(d.result, 0);
    ASSERT_EQ(d.Count(), 1);
    SKoSimpleGeoObj* g = d.list->pSimpleGeoObjList;
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Value, 11);
    EXPECT_EQ(g->pEdgeNodeList, nullptr);
    ASSERT_NE(g->pNext, nullptr);
    EXPECT_EQ(g->pNext->Value, 22);
    ASSERT_NE(g->pNext->pEdgeNodeList, nullptr);
    EXPECT_EQ(g->pNext->pEdgeNodeList->Value, 5);
    EXPECT_EQ(g->pNext->pNext, nullptr);
}

TEST(ObjInfoGeo, NegativeNodeCountHasNoNodesAndConsumesTheHeader)
{
    Bytes w;
    // A 16-byte header with node count -5, then a header with count 1 and its node, 36 bytes in
    // all. A negative count taken at face value would move the position backwards by 20 bytes.
    w.i32(3).i32(-5).zeros(8).i32(9).i32(1).zeros(8).i32(77);
    std::vector<char> bytes = w.chars();
    int remaining = static_cast<int>(bytes.size());
    char* pos = bytes.data();
    SKoSimpleGeoObj* list = nullptr;
    ASSERT_EQ(objDetectAndMeasure_GetKosimpleGeoObjListFromMem(2, &remaining, &pos, &list), 0);
    // Every byte is used, so the negative count has neither added to nor taken from the position.
    EXPECT_EQ(remaining, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->pEdgeNodeList, nullptr);
    ASSERT_NE(list->pNext, nullptr);
    EXPECT_EQ(list->pNext->Value, 9);
    EXPECT_EQ(list->pNext->pEdgeNodeList->Value, 77);
    // The address is saved first: the release clears list and does not follow pNext, so the second
    // record would otherwise be lost.
    SKoSimpleGeoObj* second = list->pNext;
    KoSimpleGeoObj_Release(&list);  // frees the first only
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(second->Value, 9);
    KoSimpleGeoObj_Release(&second);
}

TEST(ObjInfoGeo, EdgeNodesAreChainedBothWays)
{
    Object o;
    o.geoObjs = {GeoObj{1, {10, 20, 30}}};
    Decoded d(Block({o}));
    ASSERT_EQ(d.result, 0);
    SKoEdgeNode* first = d.list->pSimpleGeoObjList->pEdgeNodeList;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pPrev, nullptr);
    std::vector<int32_t> forward;
    // Remembers the last node reached, so that the backward walk starts from the real end of the
    // chain.
    SKoEdgeNode* last = nullptr;
    for (SKoEdgeNode* n = first; n != nullptr; n = n->pNext) {
        forward.push_back(n->Value);
        last = n;
    }
    EXPECT_EQ(forward, (std::vector<int32_t>{10, 20, 30}));
    EXPECT_EQ(last->pNext, nullptr);
    std::vector<int32_t> backward;
    for (SKoEdgeNode* n = last; n != nullptr; n = n->pPrev) {
        backward.push_back(n->Value);
    }
    EXPECT_EQ(backward, (std::vector<int32_t>{30, 20, 10}));
}

TEST(ObjInfoGeo, LaterGeoObjectFailureReleasesTheObject)
{
    // Two geometric objects announced, the second's nodes run past the block.
    Object o;
    GeoObj cut{2, {1}};
    // The header asks for two nodes, or 8 bytes, but only 4 remain in the block.
    cut.declaredNodes = 2;
    o.geoObjs = {GeoObj{1, {4}}, cut};
    Decoded d(Block({o}));
    // The object's first geometric object was already built, yet nothing of the object is kept. As
    // it is the only object, the list is null and the result 2.
    EXPECT_EQ(d.result, 2);
    EXPECT_EQ(d.list, nullptr);
    // The inner code is 2 because a later geometric object failed; a failure of the first one
    // gives 1, as the next test shows.
    EXPECT_EQ(d.output, "ObjDetectAndMeasure_GetSimpleGeoObj Error!!\n"
                        "ObjDetectAndMeasure_GetObjInfoFromMemBLock: GetKo3DObjectInfo Error: 2\n");
}

TEST(ObjInfoGeo, FirstGeoObjectFailureGivesOne)
{
    Bytes w;
    // One byte short of the 16 that a geometric object's header takes.
    w.i32(1).i32(0).zeros(7);  // a 15-byte header
    std::vector<char> bytes = w.chars();
    int remaining = static_cast<int>(bytes.size());
    char* pos = bytes.data();
    // A non-null start value proves that the failing call stores null itself.
    SKoSimpleGeoObj* list = reinterpret_cast<SKoSimpleGeoObj*>(0x1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(objDetectAndMeasure_GetKosimpleGeoObjListFromMem(1, &remaining, &pos, &list), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ObjDetectAndMeasure_GetKosimpleGeoObjListFromMem: memory SimpleGeoBuf Error!\n");
    EXPECT_EQ(list, nullptr);
    // A failed read leaves the length and position unchanged, so the caller still knows where the
    // bad record starts.
    EXPECT_EQ(remaining, 15);
    EXPECT_EQ(pos, bytes.data());
}

// Counts inside the block that do not fit into it are rejected without
// reading past the block (the sanitizer builds see any such read, the blocks
// are heap copies of exactly their size).
TEST(ObjInfoBounds, CountsThatDoNotFitAreRejected)
{
    struct Case {
        char const* name;
        Object object;
        int cutBytes;  // bytes removed from the end (the length field follows)
        int expected;
        bool expectObject;
    };
    Object manyPoints;
    manyPoints.featurePoints = 2;
    Object hugePoints;
    hugePoints.featurePoints = 1;
    // INT_MAX records of 104 bytes give a product that, cut to 32 bits, is -104 and would pass a
    // plain comparison with the remaining length. The same holds for 16-byte headers and 4-byte
    // nodes, with -16 and -4.
    hugePoints.declaredFeaturePoints = INT_MAX;
    Object hugeGeo;
    hugeGeo.declaredGeoObjs = INT_MAX;
    // One real geometric object is present, so the count is refused as a whole and not because the
    // very first record is missing.
    hugeGeo.geoObjs = {GeoObj{1, {}}};
    Object hugeNodes;
    GeoObj nodes{1, {1, 2}};
    nodes.declaredNodes = INT_MAX;
    hugeNodes.geoObjs = {nodes};
    Case const cases[] = {
        {"image one byte short", Object{}, 1, 2, false},
        {"feature points one byte short", manyPoints, 1, 2, false},
        {"feature point count beyond the block", hugePoints, 0, 2, false},
        {"geometric object count beyond the block", hugeGeo, 0, 2, false},
        {"edge node count beyond the block", hugeNodes, 0, 2, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> block = Block({c.object});
        block.resize(block.size() - c.cutBytes);
        Bytes fix;
        // The length field at offset 8 is rewritten to match the cut block. Otherwise the header
        // check would refuse it with result 1 and the object decoder would never run. A bare
        // object cut by one byte leaves 619 bytes and a length field of 607.
        fix.bytes(block).putU32(8, static_cast<uint32_t>(block.size() - 12));
        Decoded d(fix.chars());
        EXPECT_EQ(d.result, c.expected);
        EXPECT_EQ(d.list != nullptr, c.expectObject);
    }
}

TEST(ObjInfoBounds, BuildingBlocksRefuseTruncationAndConsumeNothing)
{
    std::vector<char> block = Block({Object{}});
    // Object header only, no image.
    int remaining = 8;
    char* pos = block.data() + 12;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ObjDetectAndMeasure_GetObjInfoFromMemBLock(&remaining, &pos), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ObjDetectAndMeasure_GetObjInfoFromMemBLock: GetKo3DObjectInfo Error: 3\n");

    SKo3D_Object* object = Ko3D_Object_Create();
    ASSERT_NE(object, nullptr);
    // One byte less than the 600-byte image, which begins at 20, after the block header's 12 bytes
    // and the object header's 8.
    remaining = 599;
    pos = block.data() + 20;
    EXPECT_EQ(ObjDetectAndMeasure_GetKo3DObjectInfoFromMem(object, &remaining, &pos), c_nKoObjInfoTruncated);
    EXPECT_EQ(remaining, 599);
    EXPECT_EQ(pos, block.data() + 20);
    // The image's first byte is 1, so even a partial copy would show here.
    EXPECT_EQ(object->Head[0], 0);  // untouched
    Ko3D_Object_Release(&object);

    // One byte too few for the object header, so the failure comes before the start flag is looked
    // at.
    remaining = 7;
    pos = block.data() + 12;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ObjDetectAndMeasure_GetObjInfoFromMemBLock(&remaining, &pos), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kDatalen);
    EXPECT_EQ(remaining, 7);
}

// Runs out of memory after every possible number of allocations: the decoder
// must free what it built (the sanitizer build checks for leaks) and still
// return a well-formed list.
TEST(ObjInfoMemory, ExhaustionAtEveryAllocationLeaksNothing)
{
    Object a;
    a.featurePoints = 2;
    a.geoObjs = {GeoObj{1, {1, 2, 3}}, GeoObj{2, {4}}};
    Object b;
    b.featurePoints = 1;
    b.geoObjs = {GeoObj{3, {5, 6}}};
    std::vector<char> const block = Block({a, b});
    // a: object, 2 points, 2 geo + 4 nodes = 9; b: object, 1 point, 1 geo + 2 nodes = 5.
    int const total = 14;
    // A limit of n lets n record allocations succeed and fails the next one. The loop includes 14
    // itself, to show that the count is right and the whole block then decodes.
    for (int limit = 0; limit <= total; ++limit) {
        SCOPED_TRACE(limit);
        objects3d::SetAllocationLimitForTesting(limit);
        Decoded d(block);
        // The limit stays in force until it is lifted, so it is set back to -1 before any check.
        objects3d::SetAllocationLimitForTesting(-1);
        // Below 9 the first object is incomplete, so nothing remains. From 9 to 13 it is kept and
        // the unfinished second object is dropped, with result 0.
        if (limit < 9) {
            EXPECT_EQ(d.result, 2);
            EXPECT_EQ(d.list, nullptr);
        } else if (limit < total) {
            EXPECT_EQ(d.result, 0);
            EXPECT_EQ(d.Count(), 1);
        } else {
            EXPECT_EQ(d.result, 0);
            EXPECT_EQ(d.Count(), 2);
        }
    }
}

TEST(ObjInfoMemory, ExhaustionMessages)
{
    struct Case {
        // Number of allocations allowed before the failure.
        long limit;
        std::string output;
    };
    Object o;
    o.geoObjs = {GeoObj{1, {1, 2}}};
    // Allocations: object, geometric object, node 1, node 2.
    Case const cases[] = {
        {0, "ObjDetectAndMeasure_GetObjINfoFromMemBLock: Create Ko3D Obj Error!!!\n"},
        {1, "ObjDetectAndMeasure_GetKosimpleGeoObjInfoFromMem: create KoSimpleGeoObj Error!!!\n"
            "ObjDetectAndMeasure_GetKosimpleGeoObjListFromMem: memory SimpleGeoBuf Error!\n"
            "ObjDetectAndMeasure_GetObjInfoFromMemBLock: GetKo3DObjectInfo Error: 1\n"},
        {2, "ObjDetectAndMeasure_GetKosimpleGeoObjInfoFromMem: create NodeList Error!!!\n"
            "ObjDetectAndMeasure_GetKosimpleGeoObjListFromMem: memory SimpleGeoBuf Error!\n"
            "ObjDetectAndMeasure_GetObjInfoFromMemBLock: GetKo3DObjectInfo Error: 1\n"},
        {3, "ObjDetectAndMeasure_GetKosimpleGeoObjInfoFromMem: create NodeList Error!!!\n"
            "ObjDetectAndMeasure_GetKosimpleGeoObjListFromMem: memory SimpleGeoBuf Error!\n"
            "ObjDetectAndMeasure_GetObjInfoFromMemBLock: GetKo3DObjectInfo Error: 1\n"},
    };
    // Each level adds its own line to the output, innermost first. Limits 2 and 3 fail at the
    // first and second node and print the same text, so the output does not tell which node was
    // missing.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.limit);
        objects3d::SetAllocationLimitForTesting(c.limit);
        Decoded d(Block({o}));
        objects3d::SetAllocationLimitForTesting(-1);
        EXPECT_EQ(d.result, 2);
        EXPECT_EQ(d.output, c.output);
    }
}

TEST(ObjInfoRelease, ReleasingTwiceIsHarmlessAndSingleReleasesKeepSuccessors)
{
    Object o;
    o.featurePoints = 1;
    o.geoObjs = {GeoObj{1, {1}}};
    std::vector<char> block = Block({o, o});
    SKo3D_Object* list = nullptr;
    ASSERT_EQ(ObjDetectAndMeasure_MemBlockToObjInfoList(static_cast<int>(block.size()), block.data(), &list), 0);
    // The second object's address must be read before the first is freed, as it is stored in the
    // first.
    SKo3D_Object* second = list->pNext;
    ASSERT_NE(second, nullptr);
    SKo3D_Object* first = list;
    // Works on a copy of the pointer, so only first is cleared; list still holds the freed address
    // and is not used again.
    Ko3D_Object_Release(&first);  // the first only
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second->pFeaturePointList->pNext, nullptr);  // still alive
    // The list release frees the rest of the chain and clears the pointer. The following calls,
    // with an empty list and with no pointer at all, also return 0.
    EXPECT_EQ(ObjDetectAndMeasure_DetectedObjInfoList_Release(&second), 0);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(ObjDetectAndMeasure_DetectedObjInfoList_Release(&second), 0);
    EXPECT_EQ(ObjDetectAndMeasure_DetectedObjInfoList_Release(nullptr), 0);

    SKoEdgeNode* node = nullptr;
    // The single-record functions accept a null record, and those tried with it also a null
    // pointer, so cleanup code can call them without checking first.
    KoEdgeNode_Release(&node);
    KoEdgeNode_Release(nullptr);
    SKo3DFeaturePoint* point = nullptr;
    Ko3DFeaturePoint_Release(&point);
    SKoSimpleGeoObj* geo = nullptr;
    KoSimpleGeoObj_Release(&geo);
    Ko3D_Object_Release(nullptr);
}

TEST(ObjInfoRecords, CreatedRecordsAreZeroFilled)
{
    SKo3D_Object* object = Ko3D_Object_Create();
    SKo3DFeaturePoint* point = Ko3DFeaturePoint_Create();
    SKoSimpleGeoObj* geo = KoSimpleGeoObj_Create();
    SKoEdgeNode* node = KoEdgeNode_Create();
    ASSERT_TRUE(object && point && geo && node);
    // Compares every byte of a record, so links, counts and unnamed gaps are all covered. Zero
    // links matter because release and list walks treat null as the end.
    auto allZero = [](void const* p, size_t n) {
        unsigned char const* b = static_cast<unsigned char const*>(p);
        for (size_t i = 0; i < n; ++i) {
            if (b[i] != 0) return false;
        }
        return true;
    };
    EXPECT_TRUE(allZero(object, sizeof *object));
    EXPECT_TRUE(allZero(point, sizeof *point));
    EXPECT_TRUE(allZero(geo, sizeof *geo));
    EXPECT_TRUE(allZero(node, sizeof *node));
    Ko3D_Object_Release(&object);
    Ko3DFeaturePoint_Release(&point);
    KoSimpleGeoObj_Release(&geo);
    KoEdgeNode_Release(&node);
    // Every release function clears the pointer it was given.
    EXPECT_TRUE(!object && !point && !geo && !node);

    // With no allocation allowed, creation returns null instead of throwing, and callers have to
    // check for it. The limit is lifted afterwards so that later tests in the same process can
    // allocate.
    objects3d::SetAllocationLimitForTesting(0);
    EXPECT_EQ(Ko3D_Object_Create(), nullptr);
    objects3d::SetAllocationLimitForTesting(-1);
}
