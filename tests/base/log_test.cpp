// Logging: the level filter, a host's sink, and the standard error sink.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tarsa/base/log.h"

namespace {

// Captures what KoLogUtils passes to a host's sink and checks filtering, formatting, truncation
// and serialised calls. The fixture installs CaptureSink with a Captured object as its user
// pointer, the tests print lines, and the recorded pairs of level and text are compared. Sink and
// level outlive a test, so TearDown puts both back. One test goes the other way: it drops the sink
// and reads standard error through a temporary file.
struct Captured {
    std::mutex lock;
    std::vector<std::pair<int, std::string>> lines;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
};

void CaptureSink(int level, char const* line, void* user)
{
    Captured* captured = static_cast<Captured*>(user);
    // Counted before the lock is taken, because the lock would otherwise hide two calls running at
    // once. fetch_add returns the old value, so anything but 0 means another call is still inside.
    if (captured->inside.fetch_add(1) != 0) {
        captured->overlapped = true;  // two sink calls at once
    }
    {
        std::lock_guard<std::mutex> guard(captured->lock);
        captured->lines.emplace_back(level, line);
    }
    captured->inside.fetch_sub(1);
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_level = KoLogUtils::GetLogLevel();
        KoLogUtils::SetLogSink(CaptureSink, &m_captured);
    }
    void TearDown() override
    {
        // The sink holds the address of m_captured and must be gone before the fixture is
        // destroyed.
        KoLogUtils::SetLogSink(nullptr, nullptr);
        KoLogUtils::SetLogLevel(m_level);
    }
    Captured m_captured;
    int m_level = 0;
};

TEST_F(LogTest, DefaultLevelPassesErrorsAndWarningsOnly)
{
    // SetUp read this level before the test changed anything, so it is the default as long as
    // other tests restore theirs.
    EXPECT_EQ(KoLogUtils::c_nLogWarning, m_level);
    KoLogUtils::PrintLog(1, "error %d\n", 1);
    KoLogUtils::PrintLog(2, "warning %s", "two");
    KoLogUtils::PrintLog(3, "info");
    KoLogUtils::PrintLog(4, "debug");
    ASSERT_EQ(2u, m_captured.lines.size());
    EXPECT_EQ(1, m_captured.lines[0].first);
    EXPECT_EQ("error 1\n", m_captured.lines[0].second) << "passed on exactly as formatted";
    EXPECT_EQ("warning two", m_captured.lines[1].second);
}

TEST_F(LogTest, LevelFilterFollowsTheSetLevel)
{
    struct Case {
        int level;
        size_t passed;  // of one line at each level 1..4
    };
    // At level 3 the lines of levels 1, 2 and 3 pass and level 4 is dropped; level 0 silences all
    // four.
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{3, 3}, Case{4, 4}}) {
        m_captured.lines.clear();
        KoLogUtils::SetLogLevel(c.level);
        EXPECT_EQ(c.level, KoLogUtils::GetLogLevel());
        for (int level = 1; level <= 4; ++level) {
            KoLogUtils::PrintLog(level, "line at %d", level);
        }
        EXPECT_EQ(c.passed, m_captured.lines.size()) << "level " << c.level;
    }
}

TEST_F(LogTest, LongLinesAreCutNotOverrun)
{
    const std::string longText(5000, 'a');
    KoLogUtils::PrintLog(1, "%s", longText.c_str());
    ASSERT_EQ(1u, m_captured.lines.size());
    // Only bounds are checked, so the exact cut-off may change.
    EXPECT_GT(m_captured.lines[0].second.size(), 1000u);
    EXPECT_LT(m_captured.lines[0].second.size(), longText.size());
}

TEST_F(LogTest, SinkCallsAreSerialisedAcrossThreads)
{
    KoLogUtils::SetLogLevel(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i) {
                KoLogUtils::PrintLog(3, "thread %d line %d", t, i);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // 8 threads with 500 lines each, none lost.
    EXPECT_EQ(4000u, m_captured.lines.size());
    EXPECT_FALSE(m_captured.overlapped.load());
}

TEST_F(LogTest, NullSinkRestoresStandardError)
{
    char path[] = "/tmp/tarsa-log-XXXXXX";
    const int capture = ::mkstemp(path);
    ASSERT_GE(capture, 0);
    // Flushed before the switch so that earlier output does not land in the capture file, and
    // again before switching back so that the new line does.
    std::fflush(stderr);
    const int saved = ::dup(2);
    ASSERT_EQ(2, ::dup2(capture, 2));

    KoLogUtils::SetLogSink(nullptr, nullptr);
    KoLogUtils::PrintLog(1, "to standard error %d", 5);
    KoLogUtils::PrintLog(4, "filtered");
    std::fflush(stderr);

    ::dup2(saved, 2);
    ::close(saved);
    ::close(capture);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path);
    // The standard error sink adds the prefix and the line end itself; a host's sink gets the bare
    // text.
    EXPECT_EQ("[tarsa error] to standard error 5\n", text.str());
    EXPECT_TRUE(m_captured.lines.empty()) << "the replaced sink gets nothing";
}

}  // namespace
