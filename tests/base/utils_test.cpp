// File names, global settings and GUIDs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tarsa/base/utils.h"

namespace {

// Runs a test body inside a fresh temporary directory.
class CurrentDirTest : public ::testing::Test {
protected:
    // Names are made for the current directory, so the test moves into an empty one. The old path
    // must be read before chdir, because TearDown returns to it. The working directory belongs to
    // the whole process, so tests using this fixture cannot overlap in one process.
    void SetUp() override
    {
        ASSERT_NE(nullptr, ::getcwd(m_previous, sizeof(m_previous)));
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/tarsa-names-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        m_dir = pattern;
        ASSERT_EQ(0, ::chdir(m_dir.c_str()));
    }
    // The order matters: the recorded names are relative, so the files are removed while still
    // inside the directory; then the process leaves it, and rmdir succeeds only once it is empty.
    void TearDown() override
    {
        for (std::string const& name : m_created) {
            std::remove(name.c_str());
        }
        ASSERT_EQ(0, ::chdir(m_previous));
        ::rmdir(m_dir.c_str());
    }
    // O_EXCL makes the open fail if the file exists, so handing out a taken name shows up here. A
    // failed ASSERT leaves only this helper, not the calling test.
    void Create(std::string const& name)
    {
        const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        ASSERT_GE(fd, 0) << name << " already exists";
        ::close(fd);
        m_created.push_back(name);
    }

