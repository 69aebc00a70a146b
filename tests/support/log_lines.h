// Collects the log lines printed while it lives, with their levels, exactly
// as formatted (one test process at a time: the sink is global).
#pragma once

#include <chrono>
#include <condition_variable>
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

    std::vector<std::pair<int, std::string>> Lines() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lines;
    }
    // Whether a line is exactly this text at this level.
    bool Has(int level, std::string const& line) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return _Has(level, line);
    }
    // True once a line equal to `line` was logged at `level` (within the time).
    bool WaitFor(int level, std::string const& line, int timeoutMs) const
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return _Has(level, line); });
    }
    // The lines that contain the text.
    std::vector<std::string> Containing(std::string const& text) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<std::string> found;
        for (auto const& entry : m_lines) {
            if (entry.second.find(text) != std::string::npos) {
                found.push_back(entry.second);
            }
        }
        return found;
    }
    // The lines that begin with the prefix.
    std::vector<std::string> Starting(std::string const& prefix) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<std::string> found;
        for (auto const& entry : m_lines) {
            if (entry.second.compare(0, prefix.size(), prefix) == 0) {
                found.push_back(entry.second);
            }
        }
        return found;
    }
    // How many lines contain the text (at this level; 0: at any level).
    int Count(std::string const& text, int level = 0) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        int n = 0;
        for (auto const& entry : m_lines) {
            if (entry.second.find(text) != std::string::npos && (level == 0 || entry.first == level)) {
                ++n;
            }
        }
        return n;
    }
    // How many lines are exactly the text (at this level; 0: at any level).
    int CountExact(std::string const& text, int level = 0) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        int n = 0;
        for (auto const& entry : m_lines) {
            if (entry.second == text && (level == 0 || entry.first == level)) {
                ++n;
            }
        }
        return n;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.clear();
    }

private:
    static void Sink(int level, char const* line, void* user)
    {
        auto* self = static_cast<LogLines*>(user);
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->m_lines.emplace_back(level, line);
        self->m_changed.notify_all();
    }
    bool _Has(int level, std::string const& line) const
    {
        for (auto const& entry : m_lines) {
            if (entry.first == level && entry.second == line) {
                return true;
            }
        }
        return false;
    }

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<std::pair<int, std::string>> m_lines;
    int m_oldLevel = 2;
};

}  // namespace tarsa_test
