// Collects the log lines printed while it lives, with their levels, exactly
// as formatted (one test process at a time: the sink is global).
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tarsa/base/log.h"

namespace tarsa_test {

class LogLines {
public:
    LogLines()
    {
        m_oldLevel = KoLogUtils::GetLogLevel();
        KoLogUtils::SetLogLevel(4);
        KoLogUtils::SetLogSink(&LogLines::Sink, this);
    }
    ~LogLines()
    {
        KoLogUtils::SetLogSink(nullptr, nullptr);
        KoLogUtils::SetLogLevel(m_oldLevel);
    }
    LogLines(LogLines const&) = delete;
    LogLines& operator=(LogLines const&) = delete;

    std::vector<std::pair<int, std::string>> Lines()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lines;
    }
    // Whether a line is exactly this text at this level.
    bool Has(int level, std::string const& line)
    {
        for (auto const& entry : Lines()) {
            if (entry.first == level && entry.second == line) {
                return true;
            }
        }
        return false;
    }

private:
    static void Sink(int level, char const* line, void* user)
    {
        auto* self = static_cast<LogLines*>(user);
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->m_lines.emplace_back(level, line);
    }

    std::mutex m_lock;
    std::vector<std::pair<int, std::string>> m_lines;
    int m_oldLevel = 2;
};

}  // namespace tarsa_test
