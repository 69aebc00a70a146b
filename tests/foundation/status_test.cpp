// The status list: its lookups, the text of unknown codes, and the status
// table of docs/status-codes.md, which must say what the list says.
#include <climits>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tarsa/status.h"

namespace {

// Expands TARSA_STATUS_MAP once into c_rows and holds the lookups KoStatusName and KoStatusText,
// and the table in the docs, against those rows. Codes outside the list are checked for the text
// they get, first in one thread and then in four at once. The docs test rebuilds the table from
// c_rows through ExpectedSection and Escape and compares it, character for character, with what
// stands between two markers in the Markdown file. The tests share only the constant rows, so they
// can run in any order.
struct Row {
    char const* constant;
    int code;
    char const* name;
    char const* meaning;
};

// #constant takes the macro argument as text before it is expanded, so the row keeps the
// identifier that the docs table prints.
const std::vector<Row> c_rows = {
#define ROW(constant, code, name, meaning) {#constant, (code), (name), (meaning)},
    TARSA_STATUS_MAP(ROW)
#undef ROW
};

TEST(StatusList, EveryCodeHasOneRowAndItsOwnNameAndMeaning)
{
    std::set<int> codes;
    std::set<std::string> names;
    for (Row const& row : c_rows) {
        SCOPED_TRACE(row.constant);
        // insert gives second == false for a value already in the set. EXPECT lets the loop go on,
        // so one run reports every bad row.
        EXPECT_TRUE(codes.insert(row.code).second) << "code listed twice";
        EXPECT_TRUE(names.insert(row.name).second) << "name listed twice";
        EXPECT_STREQ(KoStatusName(row.code), row.name);
        EXPECT_STREQ(KoStatusText(row.code), row.meaning);
        EXPECT_NE(std::string(row.meaning), "");
    }
    // The device's busy status is passed through and must be known by name.
    EXPECT_STREQ(KoStatusName(c_nKoDeviceBusy), "device busy");
}

TEST(StatusList, AnUnknownCodeSaysSoWithItsNumber)
{
    // INT_MIN gives the longest number, eleven characters with its sign, so it is the case that
    // would show a text cut short.
    const struct {
        int code;
        char const* number;
    } cases[] = {{-5, "-5"}, {-10013, "-10013"}, {1, "1"}, {INT_MIN, "-2147483648"}, {INT_MAX, "2147483647"}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_STREQ(KoStatusName(c.code), "unknown status");
        const std::string text = KoStatusText(c.code);
        // rfind from position 0 can match only at the start. The colon ends the number, so "-5:"
        // does not accept a text about -50.
        EXPECT_EQ(text.rfind(std::string("unknown status ") + c.number + ":", 0), 0u) << text;
        // Not cut short even for the longest number.
        EXPECT_EQ(text.substr(text.size() - 14), "passed through") << text;
    }
}

// The text of an unknown code lives in a buffer of the calling thread: other
// threads asking at the same time do not overwrite it.
TEST(StatusList, UnknownTextsOfThreadsDoNotOverwriteEachOther)
{
    std::vector<std::thread> threads;
    // One counter per thread, sized before the threads start, so no two threads write the same
    // element.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            const int code = -1000 - t;
            const std::string expected = std::string("unknown status ") + std::to_string(code) + ":";
            for (int i = 0; i < 2000; ++i) {
                char const* text = KoStatusText(code);
                // Yielding between the call and the read gives the other threads time to ask for
                // their own codes, -1000 to -1003.
                std::this_thread::yield();
                if (std::string(text).rfind(expected, 0) != 0) {
                    ++wrong[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// An unescaped bar would end the table cell early: "a|b" becomes "a\|b".
std::string Escape(char const* text)
{
    std::string out;
    for (char const* c = text; *c != '\0'; ++c) {
        if (*c == '|') {
            out += '\\';
        }
        out += *c;
    }
    return out;
}

// The table as the list gives it.
std::string ExpectedSection()
{
    std::ostringstream out;
    out << "| Code | Constant | Name | Meaning |\n|---|---|---|---|\n";
    for (Row const& row : c_rows) {
        out << "| " << row.code << " | `" << row.constant << "` | " << Escape(row.name) << " | " << Escape(row.meaning)
            << " |\n";
    }
    return out.str();
}

TEST(StatusList, DocsTableIsTheList)
{
    const std::string path = std::string(TARSA_SOURCE_DIR) + "/docs/status-codes.md";
    std::ifstream file(path);
    ASSERT_TRUE(file) << path;
    std::stringstream all;
    all << file.rdbuf();
    const std::string doc = all.str();
    const std::string begin = "<!-- status list begin -->\n";
    const std::string end = "<!-- status list end -->";
    const size_t from = doc.find(begin);
    const size_t to = doc.find(end);
    ASSERT_NE(from, std::string::npos) << path << " has no '" << begin << "'";
    ASSERT_NE(to, std::string::npos) << path << " has no '" << end << "'";
    // With the markers the wrong way round, the unsigned subtraction below would wrap.
    ASSERT_LT(from, to);
    // The begin marker is 27 characters with its newline: found at 100, with the end marker at
    // 500, the section is the 373 characters from 127.
    const std::string section = doc.substr(from + begin.size(), to - from - begin.size());
    const std::string expected = ExpectedSection();
    if (section != expected) {
        const std::string written = std::string(TARSA_BINARY_DIR) + "/status-codes-section.md";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the message names it.
        std::ofstream(written) << expected;
        ADD_FAILURE() << "the status table of " << path << " differs from include/tarsa/status_list.h; "
                      << "the table the list gives is in " << written << ":\n"
                      << expected;
    }
}

}  // namespace
