/*
 * Keeps the scripts per command plus one default, and hands each execution its step while counting
 * how often a script was used. Applies looks without consuming; Take consumes.
 */
#include "sim/script/script_book.h"

namespace tarsasim {

void ScriptBook::Set(Triple triple, CommandScript script)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_scripts[triple] = Entry{std::move(script), 0};
}

void ScriptBook::SetDefault(CommandScript script)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_default = Entry{std::move(script), 0};
}

void ScriptBook::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_scripts.clear();
    m_default.reset();
}

std::optional<ScriptStep> ScriptBook::_TakeFrom(std::optional<Entry>& entry)
{
    if (!entry) {
        return std::nullopt;
    }
    // The script is copied before the reset below can destroy it. With statuses {-10014} and times
    // 2, the first call yields -10014, the second no status and clears the entry.
    ScriptStep step{entry->script, std::nullopt};
    if (entry->executions < entry->script.statuses.size()) {
        step.status = entry->script.statuses[entry->executions];
    }
    ++entry->executions;
    if (entry->script.times != 0 && entry->executions >= entry->script.times) {
        entry.reset();
    }
    return step;
}

std::optional<ScriptStep> ScriptBook::Take(Triple triple)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_scripts.find(triple);
    // A used-up script leaves its key with an empty value, so both are checked before falling back
    // to the default, whose count all commands share.
    if (found != m_scripts.end() && found->second) {
        return _TakeFrom(found->second);
    }
    return _TakeFrom(m_default);
}

bool ScriptBook::Applies(Triple triple)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_scripts.find(triple);
    return (found != m_scripts.end() && found->second) || m_default.has_value();
}

}  // namespace tarsasim
