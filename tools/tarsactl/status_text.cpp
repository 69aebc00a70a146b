#include "status_text.h"

#include <cstring>

#include "tarsa/status.h"

namespace tarsactl {

std::string FormatStatus(int status)
{
    char const* name = KoStatusName(status);
    const std::string meaning = KoStatusText(status);
    // The text of an unknown code already begins with its name and number.
    if (meaning.compare(0, std::strlen(name), name) == 0) {
        return std::to_string(status) + " (" + meaning + ")";
    }
    return std::to_string(status) + " (" + name + ": " + meaning + ")";
}

}  // namespace tarsactl
