// Names and meanings of the status codes the library and the device return,
// so that every error message says what a code means.
#pragma once

#include <string>

namespace tarsactl {

struct StatusText {
    char const* name;     // short constant-like name, e.g. "device busy"
    char const* meaning;  // one sentence for a person
};

// The text of a status; codes the table does not know are reported as the
// device's own status (the device passes its statuses through unchanged).
StatusText DescribeStatus(int status);

// "-10014 (device busy: the device is executing another command; try again)".
std::string FormatStatus(int status);

}  // namespace tarsactl
