// The name and meaning lookups of the status list.
#include "tarsa/status.h"

#include <cstdio>

namespace {

struct SStatusRow {
    int code;
    char const* name;
    char const* meaning;
};

const SStatusRow c_statusRows[] = {
#define TARSA_STATUS_ROW(constant, code, name, meaning) {(code), (name), (meaning)},
    TARSA_STATUS_MAP(TARSA_STATUS_ROW)
#undef TARSA_STATUS_ROW
};

SStatusRow const* FindStatus(int status)
{
    for (SStatusRow const& row : c_statusRows) {
        if (row.code == status) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

const char* KoStatusName(int status)
{
    SStatusRow const* row = FindStatus(status);
    return row != nullptr ? row->name : "unknown status";
}

const char* KoStatusText(int status)
{
    SStatusRow const* row = FindStatus(status);
    if (row != nullptr) {
        return row->meaning;
    }
    // The number makes the text differ per call, so it cannot be static; a
    // buffer per thread keeps the function safe without a lock.
    thread_local char text[128];
    std::snprintf(text, sizeof(text),
                  "unknown status %d: not a code of the library, so the device's own status, passed through", status);
    return text;
}
