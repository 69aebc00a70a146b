/// @file
/// Status codes of the library and the device, and their names and meanings.
///
/// Operations return a signed 32-bit status: 0 is success, a negative value a
/// failure. A status the device puts into its end-of-execution frame (for
/// example -10014, device busy) is passed through unchanged, so a host may
/// meet codes that are not listed here. The constants come from the one list
/// in <tarsa/status_list.h>.
#pragma once

#include <cstdint>

#include "tarsa/export.h"
#include "tarsa/status_list.h"

/// The status constants, one for each row of TARSA_STATUS_MAP.
enum : int32_t {
/// Makes one status constant of a row of the list.
#define TARSA_STATUS_CONSTANT(constant, code, name, meaning) constant = (code),
    TARSA_STATUS_MAP(TARSA_STATUS_CONSTANT)
#undef TARSA_STATUS_CONSTANT
};

/// Further names of listed codes (TARSA_STATUS_ALIASES).
enum : int32_t {
/// Makes one further name of a listed status constant.
#define TARSA_STATUS_ALIAS(alias, constant) alias = (constant),
    TARSA_STATUS_ALIASES(TARSA_STATUS_ALIAS)
#undef TARSA_STATUS_ALIAS
};

/// The short name of a status, e.g. "device busy" for -10014 or "ok" for 0.
///
/// @param status any status an operation of the library returned.
/// @return a static, NUL-terminated text that lives as long as the library is
///         loaded and must not be freed; "unknown status" for a code that is
///         not in the list (the device's own codes other than -10014 are not
///         known to the library). Never null. Safe from any thread.
TARSA_EXTERN_C const char* KoStatusName(int status);

/// What a status means, one sentence for a person.
///
/// @param status any status an operation of the library returned.
/// @return for a listed code, a static text that lives as long as the library
///         is loaded. For any other code, a text that says the code is not
///         one of the library's and gives its number, e.g. "unknown status
///         -5: not a code of the library, so the device's own status, passed
///         through"; that text is kept in a buffer of the calling thread and
///         stays valid until the same thread calls KoStatusText() again or
///         ends. Never null, never freed by the caller. Safe from any thread.
TARSA_EXTERN_C const char* KoStatusText(int status);
