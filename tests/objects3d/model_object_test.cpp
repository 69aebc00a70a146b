// The 3D model object result: the 3D and 2D sections, the line section's
// length rule, the image, bounds, and the factory's code 11.
#include <gtest/gtest.h>

#include <vector>

#include "objects3d/model_object_result.h"
#include "objects3d/model_payload.h"
#include "results/fixtures.h"
#include "support/vtable_slots.h"
#include "tarsa/results/detect_factory.h"

using model_fixture::AlgoLine;
using model_fixture::Entry2D;
using model_fixture::Entry3D;
using model_fixture::Sections;
using model_fixture::WriteLineSection;
using tarsa_test::Bytes;

namespace {

// Encodes a grey image and copies the bytes into the char vector that Bytes appends to a payload.
// The pool is needed by the encoder helper.
std::vector<char> Png(IKoSurfacePool* pool, int width, int height)
{
    std::vector<unsigned char> png = results_test::GreyPng(pool, width, height, 7);
    return std::vector<char>(png.begin(), png.end());
}

// Fixture that owns one result object and the surface pool its images are decoded with. Tests
// build a payload, pass it to Set and query the result. The same result can be decoded into
// several times in a test, which is how the tests see what a new frame replaces and what it keeps.
class ModelObjectTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(KoCreateSurfacePool(&m_pPool, 0)); }
    void TearDown() override
    {
        // The result may hold an image made with the pool, so it is released before the pool.
        KoSafeRelease(&m_pResult);
        KoSafeRelease(&m_pPool);
    }

    // Decodes an exact heap copy, so the sanitizer build sees any over-read.
    int Set(Bytes const& w, bool withPool = true)
    {
        // The copy is a member, so the bytes outlive the call and a test can pass their address
        // again, as NoPayloadKeepsThePreviousFrame does with length 0.
        m_payload = w.chars();
        return m_pResult->SetResultData(reinterpret_cast<unsigned char*>(m_payload.data()),
                                        static_cast<unsigned int>(m_payload.size()), withPool ? m_pPool : nullptr);
    }
    // Returns the line count after checking that the 3D and 2D getters agree on it. Both counters
    // start at -1, so a getter that left its argument unwritten would not pass for one that
    // reports 0 lines.
    int Lines()
    {
        int n3 = -1;
        int n2 = -1;
        m_pResult->Get3DLineResult(n3);
        m_pResult->Get2DLineResult(n2);
        EXPECT_EQ(n3, n2);
        return n3;
    }
    // Asks for the left surface only and drops the received reference at once, so the check leaves
    // the result's own hold on the image unchanged. With no image the pointer stays null and the
    // release does nothing.
    bool HasImage()
    {
        IKoSurface* image = nullptr;
        bool const has = m_pResult->GetSurface(&image, nullptr);
        KoSafeRelease(&image);
        return has;
    }

    IKoSurfacePool* m_pPool = nullptr;
    CKoDetect3DModelObjectResult* m_pResult = new CKoDetect3DModelObjectResult();
    std::vector<char> m_payload;
};

// Object with one grab point, one point and no lines or panels, 72 bytes when written. Base 100
// gives grab point (100, 101, 102) and point (110, 111, 112), so a test can tell objects apart by
// the grab point's x.
Entry3D SimpleObject(double base)
{
    Entry3D e;
    e.grab = {{base, base + 1, base + 2}};
    e.points = {{base + 10, base + 11, base + 12}};
    return e;
}

}  // namespace

TEST_F(ModelObjectTest, NoObjectsAndOneLine)
{
    // With no objects and no 2D entries the sections are the 20-byte header and a 2D count of 0,
    // so the line section starts at byte 24.
    Bytes w = Sections(0, {}, {});
    WriteLineSection(w, {AlgoLine(4.5)});
    ASSERT_EQ(Set(w), 0);
    EXPECT_EQ(m_pResult->Get3DObjectResultCnt(), 0);
    int n = 0;
    SKoNL3DLineResult* l3 = m_pResult->Get3DLineResult(n);
    ASSERT_EQ(n, 1);
    // Point 1 of the fixture line is (1, 2, 3).
    EXPECT_DOUBLE_EQ(l3[0].Point[1].y, 2.0);
    EXPECT_DOUBLE_EQ(l3[0].Point[1].z, 3.0);
    EXPECT_DOUBLE_EQ(l3[0].SideValue, 4.5);
    SKoNL2DLineResult* l2 = m_pResult->Get2DLineResult(n);
    ASSERT_EQ(n, 1);
    // Pixels are cut toward zero, not rounded or floored: 10.9 becomes 10, -3.7 becomes -3 and
    // 11.9 becomes 11.
    EXPECT_EQ(l2[0].LeftPoint[0].x, 10);
    EXPECT_EQ(l2[0].LeftPoint[0].y, -3);
    EXPECT_EQ(l2[0].LeftPoint[1].x, 11);
    EXPECT_EQ(l2[0].RightPoint[1].y, 31);
    EXPECT_DOUBLE_EQ(l2[0].SideValue, 4.5);
    EXPECT_FALSE(HasImage());
}

