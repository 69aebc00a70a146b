// Filling the caller's error record and the text of the io result codes.
#pragma once

#include <cstdint>

#include "tarsa/io/io_types.h"

namespace tarsa_io {

// Stores the code and a printf-formatted line (cut at 255 characters) when
// error is non-null; returns the code so that a failure is one statement.
int32_t Fail(SKoIoError* error, int32_t code, char const* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// Clears the record (code 0, empty text); returns KoIoOk.
int32_t Succeed(SKoIoError* error);

}  // namespace tarsa_io
