// The command catalogue: every value the library can send, the triple it goes
// out with and the acknowledgement it expects; and the values that have no row.
#include <algorithm>
#include <iterator>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/package_parser.h"

namespace {

// The tests hold a hand-written table of command values against what the parser's
// ReqGenerateCommand produces. One test checks the request and acknowledgement for each row,
// another checks that values without a row are refused with both outputs unchanged, and the last
// checks the groups of values that share one triple. The table and the list of refused values
// together must cover 1 to 148 without overlap, so a change to the catalogue has to be made here
// too.
struct CatalogueRow {
    int value;
    int group;
    int item;
    int action;
};

// Written down row by row from the catalogue, independently of the library's
// own table.
CatalogueRow const c_expected[] = {
    {1, 1, 1, 1},
    {2, 7, 11, 2},
    {3, 9, 1, 2},
    {4, 1, 10, 3},
    {5, 4, 16, 1},
    {6, 4, 18, 2},
    {7, 2, 3, 1},
    {8, 2, 7, 3},
    {9, 2, 6, 3},
    {10, 8, 3, 2},
    {11, 2, 2, 1},
    {12, 2, 2, 2},
    {13, 7, 18, 2},
    {14, 7, 19, 1},
    {15, 7, 21, 1},
    {16, 7, 20, 2},
    {17, 7, 23, 1},
    {18, 7, 22, 2},
    {19, 1, 3, 3},
    {20, 1, 4, 3},
    {21, 4, 17, 1},
    {22, 4, 17, 2},
    {23, 4, 15, 1},
    {24, 4, 15, 2},
    {25, 4, 13, 1},
    {26, 4, 13, 2},
    {27, 1, 124, 2},
    {28, 1, 12, 2},
    {29, 6, 36, 1},
    {30, 6, 37, 2},
    {31, 6, 38, 2},
    {32, 6, 39, 2},
    {33, 6, 49, 1},
    {34, 6, 48, 2},
    {35, 6, 50, 2},
    {36, 6, 51, 1},
    {37, 6, 52, 2},
    {38, 6, 53, 1},
    {39, 3, 3, 1},
    {40, 3, 3, 2},
    {41, 3, 4, 1},
    {42, 3, 4, 2},
    {43, 7, 2, 3},
    {44, 3, 5, 1},
    {45, 3, 5, 2},
    {46, 7, 1, 3},
    {47, 7, 1, 2},
    {48, 7, 10, 3},
    {49, 7, 10, 2},
    {50, 7, 3, 1},
    {51, 7, 3, 2},
    {52, 7, 5, 3},
    {53, 7, 5, 2},
    {54, 1, 11, 3},
    {55, 1, 11, 2},
    {56, 1, 128, 1},
    {57, 3, 10, 1},
    {58, 3, 14, 1},
    {59, 3, 14, 2},
    {60, 7, 32, 1},
    {61, 7, 32, 2},
    {62, 1, 7, 3},
    {63, 1, 7, 3},
    {65, 1, 7, 3},
    {66, 1, 7, 3},
    {67, 1, 7, 3},
    {68, 1, 7, 3},
    {69, 1, 7, 3},
    {70, 6, 1, 3},
    {71, 6, 1, 3},
    {72, 6, 1, 3},
    {73, 6, 1, 3},
    {74, 6, 1, 3},
    {75, 6, 1, 3},
    {76, 6, 12, 1},
    {77, 6, 1, 3},
    {78, 7, 16, 1},
    {79, 6, 1, 3},
    {80, 7, 16, 2},
    {81, 7, 13, 1},
    {82, 8, 17, 1},
    {84, 6, 1, 3},
    {85, 6, 1, 3},
    {86, 6, 11, 3},
    {87, 2, 5, 1},
    {88, 2, 5, 2},
    {89, 1, 7, 3},
    {90, 1, 7, 3},
    {91, 1, 7, 3},
    {94, 8, 7, 3},
    {95, 8, 7, 3},
    {96, 6, 1, 3},
    {97, 6, 16, 1},
    {98, 6, 1, 1},
    {99, 6, 1, 2},
    {100, 7, 29, 1},
    {101, 7, 31, 1},
    {102, 7, 31, 2},
    {103, 6, 12, 1},
    {104, 6, 17, 1},
    {105, 6, 17, 2},
    {106, 6, 19, 1},
    {107, 6, 18, 1},
    {108, 5, 16, 3},
    {109, 8, 9, 3},
    {110, 8, 8, 1},
    {111, 8, 18, 1},
    {113, 6, 21, 1},
    {114, 6, 22, 1},
    {115, 6, 22, 2},
    {116, 6, 23, 1},
    {117, 6, 23, 2},
    {118, 6, 32, 1},
    {119, 6, 32, 2},
    {120, 5, 17, 2},
    {121, 6, 33, 3},
    {122, 3, 16, 2},
    {123, 7, 33, 1},
    {124, 7, 33, 2},
    {125, 6, 11, 2},
    {126, 6, 11, 1},
    {128, 6, 34, 1},
    {129, 6, 34, 2},
    {130, 6, 1, 3},
    {131, 6, 1, 2},
    {132, 6, 24, 1},
    {133, 6, 24, 2},
    {134, 6, 25, 1},
    {135, 6, 25, 2},
    {138, 8, 22, 1},
    {145, 3, 15, 1},
    {146, 3, 15, 2},
    {147, 6, 35, 1},
    {148, 6, 35, 2},
};

// The holes in the numbering: these 14 values and the 134 rows add up to 148. Value 64 is refused
// although its neighbours 63 and 65 share a triple, so a run of equal triples must not be read as
// a range.
int const c_refused[] = {64, 83, 92, 93, 112, 127, 136, 137, 139, 140, 141, 142, 143, 144};

// Googletest builds a new fixture object for each test, so every test gets its own parser and none
// depends on commands generated by another.
class Catalogue : public ::testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so the tests can use m_parser
    // without checking it.
    void SetUp() override { ASSERT_TRUE(CKoPackageParser::CreateInstance(&m_parser)); }
    void TearDown() override { KoSafeRelease(&m_parser); }

