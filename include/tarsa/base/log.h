/// @file
/// Logging of the base runtime layer.
///
/// Every log line of the library goes through KoLogUtils::PrintLog. Levels: 1
/// error, 2 warning or device event, 3 information, 4 debug. A line is passed
/// on when its level is at or below the current level (default 2). The default
/// sink writes to standard error; a host installs its own sink to route lines
/// into its logging (tests capture lines the same way).
#pragma once

#include <cstdarg>

#include "tarsa/export.h"

namespace KoLogUtils {

enum : int {
    c_nLogError = 1,
    c_nLogWarning = 2,
    c_nLogInfo = 3,
    c_nLogDebug = 4,
};

/// A sink receives the level and the formatted line exactly as formatted
/// (a trailing newline included when the format has one). It may be called
/// from any thread; calls are serialised by the logging layer.
typedef void (*KoLogSink)(int level, char const* line, void* user);

/// Logs one printf-style line at a level (1 errors, 2 warnings, 3 information,
/// 4 debug) when the level is at most the current one. Any thread.
TARSA_BASE_API void PrintLog(int level, char const* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
/// PrintLog with a va_list.
TARSA_BASE_API void PrintLogV(int level, char const* format, va_list args);

/// Lines with a level above this one are dropped. 0 silences everything.
TARSA_BASE_API void SetLogLevel(int level);
/// The current level (see SetLogLevel).
TARSA_BASE_API int GetLogLevel();

/// Installs a sink (null restores the standard error sink).
TARSA_BASE_API void SetLogSink(KoLogSink sink, void* user);

}  // namespace KoLogUtils