TEST_F(ModelObjectTest, ThreeGrabPointsKeepTheFirst)
{
    Entry3D e;
    // All three grab points take up 72 bytes in the payload, but the result keeps only (1, 2, 3).
    e.grab = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    e.points = {{10, 11, 12}, {13, 14, 15}};
    e.lines = {{1, 2}, {3, 4}};
    // The second panel is a bare count of 0. It must still appear in the result, as an empty
    // panel, so that panel indexes match the payload.
    e.panels = {{5, 6, 7}, {}};
    Bytes w = Sections(0, {e}, {});
    ASSERT_EQ(Set(w), 0);
    ASSERT_EQ(m_pResult->Get3DObjectResultCnt(), 1);
    SKo3DObject3DInfo* info = m_pResult->Get3DObjectResult(0);
    ASSERT_NE(info, nullptr);
    EXPECT_DOUBLE_EQ(info->GrabPoint.x, 1.0);
    EXPECT_DOUBLE_EQ(info->GrabPoint.z, 3.0);
    ASSERT_EQ(info->Points.size(), 2u);  // read right after the 72 bytes of grab points
    EXPECT_DOUBLE_EQ(info->Points[0].x, 10.0);
    EXPECT_DOUBLE_EQ(info->Points[1].z, 15.0);
    ASSERT_EQ(info->Lines.size(), 2u);
    EXPECT_EQ(info->Lines[1].Value[0], 3u);
    EXPECT_EQ(info->Lines[1].Value[1], 4u);
    ASSERT_EQ(info->Panels.size(), 2u);
    EXPECT_EQ(info->Panels[0].Values, (std::vector<uint32_t>{5, 6, 7}));
    EXPECT_TRUE(info->Panels[1].Values.empty());
    // The grab point getter returns the address of the object's record itself, which holds only
    // while GrabPoint stays its first member.
    EXPECT_EQ(static_cast<void*>(m_pResult->Get3DObjectGrabPoint(0)), static_cast<void*>(info));
}

TEST_F(ModelObjectTest, GrabPointFlagConsumesThirtyTwoBytesWhateverItsValue)
{
    // Flag 0 is written without grab coordinates, so the pair count follows it directly. Flags 1
    // and 5 are both followed by four doubles. A decoder that accepted only 1 as set would read
    // the pair count from the wrong place for 5.
    for (uint32_t flag : {0u, 1u, 5u}) {
        SCOPED_TRACE(flag);
        Entry2D e;
        e.type = 42;
        e.grabFlag = flag;
        e.grab = {1.9, -2.9, 3.5, 4.5};
        e.pairs = {{100.7, 200.2, -300.9, 400.0}};
        e.panels = {{9}};
        Bytes w = Sections(0, {SimpleObject(0)}, {e});
        ASSERT_EQ(Set(w), 0);
        EXPECT_EQ(m_pResult->Get3DObjectType(0), 42u);
        SKo3DObject2DInfo* info = m_pResult->Get2DObjectResult(0);
        ASSERT_NE(info, nullptr);
        // With the flag clear the points stay 0. Otherwise the doubles are cut toward zero: 1.9 to
        // 1, -2.9 to -2 and 3.5 to 3.
        EXPECT_EQ(info->LeftGrabPoint.x, flag != 0 ? 1 : 0);
        EXPECT_EQ(info->LeftGrabPoint.y, flag != 0 ? -2 : 0);
        EXPECT_EQ(info->RightGrabPoint.x, flag != 0 ? 3 : 0);
        ASSERT_EQ(info->LeftPoints.size(), 1u);
        // Point pairs are cut the same way, 100.7 to 100 and -300.9 to -300. The first two doubles
        // of a pair go to the left point, the last two to the right.
        EXPECT_EQ(info->LeftPoints[0].x, 100);
        EXPECT_EQ(info->LeftPoints[0].y, 200);
        EXPECT_EQ(info->RightPoints[0].x, -300);
        EXPECT_EQ(info->RightPoints[0].y, 400);
        ASSERT_EQ(info->Panels.size(), 1u);
        EXPECT_EQ(info->Panels[0].Values, (std::vector<uint32_t>{9}));
    }
}

