// tarsa::error: a library or device status as an exception.
#pragma once

#include <stdexcept>
#include <string>

#include "tarsa/status.h"

namespace tarsa {

/// Status 0: the operation succeeded.
constexpr int ok = 0;

/// The short name of a status code (such as "time-out"), from the library's
/// status table; an unknown code gives a text that says so with the number.
inline std::string status_name(int status)
{
    char const* name = KoStatusName(status);
    return name != nullptr ? std::string(name) : std::string();
}

/// The meaning of a status code in words, from the library's status table.
inline std::string status_meaning(int status)
{
    char const* text = KoStatusText(status);
    return text != nullptr ? std::string(text) : std::string();
}

/// A failed operation: the status the library or the device returned, its
/// name and meaning, and the operation that failed.
class error : public std::runtime_error {
public:
    /// An error of `operation` (such as "set_exposure") with `status`.
    error(int status, std::string operation)
        : std::runtime_error(operation + ": " + status_meaning(status) + " (" + status_name(status) + ", " +
                             std::to_string(status) + ")"),
          m_code(status),
          m_name(status_name(status)),
          m_meaning(status_meaning(status)),
          m_operation(std::move(operation))
    {
    }

    /// The status code (negative; see docs/status-codes.md).
    int code() const noexcept { return m_code; }
    /// The status code's name.
    std::string const& name() const noexcept { return m_name; }
    /// What the status code means.
    std::string const& meaning() const noexcept { return m_meaning; }
    /// The operation that failed (the tarsa:: member's name).
    std::string const& operation() const noexcept { return m_operation; }

private:
    int m_code;
    std::string m_name;
    std::string m_meaning;
    std::string m_operation;
};

/// Throws tarsa::error for a status other than 0.
inline void check(int status, char const* operation)
{
    if (status != ok) {
        throw error(status, operation);
    }
}

}  // namespace tarsa
