// The scripts set for commands, and which one an execution follows.
#pragma once

#include <map>
#include <mutex>
#include <optional>

#include "sim/script/command_script.h"

namespace tarsasim {

// What one execution of a command follows: the script (if any) and the
// status that replaces the handler's (if the script's sequence has one left).
struct ScriptStep {
    CommandScript script;
    std::optional<int32_t> status;
};

class ScriptBook {
public:
    // Sets (replaces) the script of a triple.
    void Set(Triple triple, CommandScript script);
    // Sets the script for every command that has none of its own.
    void SetDefault(CommandScript script);
    void Clear();
    // The step for the next execution of `triple`; consumes one status and
    // one of the script's times. Empty when no script applies.
    std::optional<ScriptStep> Take(Triple triple);
    // Whether the next execution of `triple` would follow a script.
    bool Applies(Triple triple);

private:
    struct Entry {
        CommandScript script;
        size_t executions = 0;
    };
    static std::optional<ScriptStep> _TakeFrom(std::optional<Entry>& entry);

    std::mutex m_lock;
    std::map<Triple, std::optional<Entry>> m_scripts;
    std::optional<Entry> m_default;
};

}  // namespace tarsasim