TEST_F(ModelObjectTest, FewerTwoDEntriesThanObjects)
{
    Entry2D e;
    e.type = 7;
    // 2D entries belong to objects by position, so the single entry describes object 0 and object
    // 1 has none.
    Bytes w = Sections(0, {SimpleObject(0), SimpleObject(100)}, {e});
    WriteLineSection(w, {AlgoLine(1.0)});
    ASSERT_EQ(Set(w), 0);
    ASSERT_EQ(m_pResult->Get3DObjectResultCnt(), 2);
    EXPECT_EQ(m_pResult->Get3DObjectType(0), 7u);
    // An existing object without a 2D entry reports type 0, unlike an index out of range, which
    // reports 0xFFFFFFFF.
    EXPECT_EQ(m_pResult->Get3DObjectType(1), 0u);
    SKo3DObject2DInfo* second = m_pResult->Get2DObjectResult(1);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->LeftPoints.empty() && second->RightPoints.empty() && second->Panels.empty());
    EXPECT_EQ(second->LeftGrabPoint.x, 0);
    EXPECT_DOUBLE_EQ(m_pResult->Get3DObjectGrabPoint(1)->x, 100.0);
    // A short 2D section is not an error, so decoding goes on to the lines.
    EXPECT_EQ(Lines(), 1);
}

TEST_F(ModelObjectTest, IndexOutOfRange)
{
    Bytes w = Sections(0, {SimpleObject(0), SimpleObject(1)}, {});
    ASSERT_EQ(Set(w), 0);
    // Below the range, exactly one past the last of two objects, and far beyond it.
    for (int index : {-1, 2, 1000}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(m_pResult->Get3DObjectType(index), 0xFFFFFFFFu);
        EXPECT_EQ(m_pResult->Get3DObjectResult(index), nullptr);
        EXPECT_EQ(m_pResult->Get2DObjectResult(index), nullptr);
        EXPECT_EQ(m_pResult->Get3DObjectGrabPoint(index), nullptr);
    }
    int n = -1;
    // The payload ends after the 2D count. A missing line section still decodes with code 0, and
    // the getter must overwrite the -1 in n with 0.
    EXPECT_EQ(m_pResult->Get3DLineResult(n), nullptr);
    EXPECT_EQ(n, 0);
}

TEST_F(ModelObjectTest, EntryStartingWithTwentyThreeBytesLeftFails)
{
    Bytes w = Sections(0, {SimpleObject(5)}, {});
    // Replace the 2D count with 23 bytes and announce a second object.
    std::vector<char> bytes = w.chars();
    // Drops the 4 bytes of the 2D count, leaving the 20-byte header and one 72-byte object, 92
    // bytes in all.
    bytes.resize(bytes.size() - 4);
    Bytes cut;
    // Offset 16 holds the object count. Now 2 objects are announced, but only 23 bytes follow the
    // first.
    cut.bytes(bytes).zeros(23).putU32(16, 2);
    EXPECT_EQ(Set(cut), c_nKo3DModelBadPayload);
    ASSERT_EQ(m_pResult->Get3DObjectResultCnt(), 1);
    EXPECT_DOUBLE_EQ(m_pResult->Get3DObjectGrabPoint(0)->x, 5.0);

    // With 24 bytes (all counts 0) the second object decodes.
    Bytes whole;
    // An entry's smallest size is 24 bytes: two unread words and the counts of grab points,
    // points, lines and panels. The extra zero word is the 2D count that must follow the objects.
    whole.bytes(bytes).zeros(24).u32(0).putU32(16, 2);
    EXPECT_EQ(Set(whole), 0);
    EXPECT_EQ(m_pResult->Get3DObjectResultCnt(), 2);
}

