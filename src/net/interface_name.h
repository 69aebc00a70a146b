// Copying a card name into the fixed name field of an interface request.
#pragma once

#include <cstring>

#include <net/if.h>

// Copies at most IFNAMSIZ - 1 characters of name into field (IFNAMSIZ bytes)
// and terminates it; longer names are cut, as the kernel would not know them.
inline void KoCopyInterfaceName(char* field, char const* name)
{
    std::memset(field, 0, IFNAMSIZ);
    if (name == nullptr) {
        return;
    }
    size_t length = 0;
    while (length < IFNAMSIZ - 1 && name[length] != '\0') {
        ++length;
    }
    std::memcpy(field, name, length);
}
