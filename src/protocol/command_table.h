// The rows of the device command table: catalogue value -> request triple.
#pragma once

#include <cstddef>

#include "tarsa/protocol/command.h"

struct SKoCommandTableRow {
    EKoTarsaDeviceCmd eCmd;
    int nGroup;
    int nItem;
    int nAction;
    char const* szName;  // the member's name without its KoTarsaCmd_ prefix
};

// The rows, ordered by value; *count receives their number.
SKoCommandTableRow const* KoGetCommandTableRows(size_t* count);
