// Collects the log lines printed while it lives (tests of one process only).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "tarsa/base/log.h"

class CLogCapture {
public:
    CLogCapture()
    {
        m_nOldLevel = KoLogUtils::GetLogLevel();
        KoLogUtils::SetLogLevel(4);
        KoLogUtils::SetLogSink(&CLogCapture::_Sink, this);
    }
    ~CLogCapture()
    {
        KoLogUtils::SetLogSink(nullptr, nullptr);
        KoLogUtils::SetLogLevel(m_nOldLevel);
    }

    // Lines containing the text, with their levels.
    int Count(std::string const& text, int level = 0) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (auto const& line : m_lines) {
            if (line.second.find(text) != std::string::npos && (level == 0 || line.first == level)) {
                ++n;
            }
        }
        return n;
    }
    // Lines that are exactly the text, with their levels.
    int CountExact(std::string const& text, int level = 0) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (auto const& line : m_lines) {
            if (line.second == text && (level == 0 || line.first == level)) {
                ++n;
            }
        }
        return n;
    }
    std::vector<std::string> Lines(std::string const& text) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> found;
        for (auto const& line : m_lines) {
            if (line.second.find(text) != std::string::npos) {
                found.push_back(line.second);
            }
        }
        return found;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

private:
    static void _Sink(int level, char const* line, void* user)
    {
        auto* self = static_cast<CLogCapture*>(user);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_lines.emplace_back(level, line);
    }

    mutable std::mutex m_mutex;
    std::vector<std::pair<int, std::string>> m_lines;
    int m_nOldLevel;
};