// Every count that does not fit into what remains stops decoding with
// -59998; objects before it stay, lines and image are not decoded.
TEST_F(ModelObjectTest, TruncatedSectionsTable)
{
    Bytes tail;
    WriteLineSection(tail, {AlgoLine(1.0)});
    tail.bytes(Png(m_pPool, 4, 4));
    std::vector<char> const lineAndImage = tail.chars();

    Entry3D full;
    full.grab = {{1, 1, 1}, {2, 2, 2}};
    full.points = {{1, 2, 3}, {4, 5, 6}};
    full.lines = {{1, 2}};
    full.panels = {{1, 2, 3}};
    Entry2D full2D;
    full2D.grabFlag = 1;
    full2D.pairs = {{1, 2, 3, 4}};
    full2D.lines = {{5, 6}};
    full2D.panels = {{7}};
    // Full length of the sections, 344 bytes, used below to make sure that each cut really removes
    // something.
    size_t const sectionsEnd = Sections(0, {SimpleObject(0), full}, {full2D}).size();

    struct Case {
        char const* name;
        size_t cut;  // bytes kept of the sections
        int objects;
    };
    // Offsets into the second 3D entry (it starts after the header, the
    // first entry of 8 + 4 + 24 + 4 + 24 + 4 + 4 = 72 bytes).
    size_t const second = 20 + 72;
    // Start of the first 2D entry. The terms add up to 148: the second object's 144 bytes and the
    // 4 bytes of the 2D count. From 92 this gives 240.
    size_t const second2D = second + 8 + 4 + 48 + 4 + 48 + 4 + 8 + 4 + 4 + 12 + 4;
    // Most cuts leave a field one byte short, such as 47 of the 48 bytes of two grab points; the
    // two missing counts keep 2 of their 4 bytes. A cut inside the second object leaves 1 object.
    // A cut in the 2D section leaves 2, because the 3D objects are complete by then.
    Case const cases[] = {
        {"grab points cut", second + 12 + 47, 1},
        {"points cut", second + 12 + 48 + 4 + 47, 1},
        {"object line records cut", second + 12 + 48 + 4 + 48 + 4 + 7, 1},
        {"panel values cut", second + 12 + 48 + 4 + 48 + 4 + 8 + 4 + 4 + 11, 1},
        {"2D count missing", second2D - 2, 2},
        {"2D grab points cut", second2D + 12 + 31, 2},
        {"2D point pairs cut", second2D + 12 + 32 + 4 + 31, 2},
        {"2D panel count missing", second2D + 12 + 32 + 4 + 32 + 4 + 8 + 2, 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A cut at or past the end would test an undamaged payload.
        ASSERT_LT(c.cut, sectionsEnd);
        std::vector<char> bytes = Sections(0, {SimpleObject(0), full}, {full2D}).chars();
        bytes.resize(c.cut);
        Bytes w;
        w.bytes(bytes);
        EXPECT_EQ(Set(w), c_nKo3DModelBadPayload);
        EXPECT_EQ(m_pResult->Get3DObjectResultCnt(), c.objects);
        // The same result is reused for all cases, so this also shows that a failed decode leaves
        // no lines from an earlier one.
        EXPECT_EQ(Lines(), 0);
        EXPECT_FALSE(HasImage());
    }

    // The complete sections decode, followed by the line and image.
    Bytes w = Sections(0, {SimpleObject(0), full}, {full2D});
    w.bytes(lineAndImage);
    ASSERT_EQ(Set(w), 0);
    EXPECT_EQ(Lines(), 1);
    EXPECT_TRUE(HasImage());
}

TEST_F(ModelObjectTest, HugeCountsAreRefusedWithoutAllocating)
{
    for (size_t offset : {size_t{8}, size_t{12}}) {  // G, then P of the only entry
        SCOPED_TRACE(offset);
        Bytes w = Sections(0, {Entry3D{}}, {});
        // The entry starts at byte 20, so the counts are at bytes 28 and 32. At 24 bytes a point
        // the product does not fit in 32 bits: it wraps to 0xFFFFFFE8, or -24 if read as signed,
        // so the count has to be compared with the remaining bytes in a way that cannot wrap.
        w.putU32(20 + offset, 0xFFFFFFFF);
        EXPECT_EQ(Set(w), c_nKo3DModelBadPayload);
        EXPECT_EQ(m_pResult->Get3DObjectResultCnt(), 0);
    }
    Bytes many = Sections(0, {}, {});
    // Here the object count itself is huge, while only the 4 bytes of the 2D count follow the
    // header.
    many.putU32(16, 0xFFFFFFFF);  // C
    EXPECT_EQ(Set(many), c_nKo3DModelBadPayload);
}

TEST_F(ModelObjectTest, MoreTwoDEntriesThanObjectsFails)
{
    // Extra 2D entries have no object to belong to. The decode fails, keeps the object already
    // read and does not reach the line section.
    Bytes w = Sections(0, {SimpleObject(0)}, {Entry2D{}, Entry2D{}});
    WriteLineSection(w, {AlgoLine(1.0)});
    EXPECT_EQ(Set(w), c_nKo3DModelBadPayload);
    EXPECT_EQ(m_pResult->Get3DObjectResultCnt(), 1);
    EXPECT_EQ(Lines(), 0);
}

// The line section is given the payload length minus H, bounded by what
// remains; when it fails the image starts where the line section began.
TEST_F(ModelObjectTest, LineSectionLengthRule)
{
    std::vector<char> const png = Png(m_pPool, 5, 3);
    struct Case {
        char const* name;
        int hFromEnd;  // H = payload length - hFromEnd; -1: H = 0
        std::vector<SKoAlgoLineResult> lines;
        // Count written before the records; -1 writes the true number.
        int32_t declared;
        int expectedLines;
        bool expectedImage;
    };
    // The line section needs its count and every record to lie within the stated length. If it
    // fails, the image is looked for at the line count, where there is no PNG signature, so lines
    // and image are both lost. Only the first case has both.
    Case const cases[] = {
        {"H = 0, whole section", -1, {AlgoLine(1), AlgoLine(2)}, -1, 2, true},
        {"H equal to the length", 0, {AlgoLine(1)}, -1, 0, false},
        {"stated length shorter than the records", 100, {AlgoLine(1)}, -1, 0, false},
        {"count beyond the payload", -1, {AlgoLine(1)}, 2, 0, false},
        {"count 0 (the image would start at the count)", -1, {}, 0, 0, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_pResult->ClearResource();  // as its pool does; decoding keeps an image it holds
        Bytes w = Sections(0, {SimpleObject(0)}, {});
        WriteLineSection(w, c.lines, c.declared);
        w.bytes(png);
        if (c.hFromEnd >= 0) {
            // H is the word at offset 12. It is patched after the PNG is appended because it
            // depends on the final length: with hFromEnd 100, the payload length minus H is 100.
            w.putU32(12, static_cast<uint32_t>(w.size() - c.hFromEnd));
        }
        // A failed line section or a missing image is not reported as a bad payload; the code
        // stays 0.
        EXPECT_EQ(Set(w), 0);
        EXPECT_EQ(Lines(), c.expectedLines);
        EXPECT_EQ(HasImage(), c.expectedImage);
    }

    // H = length with the image right where the line section begins.
    m_pResult->ClearResource();
    Bytes w = Sections(0, {}, {});
    w.bytes(png);
    // The stated length becomes 0, so the line section fails and consumes nothing. Here the PNG
    // starts at that very byte, 24, and is therefore found.
    w.putU32(12, static_cast<uint32_t>(w.size()));
    ASSERT_EQ(Set(w), 0);
    EXPECT_EQ(Lines(), 0);
    IKoSurface* image = nullptr;
    ASSERT_TRUE(m_pResult->GetSurface(&image, nullptr));
    EXPECT_EQ(image->GetWidth(), 5);
    EXPECT_EQ(image->GetOrigin().x, 0);
    KoSafeRelease(&image);

    // Without a surface pool the image bytes are ignored.
    m_pResult->ClearResource();
    // Clearing comes first because a held image would survive this decode and hide the effect of
    // the null pool.
    EXPECT_EQ(Set(w, false), 0);
    EXPECT_FALSE(HasImage());
}

TEST_F(ModelObjectTest, NoPayloadKeepsThePreviousFrame)
{
    Bytes w = Sections(0, {SimpleObject(0)}, {});
    ASSERT_EQ(Set(w), 0);
    // A null address and a length of 0 are refused before the old frame is dropped, so its object
    // is still there.
    EXPECT_EQ(m_pResult->SetResultData(nullptr, 40, m_pPool), c_nKo3DModelBadPayload);
    EXPECT_EQ(m_pResult->SetResultData(reinterpret_cast<unsigned char*>(m_payload.data()), 0, m_pPool),
              c_nKo3DModelBadPayload);
    EXPECT_EQ(m_pResult->Get3DObjectResultCnt(), 1);

    Bytes shortHeader;
    // One byte short of the 20-byte header. Unlike the two calls above, this decode has already
    // emptied the result when it fails.
    shortHeader.zeros(19);
    EXPECT_EQ(Set(shortHeader), c_nKo3DModelBadPayload);
    EXPECT_EQ(m_pResult->Get3DObjectResultCnt(), 0);
}

TEST_F(ModelObjectTest, ClearingKeepsTimeStampAndValidFlag)
{
    Bytes w = Sections(0, {SimpleObject(0)}, {});
    WriteLineSection(w, {AlgoLine(1)});
    w.bytes(Png(m_pPool, 2, 2));
    ASSERT_EQ(Set(w), 0);
    ASSERT_TRUE(HasImage());
    // Set before clearing, to values that a reset to zero or to valid would change.
    m_pResult->SetTimeStamp(4321);
    m_pResult->ValidResult(false);
    m_pResult->ClearResource();
    EXPECT_EQ(m_pResult->Get3DObjectResultCnt(), 0);
    EXPECT_EQ(Lines(), 0);
    EXPECT_FALSE(HasImage());
    EXPECT_EQ(m_pResult->GetTimeStamp(), 4321u);
    EXPECT_FALSE(m_pResult->IsValidResult());
    EXPECT_EQ(m_pResult->GetFrameIndex(), 0u);
    // With no image held and no place to store one, the call returns false.
    EXPECT_FALSE(m_pResult->GetSurface(nullptr, nullptr));
}

TEST(ModelObjectFactory, CodeElevenMakesAModelResultWhateverThePayload)
{
    IKoDetectFactory* factory = nullptr;
    ASSERT_TRUE(KoCreateDetectFactory(&factory));
    IKoDetectFactory::SKoCreateDetectResultParam param{};
    struct Case {
        char const* name;
        std::vector<char> payload;
        int objects;
    };
    std::vector<char> good = Sections(0, {SimpleObject(3)}, {}).chars();
    std::vector<char> damaged = good;
    // 30 bytes hold the header and 10 bytes of the only object, too few for its 24-byte minimum.
    // The factory must still succeed and hand out a model result, only with 0 objects.
    damaged.resize(30);
    Case const cases[] = {{"good", good, 1}, {"damaged", damaged, 0}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        results_test::PayloadHolder payload(std::vector<unsigned char>(c.payload.begin(), c.payload.end()), 8);
        IKoDetectResult* result = nullptr;
        // No surface pool is given, which is enough here because neither payload carries an image.
        ASSERT_TRUE(factory->CreateDetectResult(11, payload.container(), nullptr, param, &result));
        EXPECT_EQ(result->GetType(), 11u);
        char desc[256] = {};
        result->GetDesc(desc);
        EXPECT_STREQ(desc, "3DObject");
        IKoDetect3DObjectResult* model = dynamic_cast<IKoDetect3DObjectResult*>(result);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->Get3DObjectResultCnt(), c.objects);
        // Each pass gets a new result, which the caller owns.
        KoSafeRelease(&result);
    }
    KoSafeRelease(&factory);
}

// The table positions hosts are built against: the seven object and line
// queries right after IKoDetectResult's operations, then the class's three.
TEST(ModelObjectResult, TablePositions)
{
    using tarsa_test::ConsecutiveSlots;
    using tarsa_test::Slot;
    using tarsa_test::Slots;
    // Slot number just after the last base operation named here, where the derived interface has
    // to begin.
    long const afterResult = Slot(&IKoDetectResult::QueryAdditionData) + 1;
    using I = IKoDetect3DObjectResult;
    // Listed in the expected table order. A virtual function inserted or moved among them would
    // shift the later slots, and a host built earlier would call the wrong function.
    std::vector<long> const own =
        Slots(&I::Get3DObjectResultCnt, &I::Get3DObjectType, &I::Get3DObjectResult, &I::Get2DObjectResult,
              &I::Get3DObjectGrabPoint, &I::Get3DLineResult, &I::Get2DLineResult);
    EXPECT_EQ(own, ConsecutiveSlots(afterResult, 7));
    using C = CKoDetect3DModelObjectResult;
    // The class's own functions follow the seventh query directly, so a new query in the interface
    // would move them as well.
    EXPECT_EQ(Slots(&C::SetTimeStamp, &C::ValidResult, &C::IsValidResult), ConsecutiveSlots(own.back() + 1, 3));
}
