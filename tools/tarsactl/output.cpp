/*
 * Routes what a command says into one of two forms: printf-style lines written at once, or a
 * single JSON document held back until the end. A command should finish through just one of
 * Finish, Fail and FailStatus, because each prints a whole document in JSON mode.
 */
#include "output.h"

#include <cstdarg>

#include "status_text.h"
#include "tarsa/status.h"

namespace tarsactl {

void Output::Line(char const* format, ...)
{
    if (json) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputc('\n', stdout);
    // Standard output is block-buffered on a pipe; flushing lets a reader see each line as it
    // happens.
    std::fflush(stdout);
}

int Output::Finish()
{
    if (json) {
        std::printf("%s\n", m_doc.dump(2).c_str());
        std::fflush(stdout);
    }
    return kExitOk;
}

int Output::Fail(ExitCode code, std::string const& message)
{
    std::fprintf(stderr, "tarsactl: error: %s\n", message.c_str());
    if (json) {
        nlohmann::json error = {{"message", message}, {"exit_code", static_cast<int>(code)}};
        std::printf("%s\n", _ErrorDoc(error).dump(2).c_str());
    }
    std::fflush(stdout);
    return code;
}

int Output::FailStatus(ExitCode code, std::string const& message, int status)
{
    std::fprintf(stderr, "tarsactl: error: %s: status %s\n", message.c_str(), FormatStatus(status).c_str());
    if (json) {
        nlohmann::json error = {{"message", message},       {"status", status},
                                {"status_name", KoStatusName(status)}, {"meaning", KoStatusText(status)},
                                {"exit_code", static_cast<int>(code)}};
        std::printf("%s\n", _ErrorDoc(error).dump(2).c_str());
    }
    std::fflush(stdout);
    return code;
}

nlohmann::json Output::_ErrorDoc(nlohmann::json const& error) const
{
    // With {"frames": 3} collected, errorInDoc gives {"frames": 3, "error": {...}}, otherwise just
    // {"error": {...}}. The copy leaves m_doc unchanged.
    nlohmann::json doc = errorInDoc ? m_doc : nlohmann::json::object();
    doc["error"] = error;
    return doc;
}

}  // namespace tarsactl