    CKoPackageParser* m_parser = nullptr;
};

TEST_F(Catalogue, EveryRowGivesItsTripleAndActionSixAcknowledgement)
{
    // Catches a row dropped from or added to the table by mistake; the number must change along
    // with the catalogue.
    ASSERT_EQ(sizeof(c_expected) / sizeof(c_expected[0]), 134u);
    for (CatalogueRow const& row : c_expected) {
        SCOPED_TRACE(row.value);
        // No row contains -1, so a field the call leaves unwritten shows up. The IDs start
        // different, 7 and 9, so they can match below only if the call writes at least one of
        // them.
        SKoCommand request(-1, -1, -1, 7);
        SKoCommand reply(-1, -1, -1, 9);
        // Fatal, because the outputs of a refused command mean nothing; the first refusal
        // therefore ends the test for the remaining rows.
        ASSERT_TRUE(m_parser->ReqGenerateCommand(static_cast<EKoTarsaDeviceCmd>(row.value), request, reply));
        EXPECT_EQ(request.nGroup, row.group);
        EXPECT_EQ(request.nItem, row.item);
        EXPECT_EQ(request.nAction, row.action);
        EXPECT_EQ(reply.nGroup, row.group);
        EXPECT_EQ(reply.nItem, row.item);
        // The acknowledgement keeps group and item and replaces only the action: value 27 goes out
        // as 1, 124, 2 and expects 1, 124, 6.
        EXPECT_EQ(reply.nAction, 6);
        // The shared ID ties the acknowledgement to its request. Its actual value is left open;
        // only the equality counts.
        EXPECT_EQ(reply.nUniqueID, request.nUniqueID);
    }
}

TEST_F(Catalogue, ValuesWithoutRowAreRefusedAndOutputsUntouched)
{
    std::set<int> listed;
    for (CatalogueRow const& row : c_expected) {
        listed.insert(row.value);
    }
    std::vector<int> refused(std::begin(c_refused), std::end(c_refused));
    // Besides the gaps, the values just outside the range, 0 and 149, and two further off are
    // tried.
    refused.push_back(0);
    refused.push_back(149);
    refused.push_back(-1);
    refused.push_back(1000);
    for (int value : refused) {
        SCOPED_TRACE(value);
        EXPECT_EQ(listed.count(value), 0u);
        // Eight different numbers, so a partial write or a mix-up of the two outputs is noticed.
        SKoCommand request(11, 12, 13, 14);
        SKoCommand reply(21, 22, 23, 24);
        EXPECT_FALSE(m_parser->ReqGenerateCommand(static_cast<EKoTarsaDeviceCmd>(value), request, reply));
        EXPECT_EQ(request, SKoCommand(11, 12, 13, 14));
        EXPECT_EQ(reply, SKoCommand(21, 22, 23, 24));
    }
    // Between 1 and 148 every value is either a row or a refused gap.
    for (int value = 1; value <= 148; ++value) {
        const bool gap = std::find(std::begin(c_refused), std::end(c_refused), value) != std::end(c_refused);
        // Comparing two booleans for inequality demands exactly one of them: a value both listed
        // and refused fails, and so does one in neither. With 134 rows for 134 non-gap values,
        // this also rules out duplicate rows.
        EXPECT_NE(listed.count(value) == 1, gap) << value;
    }
}

TEST_F(Catalogue, MembersSharingATripleDifferOnlyInTheirPayload)
{
    // A triple alone does not identify a command value: 6, 1, 3 stands for twelve of them. Value
    // 98 is in no group, since its action 1 gives it a triple of its own.
    struct Shared {
        std::vector<int> values;
        int group, item, action;
    } const shared[] = {
        {{62, 63, 65, 66, 67, 68, 69, 89, 90, 91}, 1, 7, 3},
        {{70, 71, 72, 73, 74, 75, 77, 79, 84, 85, 96, 130}, 6, 1, 3},
        {{99, 131}, 6, 1, 2},
        {{76, 103}, 6, 12, 1},
        {{94, 95}, 8, 7, 3},
    };
    for (Shared const& s : shared) {
        for (int value : s.values) {
            SCOPED_TRACE(value);
            SKoCommand request, reply;
            ASSERT_TRUE(m_parser->ReqGenerateCommand(static_cast<EKoTarsaDeviceCmd>(value), request, reply));
            // The ID is not known in advance, so the request's own is put into the expected value,
            // which reduces the comparison to the triple.
            EXPECT_EQ(request, SKoCommand(s.group, s.item, s.action, request.nUniqueID));
        }
    }
}

}  // namespace