    char m_previous[4096] = {};
    std::string m_dir;
    std::vector<std::string> m_created;
};

TEST_F(CurrentDirTest, NamesFollowTheFormatAndNeverRepeat)
{
    // regex_match has to cover the whole string, so a directory part or any trailing text would
    // fail too.
    const std::regex format(R"(ErrLeftImage_\d{8}-\d{6}_\d+\.png)");
    std::set<std::string> names;
    for (int i = 0; i < 50; ++i) {
        char name[256];
        ASSERT_TRUE(KoFilesUtils::MakeCurDirFileName(name, sizeof(name), "ErrLeftImage", "png"));
        EXPECT_TRUE(std::regex_match(name, format)) << name;
        EXPECT_TRUE(names.insert(name).second) << "repeated " << name;
        // Even rounds create the file and odd rounds do not, so uniqueness cannot come from
        // looking at existing files alone.
        if (i % 2 == 0) {
            Create(name);  // some names get written, some never do
        }
    }
}

TEST_F(CurrentDirTest, AnExistingFileIsNeverNamedAgain)
{
    // Occupy the next names another process would be given, by guessing the
    // numbers that follow the one just handed out.
    char first[256];
    ASSERT_TRUE(KoFilesUtils::MakeCurDirFileName(first, sizeof(first), "ErrRightImage", "png"));
    std::string name(first);
    // The number follows the last underscore: for a name ending in "_7.png" the prefix keeps the
    // underscore, stoul stops at the dot and gives 7, and the loop occupies 8 to 12.
    const size_t numberAt = name.rfind('_') + 1;
    const unsigned long number = std::stoul(name.substr(numberAt));
    const std::string prefix = name.substr(0, numberAt);
    for (unsigned long n = number + 1; n <= number + 5; ++n) {
        Create(prefix + std::to_string(n) + ".png");
    }
    char next[256];
    ASSERT_TRUE(KoFilesUtils::MakeCurDirFileName(next, sizeof(next), "ErrRightImage", "png"));
    // access returns 0 for an existing file, so any other value means the name is free.
    EXPECT_NE(0, ::access(next, F_OK)) << next << " exists";
}

TEST_F(CurrentDirTest, ConcurrentCallersGetDistinctNames)
{
    // Each thread fills its own list, so no lock is needed; the lists are read only after the
    // joins.
    std::vector<std::string> names[4];
    std::vector<std::thread> threads;
    for (auto& list : names) {
        threads.emplace_back([&list] {
            for (int i = 0; i < 100; ++i) {
                char name[128];
                if (KoFilesUtils::MakeCurDirFileName(name, sizeof(name), "Img", "png")) {
                    list.push_back(name);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::set<std::string> all;
    for (auto& list : names) {
        // A refused call in a thread only leaves its list short, and this is where that is
        // noticed.
        ASSERT_EQ(100u, list.size());
        all.insert(list.begin(), list.end());
    }
    // The set drops duplicates, so 4 x 100 names give 400 only if no two threads got the same one.
    EXPECT_EQ(400u, all.size());
}

TEST(FileNameTest, RefusesWhatDoesNotFitOrLeavesTheDirectory)
{
    // Twelve bytes cannot hold even "ErrLeftImage" with its terminator (13). The refusal must
    // leave an empty string, not a cut-off name.
    char small[12];
    EXPECT_FALSE(KoFilesUtils::MakeCurDirFileName(small, sizeof(small), "ErrLeftImage", "png"));
    EXPECT_STREQ("", small);
    char name[256];
    EXPECT_FALSE(KoFilesUtils::MakeCurDirFileName(name, sizeof(name), "../up", "png"));
    EXPECT_FALSE(KoFilesUtils::MakeCurDirFileName(name, sizeof(name), "x", "png/../y"));
    EXPECT_FALSE(KoFilesUtils::MakeCurDirFileName(name, sizeof(name), nullptr, "png"));
    EXPECT_FALSE(KoFilesUtils::MakeCurDirFileName(nullptr, 10, "x", "png"));
}

TEST(GlobalSettingTest, UnknownNamesGiveTheDefaultAndSetValuesStay)
{
    EXPECT_EQ(0, KoGlobalSetting::GetSetting(KO_SETTING_SAVE_FAILED_DETECT_IMAGES, 0)) << "off by default";
    EXPECT_EQ(-5, KoGlobalSetting::GetSetting("NoSuchSetting", -5));
    KoGlobalSetting::SetSetting(KO_SETTING_SAVE_FAILED_DETECT_IMAGES, 1);
    EXPECT_EQ(1, KoGlobalSetting::GetSetting(KO_SETTING_SAVE_FAILED_DETECT_IMAGES, 0));
    KoGlobalSetting::SetSetting(KO_SETTING_SAVE_FAILED_DETECT_IMAGES, 0);
    // The default of 7 differs from the stored 0, which shows that a stored zero counts as set.
    // Settings outlast a test, so putting 0 back also keeps the first check true if the test is
    // repeated in the same process.
    EXPECT_EQ(0, KoGlobalSetting::GetSetting(KO_SETTING_SAVE_FAILED_DETECT_IMAGES, 7));
    EXPECT_EQ(3, KoGlobalSetting::GetSetting(nullptr, 3));
    KoGlobalSetting::SetSetting(nullptr, 9);  // ignored, no fault
}

TEST(GlobalSettingTest, ConcurrentReadersAndWritersSeeWholeValues)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            const std::string name = "Setting" + std::to_string(t);
            for (int i = 0; i < 1000; ++i) {
                KoGlobalSetting::SetSetting(name.c_str(), i);
                const int shared = KoGlobalSetting::GetSetting("Shared", 0);
                // "Shared" is either not yet set, giving the default 0, or 42, the one value
                // written to it.
                if (shared != 0 && shared != 42) {
                    ADD_FAILURE() << shared;
                }
                KoGlobalSetting::SetSetting("Shared", 42);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < 4; ++t) {
        // Each thread alone writes its own name, so its last value, 999, must survive the others'
        // insertions; -1 would mean the entry was lost.
        EXPECT_EQ(999, KoGlobalSetting::GetSetting(("Setting" + std::to_string(t)).c_str(), -1));
    }
}

TEST(GuidTest, FormatIsVersion4UpperCaseAndTerminated)
{
    // The third group must start with 4 (the version) and the fourth with 8, 9, A or B (the
    // variant).
    const std::regex format("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    for (int i = 0; i < 200; ++i) {
        char text[64];
        // The filler makes a missing terminator or a write past it visible: the text takes indexes
        // 0 to 35, the terminator 36, and index 37 must still be 'x'.
        std::memset(text, 'x', sizeof(text));
        KoStringUtils::CreateGUID(text);
        ASSERT_EQ(KoStringUtils::c_nKoGUIDTextLength, std::strlen(text));
        EXPECT_TRUE(std::regex_match(text, format)) << text;
        EXPECT_EQ('x', text[KoStringUtils::c_nKoGUIDTextLength + 1]) << "writes 37 bytes, no more";
    }
    KoStringUtils::CreateGUID(nullptr);  // no fault
}

TEST(GuidTest, GuidsAreUniqueAndEveryRandomDigitVaries)
{
    std::set<std::string> seen;
    // One set per character position, collecting the different characters seen there over all
    // rounds.
    std::vector<std::set<char>> digits(KoStringUtils::c_nKoGUIDTextLength);
    for (int i = 0; i < 2000; ++i) {
        char text[KoStringUtils::c_nKoGUIDTextLength + 1];
        KoStringUtils::CreateGUID(text);
        EXPECT_TRUE(seen.insert(text).second) << "repeated " << text;
        for (size_t at = 0; at < KoStringUtils::c_nKoGUIDTextLength; ++at) {
            digits[at].insert(text[at]);
        }
    }
    // A weak source (a fixed seed, a clock) shows as positions that never change.
    for (size_t at = 0; at < KoStringUtils::c_nKoGUIDTextLength; ++at) {
        // The groups are 8-4-4-4-12 digits long, so dashes fall at 8, 13, 18 and 23, and the
        // version and variant digits right after the second and third, at 14 and 19.
        if (at == 8 || at == 13 || at == 18 || at == 23) {
            EXPECT_EQ(1u, digits[at].size());  // dashes
        } else if (at == 14) {
            EXPECT_EQ(1u, digits[at].size());  // the version digit
        } else if (at == 19) {
            EXPECT_EQ(4u, digits[at].size());  // the variant digit: 8, 9, A, B
        } else {
            // With 2000 draws, the chance that a uniformly random position misses one of the 16
            // digits is negligible, so the exact count can be demanded.
            EXPECT_EQ(16u, digits[at].size()) << "position " << at;
        }
    }
}

}  // namespace
