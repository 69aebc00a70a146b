// Status codes in messages: the code with the library's name and meaning of
// it (KoStatusName / KoStatusText), so every error says what a code means.
#pragma once

#include <string>

namespace tarsactl {

// "-10014 (device busy: the device is executing another command ...)"; a code
// the library does not know reads "-5 (unknown status -5: ...)".
std::string FormatStatus(int status);

}  // namespace tarsactl
