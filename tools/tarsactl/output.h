// What a command prints: lines for a person by default, one JSON document on
// standard output with --json. Errors always go to standard error as one line
// naming the status code and its meaning; with --json the same error is also
// the JSON document ({"error": {...}}), so a script reads one format.
#pragma once

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "exit_codes.h"

namespace tarsactl {

class Output {
public:
    bool json = false;
    // With --json, a failure adds its "error" to the document (what was
    // done before it stays readable) instead of replacing it.
    bool errorInDoc = false;

    // A line for a person (nothing with --json).
    void Line(char const* format, ...) __attribute__((format(printf, 2, 3)));
    // The document printed at the end with --json.
    nlohmann::json& Doc() { return m_doc; }
    // Prints the document (with --json) and returns kExitOk.
    int Finish();

    // Reports a failure and returns its exit code. With a status, the message
    // ends with the code, its name and its meaning.
    int Fail(ExitCode code, std::string const& message);
    int FailStatus(ExitCode code, std::string const& message, int status);

private:
    nlohmann::json _ErrorDoc(nlohmann::json const& error) const;

    nlohmann::json m_doc = nlohmann::json::object();
};

}  // namespace tarsactl
