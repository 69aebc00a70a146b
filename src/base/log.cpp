// Logging: a level filter in front of a replaceable sink.
#include "tarsa/base/log.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Formats printf-style messages and passes each line to a single sink, by default this function,
// which writes to stderr and adds a newline only when the line has none. PrintLog forwards to
// PrintLogV, which drops messages above the current level before formatting them. The level is an
// atomic of its own, so a dropped message never waits for the lock that guards the sink.
void StandardErrorSink(int level, char const* line, void* /*user*/)
{
    static char const* const names[] = {"", "error", "warning", "info", "debug"};
    char const* name = (level >= 1 && level <= 4) ? names[level] : "log";
    const size_t length = std::strlen(line);
    const bool hasNewline = length > 0 && line[length - 1] == '\n';
    std::fprintf(stderr, "[tarsa %s] %s%s", name, line, hasNewline ? "" : "\n");
}

struct LogState {
    std::mutex lock;  // serialises sink calls and sink changes
    KoLogUtils::KoLogSink sink = StandardErrorSink;
    void* user = nullptr;
};

LogState& State()
{
    // Built on first use, so a message logged during static initialisation still finds a
    // constructed lock and sink.
    static LogState state;
    return state;
}

std::atomic<int> g_level{KoLogUtils::c_nLogWarning};

}  // namespace

namespace KoLogUtils {

void PrintLogV(int level, char const* format, va_list args)
{
    if (format == nullptr || level > g_level.load(std::memory_order_relaxed)) {
        return;
    }
    char line[2048];
    // Longer messages are cut to 2047 characters plus the terminator.
    std::vsnprintf(line, sizeof(line), format, args);
    LogState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.sink(level, line, state.user);
}

void PrintLog(int level, char const* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintLogV(level, format, args);
    va_end(args);
}

void SetLogLevel(int level) { g_level.store(level, std::memory_order_relaxed); }

int GetLogLevel() { return g_level.load(std::memory_order_relaxed); }

void SetLogSink(KoLogSink sink, void* user)
{
    LogState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.sink = sink != nullptr ? sink : StandardErrorSink;
    state.user = sink != nullptr ? user : nullptr;
}

}  // namespace KoLogUtils
